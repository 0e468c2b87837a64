#pragma once

#include <QDialog>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Norvane {

// The common frame of the small question windows: a fixed width, a height that follows the
// content, no resizing, centred over its owner (a child window of it, so never in the
// taskbar), deleted after it closed. Its body is a vertical stack with a margin of 18.
// Enter presses the default button (QDialog's own rule; a single-line box passes Enter on)
// and Escape the cancel button, while that button is visible and enabled. Every button has
// auto-default off, so focus never moves the default. A window closed any other way (its
// close box) ends rejected, and its result is the default of its type.
class ModalDialog : public QDialog
{
    Q_OBJECT
public:
    ModalDialog(QWidget* owner, int width, int spacing);

protected:
    QVBoxLayout* Body() const { return m_body; }
    // A wrapped label in the primary text colour.
    QLabel* AddMessage(const char* objectName);
    // A right-aligned row of buttons with the given spacing, added to the body.
    QHBoxLayout* AddButtonRow(int spacing);
    // A button whose text follows the key's translation; AddButton also puts it in the row.
    QPushButton* MakeButton(const char* objectName, const char* key, int minimumWidth);
    QPushButton* AddButton(QBoxLayout* row, const char* objectName, const char* key, int minimumWidth);
    void SetDefaultButton(QPushButton* button);
    void SetCancelButton(QPushButton* button) { m_cancel = button; }
    // A window of a set size instead of a height that follows the content; the list windows
    // can also be resized by the user.
    void SetSize(int width, int height, bool resizable);

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The height the content needs at the fixed width.
    void FitHeight();
    // Runs the work of a button (or of a continuation) that calls a service. A failure, a
    // settings write the disk refused, shows in the window's error line ("ErrorText") instead
    // of leaving the handler for Qt's event loop; a later run that works clears it.
    void Guarded(const std::function<void()>& work);

private:
    void ShowFailure(const QString& message);

    QVBoxLayout* m_body;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_sized = false;
};

} // namespace Norvane

#pragma once

#include <QWidget>

class QHBoxLayout;
class QIcon;
class QPushButton;

namespace Norvane {

// The frame of a non-modal tool window (viewer, editor, log filter, comparison …): a window
// of its own owned by the main window, deleted when closed, opened centred on its owner.
// `Closed` is raised once, when a close has been accepted; the owner hangs its clean-up
// there (the temporary copy a window worked on).
class ToolWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ToolWindow(QWidget* owner, int width = 900, int height = 640);

    // Shows the window non-modal, centred on its owner, and activates it.
    void ShowCentred();

    // A bar across the top in the panel colour with a line at its bottom; its layout is
    // a row with the bar's padding.
    static QWidget* CreateTopBar(QWidget* parent, QHBoxLayout** row);
    // A button that never becomes the default and keeps the focus where it is when clicked.
    static QPushButton* CreateButton(const QString& name, const QString& textKey, int minimumWidth, QWidget* parent);
    // The program's mark, the icon of every tool window: nothing sets an application-wide
    // icon, and the main window sets its own only after its first frame.
    static QIcon ProgramIcon();
    // The text of a key in the current language; the bare key before the texts are loaded.
    static QString Text(const char* key);

signals:
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_closedRaised = false;
};

} // namespace Norvane

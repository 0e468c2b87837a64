#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace Norvane {

// The file list of a panel. It moves its cursor with the usual keys and the mouse, but
// typed text is not a search here: it goes on to the window (the command line), and F2
// asks for an inline rename.
// Rows are laid out in batches, a few thousand per turn of the event loop, so that a folder
// of 100,000 files never holds the UI thread in one stretch. A step that needs rows the
// batches have not reached yet (the cursor keys, scrolling to a row) lays out the rest first.
class FilePanelList : public QListView
{
    Q_OBJECT
public:
    static constexpr int LayoutBatchRows = 5000;

    explicit FilePanelList(QWidget* parent = nullptr);
    void keyboardSearch(const QString&) override { }
    void SetPadding(int padding) { setViewportMargins(padding, padding, padding, padding); }
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void RenameRequested();
    // The list got the focus from the keyboard or the program; a click activates through
    // the view's press handling, which must see the panel as it was before the click.
    void FocusGained();
    void ContextRequested(const QPoint& viewportPos, const QPoint& globalPos);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CompleteLayout();
};

// The text box of a row under inline rename. Keys that the box cannot use (the caret at
// an end, Up, Down, Tab, the page keys) are swallowed, so they never move the panel's
// cursor while a name is edited.
class FilePanelRenameBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit FilePanelRenameBox(QWidget* parent = nullptr);

    // Start 0 and, for a file whose name has an extension after a non-leading ".", the end
    // before that last "."; else the whole name.
    static int SelectionEnd(const QString& name, bool isDirectory);

signals:
    void CommitRequested();
    void CancelRequested();
    void FocusLost();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// The drive drop-down: tells when its list opens and closes, whatever closed it. A list
// closed from outside (a click elsewhere) is dismissed: nothing was chosen.
class FilePanelDriveBox : public QComboBox
{
    Q_OBJECT
public:
    explicit FilePanelDriveBox(QWidget* parent = nullptr);
    bool IsOpen() const { return m_open; }
    void showPopup() override;
    void hidePopup() override;

signals:
    void Opened();
    void Closed(bool dismissed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_open = false;
};

// A one-line text cut with an ellipsis where it does not fit.
class FilePanelElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit FilePanelElidedLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A column header: its title and, on the sorted column only, the direction arrow, both drawn
// by the button. A header narrower than its title ends it with an ellipsis inside its own width
// instead of spilling over the next header. The title is not the button's text, which would
// make an "&" in a translated title a shortcut.
class FilePanelHeaderButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString title READ Title WRITE SetTitle)
public:
    explicit FilePanelHeaderButton(QWidget* parent = nullptr);
    QString Title() const { return m_title; }
    void SetTitle(const QString& title);
    // None hides the arrow.
    void SetArrow(const QString& arrow);
    QString Arrow() const { return m_arrow; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont ArrowFont() const;
    int ArrowWidth() const;

    QString m_title;
    QString m_arrow;
};

} // namespace Norvane

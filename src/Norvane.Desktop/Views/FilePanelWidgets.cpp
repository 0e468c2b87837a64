/*
 * Supplies the panel view's building blocks: a list that lays out large folders in batches, an
 * inline rename box, a drive drop-down, and label and header widgets that shorten their text to
 * fit. The input widgets change no files themselves; they turn keys, focus changes and popup
 * closing into signals for their owner. The list completes its layout on demand before a cursor
 * move or a scroll to a row without a place. The drive box's open flag ties showing, hiding and
 * the popup's event filter together, so each opening is answered by a single close.
 */
#include "Norvane.Desktop/Views/FilePanelWidgets.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace Norvane {

// ---------------------------------------------------------------- list

FilePanelList::FilePanelList(QWidget* parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("FileList"));
    // Rows get their places in chunks from the event loop, so a large folder appears quickly.
    // Until its chunk is done, a row has an empty rectangle.
    setLayoutMode(QListView::Batched);
    setBatchSize(LayoutBatchRows);
}

void FilePanelList::CompleteLayout()
{
    // A missing model counts as zero rows, and the test below then returns before `rows` is used.
    const QAbstractItemModel* rows = model();
    const int count = rows ? rows->rowCount(rootIndex()) : 0;
    // The last row has a place once the batches are through.
    if (count == 0 || !rectForIndex(rows->index(count - 1, modelColumn(), rootIndex())).isEmpty())
        return;
    // Changing the mode places nothing by itself; doItemsLayout does, here for all rows in one go.
    // Batches are restored so that the next folder appears quickly again.
    setLayoutMode(QListView::SinglePass);
    doItemsLayout();
    setLayoutMode(QListView::Batched);
}

void FilePanelList::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // The full layout is paid for only when the target has no place yet.
    if (index.isValid() && rectForIndex(index).isEmpty())
        CompleteLayout();
    QListView::scrollTo(index, hint);
}

QModelIndex FilePanelList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // A row without a place would send the cursor to the top, and End to the last row
    // placed so far.
    CompleteLayout();
    return QListView::moveCursor(action, modifiers);
}

void FilePanelList::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is ignored, but F2 with Shift, Ctrl or Alt is not a rename and goes on to
    // the list.
    if (event->key() == Qt::Key_F2 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        emit RenameRequested();
        event->accept();
        return;
    }
    // Printable typing belongs to the window's command line, not to a search in the list.
    const QString text = event->text();
    // Shift only makes capitals, so "A" is typing too, while Ctrl+A goes to the list. Return
    // yields a control character, which isn't printable, so the list gets it as well.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers == Qt::NoModifier && !text.isEmpty() && text.at(0).isPrint()) {
        event->ignore();
        return;
    }
    QListView::keyPressEvent(event);
}

void FilePanelList::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // Focus from a mouse press is not reported; the view's event filter already activates the
    // panel for a press.
    if (event->reason() != Qt::MouseFocusReason)
        emit FocusGained();
}

void FilePanelList::contextMenuEvent(QContextMenuEvent* event)
{
    // A mouse request arrives through the viewport, in its coordinates; one from the
    // keyboard is for the cursor row.
    QPoint pos = event->pos();
    if (event->reason() != QContextMenuEvent::Mouse) {
        const QRect cursor = visualRect(currentIndex());
        // Without a visible cursor row the menu opens at the top left corner of the viewport.
        pos = cursor.isValid() ? cursor.center() : QPoint(0, 0);
    }
    // The first position is in viewport coordinates in both cases, so the receiver can pass it to
    // indexAt.
    emit ContextRequested(
        pos, event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : viewport()->mapToGlobal(pos));
    event->accept();
}

// ---------------------------------------------------------------- rename box

FilePanelRenameBox::FilePanelRenameBox(QWidget* parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("RenameBox"));
    setProperty("class", QStringLiteral("renamebox"));
}

int FilePanelRenameBox::SelectionEnd(const QString& name, bool isDirectory)
{
    if (isDirectory)
        return static_cast<int>(name.size());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "notes.txt" gives 5 and "a.tar.gz" gives 5, the last dot. ".bashrc" has its dot at 0 and
    // "README" has none (-1), so both are selected whole.
    return dot <= 0 ? static_cast<int>(name.size()) : static_cast<int>(dot);
}

bool FilePanelRenameBox::event(QEvent* event)
{
    // Tab would move the focus out of the box (and commit); here it does nothing.
    if (event->type() == QEvent::KeyPress) {
        // Caught here because QWidget's event() changes the focus on Tab before keyPressEvent is
        // called.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void FilePanelRenameBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepted before the signal, with nothing touching the box afterwards, since the receiver
        // may close it.
        event->accept();
        emit CommitRequested();
        return;
    case Qt::Key_Escape:
        event->accept();
        emit CancelRequested();
        return;
    default:
        break;
    }
    // The line edit acts first, so the caret is read where the key left it. Keys that can't move
    // it further are then accepted, or they would travel on to the list and move its cursor.
    QLineEdit::keyPressEvent(event);
    const int length = static_cast<int>(text().size());
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int end = hasSelectedText() ? selectionEnd() : cursorPosition();
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_End:
        // In "abc", Right pressed at 3 leaves start and end at 3, equal to the length, so the key
        // stops here. With text selected the two differ.
        if (start == length && end == length)
            event->accept();
        break;
    case Qt::Key_Left:
    case Qt::Key_Home:
        if (start == 0 && end == 0)
            event->accept();
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // A one-line box has no use for these keys, but the list behind it does.
        event->accept();
        break;
    default:
        break;
    }
}

void FilePanelRenameBox::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A menu or another window taking the focus for a moment is not leaving the box.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        emit FocusLost();
}

// ---------------------------------------------------------------- drive box

FilePanelDriveBox::FilePanelDriveBox(QWidget* parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("DriveBox"));
}

void FilePanelDriveBox::showPopup()
{
    if (m_open)
        return;
    // Opened is emitted before the popup is shown, so the receiver can still refresh the entries
    // and set the current one.
    m_open = true;
    emit Opened();
    QComboBox::showPopup();
    // The popup is a window of its own, watched for closing without hidePopup. Installing the same
    // filter at each opening doesn't double it.
    if (QWidget* popup = view()->window(); popup != window())
        popup->installEventFilter(this);
}

void FilePanelDriveBox::hidePopup()
{
    if (!m_open) {
        QComboBox::hidePopup();
        return;
    }
    // Cleared before the base class hides the popup: eventFilter sees that Hide event too and
    // would otherwise report a dismissal as well.
    m_open = false;
    QComboBox::hidePopup();
    emit Closed(false);
}

bool FilePanelDriveBox::eventFilter(QObject* watched, QEvent* event)
{
    // Still open at this point means the popup went away without hidePopup, so the close is
    // reported as dismissed.
    if (event->type() == QEvent::Hide && m_open && watched == view()->window()) {
        m_open = false;
        emit Closed(true);
    }
    return QComboBox::eventFilter(watched, event);
}

// ---------------------------------------------------------------- elided label

FilePanelElidedLabel::FilePanelElidedLabel(QWidget* parent)
    : QLabel(parent)
{
}

QSize FilePanelElidedLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout make the label narrower than its text; paintEvent then
    // shortens what is drawn.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void FilePanelElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    // Only the drawn text is shortened; text() keeps the whole string, so widening the label
    // brings it back.
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

// ---------------------------------------------------------------- header button

namespace {

// Around the title and between the title and the arrow: a header's title starts where its
// column's cells start.
constexpr int HeaderMargin = 2;
constexpr int HeaderGap = 4;
constexpr int ArrowPixelSize = 9;

} // namespace

FilePanelHeaderButton::FilePanelHeaderButton(QWidget* parent)
    : QPushButton(parent)
{
    setAutoDefault(false);
    // A click on a header leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setProperty("class", QStringLiteral("col-header"));
}

QFont FilePanelHeaderButton::ArrowFont() const
{
    // Derived from the current font each time, so a font change reaches the arrow as well.
    QFont small = font();
    small.setPixelSize(ArrowPixelSize);
    return small;
}

int FilePanelHeaderButton::ArrowWidth() const
{
    // The gap belongs to the arrow: an arrow 7 wide takes 11, no arrow takes 0.
    return m_arrow.isEmpty() ? 0 : HeaderGap + QFontMetrics(ArrowFont()).horizontalAdvance(m_arrow);
}

void FilePanelHeaderButton::SetTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    // The button's own text stays empty, so a screen reader needs the title from here.
    setAccessibleName(title);
    updateGeometry();
    update();
}

void FilePanelHeaderButton::SetArrow(const QString& arrow)
{
    if (arrow == m_arrow)
        return;
    m_arrow = arrow;
    // The arrow changes the preferred width, so the layout has to ask again.
    updateGeometry();
    update();
}

QSize FilePanelHeaderButton::sizeHint() const
{
    const int height = std::max(fontMetrics().height(), QFontMetrics(ArrowFont()).height()) + 2 * HeaderMargin;
    // A title 40 wide with an arrow 7 wide asks for 2 + 40 + 11 + 2 = 55.
    return { HeaderMargin + fontMetrics().horizontalAdvance(m_title) + ArrowWidth() + HeaderMargin, height };
}

QSize FilePanelHeaderButton::minimumSizeHint() const
{
    return { 0, sizeHint().height() };
}

void FilePanelHeaderButton::paintEvent(QPaintEvent* event)
{
    // The sheet's background and hover; the button has no text of its own.
    QPushButton::paintEvent(event);
    QPainter painter(this);

    const QRect area = rect().adjusted(HeaderMargin, HeaderMargin, -HeaderMargin, -HeaderMargin);
    // The arrow's room is set aside first and the title gets the rest. At 50 wide, the area is 46
    // and an arrow taking 11 leaves 35 for the title. A very narrow header leaves 0, not a
    // negative width.
    const int titleRoom = std::max(0, area.width() - ArrowWidth());
    const QString title = fontMetrics().elidedText(m_title, Qt::ElideRight, titleRoom);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(QRect(area.left(), area.top(), titleRoom, area.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (m_arrow.isEmpty())
        return;
    // The arrow follows the title as drawn, not the right edge: a title 20 wide puts it at 2 + 20
    // + 4 = 26.
    const int arrowLeft = area.left() + std::min(fontMetrics().horizontalAdvance(title), titleRoom) + HeaderGap;
    painter.setFont(ArrowFont());
    // QRect's right() is the last pixel inside, hence the + 1 to get the full remaining width.
    painter.drawText(QRect(arrowLeft, area.top(), std::max(0, area.right() + 1 - arrowLeft), area.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_arrow);
}

} // namespace Norvane

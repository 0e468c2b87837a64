#pragma once

#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace Norvane {

class ElidedLabel;

// The frame of the modal tool windows (find files, synchronisation, batch rename, checksums):
// a resizable window of its own over the main window, opened with open(), deleted after it
// closed, its body a vertical stack with a margin of 14. Escape presses the close button.
class ToolDialog : public QDialog
{
    Q_OBJECT
public:
    ToolDialog(QWidget* owner, int width, int height, const char* titleKey);

    // The answer handed to ShowDialogAsync; these windows answer nothing.
    bool Result() const { return true; }

    // A button that is never default and keeps the focus where it is.
    QPushButton* MakeButton(const char* objectName, const char* key, int minimumWidth);
    // A plain-text label in the secondary colour whose text follows the key's translation.
    QLabel* MakeCaption(const char* key);
    // A row with the elided status text (bound by the caller) and the close button.
    QHBoxLayout* AddStatusRow(ElidedLabel** status);

protected:
    QVBoxLayout* Body() const { return m_body; }

private:
    QVBoxLayout* m_body;
};

// Paints the rows of a tool list without a widget per row: the window supplies the painting
// of one row; the delegate fills the selection and fixes the row height.
class ToolRowDelegate : public QStyledItemDelegate
{
public:
    using Painter = std::function<void(QPainter*, const QRect&, int row, bool selected)>;
    ToolRowDelegate(int rowHeight, Painter paint, QObject* parent);

    // The width of every row (for a list that scrolls sideways); 0 follows the viewport.
    void SetRowWidth(int width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // One line of plain text, elided at the right, in the theme colour of the token (or the
    // given colour). Texts from outside are never taken as markup.
    static void PaintText(QPainter* painter, const QRect& rect, const QString& text, const QColor& color,
        Qt::Alignment align = Qt::AlignLeft);
    static QColor Token(const char* token);
    // A cell that looks like the choice box a click on it opens: a frame, the current
    // choice and the drop-down arrow.
    static void PaintChoiceCell(QPainter* painter, const QRect& box, const QString& choice, const QColor& color);

private:
    int m_rowHeight;
    int m_rowWidth = 0;
    Painter m_paint;
};

// The choice box of a painted row: a combo box laid over the cell only while the user
// chooses, its list opened at once; `chosen` gets the picked index. It goes away with its
// list (a choice, Escape or a click elsewhere); Escape in the list only closes the list.
void OpenChoicePopup(
    QWidget* viewport, const QRect& cell, const QStringList& items, int current, std::function<void(int)> chosen);
// Closes a choice box still open over the viewport without a choice: its row is gone.
void CloseChoicePopup(QWidget* viewport);
// The keys that open the current row's choice box from its list, as they open a combo box:
// Space, or Alt+Down.
bool IsChoiceKey(const QKeyEvent* key);

// Shows the widget while the model's boolean property is true (false with `invert`), from now
// on: a widget not yet shown reads as hidden, so a plain binding would skip the first value.
void BindVisible(QObject* source, const char* property, QWidget* widget, bool invert = false);

// A list for painted rows: uniform heights, a panel background, a single selection.
QListView* MakeRowList(QWidget* parent, const char* objectName);

// Keeps a model alive after its window closed until its run has ended: the caller connects
// the model's busy signals to Check(); once `busy` answers false, `ended` runs and the model
// is let go on a later turn of the loop (never inside its own signal). Keep() runs `ended`
// at once and keeps nothing when the model is not busy.
class RunKeeper : public QObject
{
    Q_OBJECT
public:
    static RunKeeper* Keep(std::shared_ptr<QObject> model, std::function<bool()> busy, std::function<void()> ended);
    void Check();

private:
    RunKeeper(std::shared_ptr<QObject> model, std::function<bool()> busy, std::function<void()> ended);

    std::shared_ptr<QObject> m_model;
    std::function<bool()> m_busy;
    std::function<void()> m_ended;
    bool m_done = false;
};

} // namespace Norvane

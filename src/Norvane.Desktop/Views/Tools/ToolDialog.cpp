/*
 * Builds the common frame, buttons and lists of the tool windows and paints rows and choice cells
 * that have no widgets of their own. A window creates its list with MakeRowList(), gives it a
 * ToolRowDelegate with a paint callback, and lays a real combo box over a painted cell with
 * OpenChoicePopup() when the user wants to choose. BindVisible() ties a widget to a model
 * property, and RunKeeper holds a model beyond its window until its work has ended.
 */
#include "Norvane.Desktop/Views/Tools/ToolDialog.h"

#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/Binding.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/ToolWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane {

// Passing the dialog to the QVBoxLayout installs it as the window's own layout, so what is later
// added to Body() fills the window.
ToolDialog::ToolDialog(QWidget* owner, int width, int height, const char* titleKey)
    : QDialog(owner)
    , m_body(new QVBoxLayout(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setSizeGripEnabled(true);
    setWindowIcon(ToolWindow::ProgramIcon());
    resize(width, height);
    TrBinding::Bind(this, "windowTitle", QString::fromLatin1(titleKey));
    m_body->setContentsMargins(14, 14, 14, 14);
    m_body->setSpacing(8);
}

QPushButton* ToolDialog::MakeButton(const char* objectName, const char* key, int minimumWidth)
{
    return ToolWindow::CreateButton(QString::fromLatin1(objectName), QString::fromLatin1(key), minimumWidth, this);
}

QLabel* ToolDialog::MakeCaption(const char* key)
{
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("themeRole", QStringLiteral("secondary"));
    TrBinding::Bind(label, "text", QString::fromLatin1(key));
    return label;
}

QHBoxLayout* ToolDialog::AddStatusRow(ElidedLabel** status)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 10, 0, 0);
    *status = new ElidedLabel(this);
    (*status)->setObjectName(QStringLiteral("StatusText"));
    (*status)->SetColorToken(QStringLiteral("Brush.Text.Secondary"));
    // The stretch gives the status text the spare width and pushes what the caller adds next to
    // the right edge.
    row->addWidget(*status, 1);
    m_body->addLayout(row);
    return row;
}

ToolRowDelegate::ToolRowDelegate(int rowHeight, Painter paint, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rowHeight(rowHeight)
    , m_paint(std::move(paint))
{
}

void ToolRowDelegate::SetRowWidth(int width)
{
    if (width == m_rowWidth)
        return;
    m_rowWidth = width;
    // The view answers this signal by laying its items out again. No single row is named because
    // the width holds for all of them; the early return above spares that layout when nothing
    // changed.
    emit sizeHintChanged(QModelIndex());
}

void ToolRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, Token("Brush.Sel.Active"));
    // Save and restore keep the callback's pen, font and other painter changes from leaking into
    // the outline below or the next row.
    painter->save();
    painter->setFont(option.font);
    m_paint(painter, option.rect, index.row(), selected);
    painter->restore();
    // The row the keys act on, while the list has the focus: an accent outline.
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setPen(Token("Brush.Accent"));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel pen draws one pixel beyond the rectangle's width and height, so a 100 by 24
        // row is outlined as 99 by 23 to stay inside itself.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

QSize ToolRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // A width set by SetRowWidth() wins, then the viewport's width; 100 serves only when the
    // option carries no widget. The cast requires that widget to be an item view.
    const int width = m_rowWidth > 0 ? m_rowWidth
        : option.widget              ? static_cast<const QAbstractItemView*>(option.widget)->viewport()->width()
                                     : 100;
    return QSize(width, m_rowHeight);
}

void ToolRowDelegate::PaintText(
    QPainter* painter, const QRect& rect, const QString& text, const QColor& color, Qt::Alignment align)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    painter->setPen(color);
    const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
    // drawText with a plain string never interprets markup.
    painter->drawText(rect, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

QColor ToolRowDelegate::Token(const char* token)
{
    return ThemeResources::Instance().Color(QString::fromLatin1(token));
}

void ToolRowDelegate::PaintChoiceCell(QPainter* painter, const QRect& box, const QString& choice, const QColor& color)
{
    painter->setPen(Token("Brush.Border.Panel"));
    painter->drawRect(box.adjusted(0, 0, -1, -1));
    // The 14 pixels on the right leave room for the arrow. A box 84 wide thus gives its text 64
    // (84 - 6 - 14) before it is elided.
    PaintText(painter, box.adjusted(6, 0, -14, 0), choice, color);
    PaintText(painter, box.adjusted(0, 0, -4, 0), QStringLiteral("▾"), Token("Brush.Text.Secondary"), Qt::AlignRight);
}

namespace {

// A combo box that lives as long as its open list.
class ChoiceBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // Runs inside the box's own event handling, which may still have to report the pick, so the
    // box is hidden now and deleted later. Clearing the name keeps CloseChoicePopup() from finding
    // a box that is only waiting for its deletion.
    void hidePopup() override
    {
        QComboBox::hidePopup();
        hide();
        setObjectName(QString());
        deleteLater();
    }
};

} // namespace

void OpenChoicePopup(
    QWidget* viewport, const QRect& cell, const QStringList& items, int current, std::function<void(int)> chosen)
{
    auto* box = new ChoiceBox(viewport);
    box->setObjectName(QStringLiteral("ChoicePopup"));
    box->addItems(items);
    box->setCurrentIndex(current);
    box->setGeometry(cell);
    box->show();
    // The activated signal comes from the user's pick only, not from setCurrentIndex() above, and
    // also when the current item is picked again.
    QObject::connect(box, &QComboBox::activated, box, [chosen = std::move(chosen)](int index) { chosen(index); });
    box->showPopup();
}

void CloseChoicePopup(QWidget* viewport)
{
    for (auto* box : viewport->findChildren<QComboBox*>(QStringLiteral("ChoicePopup"), Qt::FindDirectChildrenOnly))
        box->hidePopup();
}

bool IsChoiceKey(const QKeyEvent* key)
{
    // The keypad's arrow carries the keypad flag; it is the same arrow.
    const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Space && held == Qt::NoModifier)
        || (key->key() == Qt::Key_Down && held == Qt::AltModifier);
}

// The caller must expect null when there is nothing to wait for; `ended` has then already run.
RunKeeper* RunKeeper::Keep(std::shared_ptr<QObject> model, std::function<bool()> busy, std::function<void()> ended)
{
    if (!busy()) {
        if (ended)
            ended();
        return nullptr;
    }
    return new RunKeeper(std::move(model), std::move(busy), std::move(ended));
}

// The application is the parent, so the keeper doesn't die with the window; Check() deletes it
// when the run is over.
RunKeeper::RunKeeper(std::shared_ptr<QObject> model, std::function<bool()> busy, std::function<void()> ended)
    : QObject(QCoreApplication::instance())
    , m_model(std::move(model))
    , m_busy(std::move(busy))
    , m_ended(std::move(ended))
{
}

void RunKeeper::Check()
{
    if (m_done || m_busy())
        return;
    // Set before the callback, so a Check() set off by `ended` itself, or by a further signal
    // before the deletion, can't run it twice.
    m_done = true;
    if (m_ended)
        m_ended();
    deleteLater();
}

void BindVisible(QObject* source, const char* property, QWidget* widget, bool invert)
{
    // The comparison flips the value when `invert` is set: true with `invert` gives hidden, false
    // with `invert` gives shown.
    widget->setVisible(source->property(property).toBool() != invert);
    Binding::OneWay(source, property, widget, "visible",
        [invert](const QVariant& value) { return QVariant(value.toBool() != invert); });
}

namespace {

// Gives a list that gets the keyboard focus a current row (the first) when it has none, so
// the focus shows on a row at once instead of after the first arrow key.
class CurrentRowOnFocus : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            auto* list = static_cast<QAbstractItemView*>(watched);
            QAbstractItemModel* model = list->model();
            if (model && model->rowCount() > 0 && !list->currentIndex().isValid())
                list->setCurrentIndex(model->index(0, 0));
        }
        // The focus event is only observed; the list still handles it as usual.
        return false;
    }
};

} // namespace

QListView* MakeRowList(QWidget* parent, const char* objectName)
{
    auto* list = new QListView(parent);
    list->setObjectName(QString::fromLatin1(objectName));
    // One size hint stands for all rows, which fits a ToolRowDelegate with its single height; a
    // delegate with varying heights would need this off.
    list->setUniformItemSizes(true);
    list->setLayoutMode(QListView::SinglePass);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setProperty("themeRole", QStringLiteral("panel"));
    list->installEventFilter(new CurrentRowOnFocus(list));
    return list;
}

} // namespace Norvane

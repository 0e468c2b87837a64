/*
 * Builds the list rows, labels, buttons and window frames that the dialogs share. A list from
 * RowList::Make has its own QStandardItemModel and ListRowDelegate: SetRows stores each ListRow in
 * one item under the delegate's roles, and paint reads the same roles back to draw it. The
 * selection helpers work on row numbers and answer the key stored with the row. The label and
 * button builders tie their text to a translation key, and the row colours are fetched from
 * ThemeResources by name.
 */
#include "Norvane.Desktop/Dialogs/DialogRows.h"

#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/PlainToolTip.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>

namespace Norvane {

namespace {

constexpr int SmallPixels = 11;

QColor Token(const char* key)
{
    return ThemeResources::Instance().Color(QString::fromLatin1(key));
}

// A weight of 0 keeps the weight the font already has.
QFont Sized(QFont font, int pixels, int weight = 0)
{
    font.setPixelSize(pixels);
    if (weight > 0)
        font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont BadgeFont(const QFont& base, bool monospace)
{
    if (!monospace)
        return Sized(base, SmallPixels);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font stands last, as the fallback when none of the families before it is
    // found.
    mono.setFamilies(
        { QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("monospace"), mono.family() });
    return Sized(mono, SmallPixels);
}

// The cast is unchecked, so the list must still have the QStandardItemModel that Make gave it;
// with a proxy or another model in its place the result would be undefined.
QStandardItemModel* RowModel(const QListView* list)
{
    return static_cast<QStandardItemModel*>(list->model());
}

} // namespace

ListRowDelegate::ListRowDelegate(RowStyle style, bool monospaceBadge, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_style(style)
    , m_monospaceBadge(monospaceBadge)
{
}

// Works inwards from the right edge: the note or badge is drawn first and moves "right" to its own
// left side, and the name then gets the width that remains, elided to fit.
void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view's own selection and hover background, without its text.
    QStyleOptionViewItem background = option;
    // initStyleOption fills in the text from the index, so the text has to be cleared after this
    // call, or the style would draw the name as well.
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QString name = index.data(Qt::DisplayRole).toString();
    const QString detail = index.data(DetailRole).toString();
    const QString badge = index.data(BadgeRole).toString();
    // The view draws its other rows with the same painter, so the font, pen, brush and render hint
    // changed below have to be undone by the restore at the end.
    painter->save();
    const int side = m_style == RowStyle::TwoLine ? 4 : 2;
    // These margins match sizeHint: 2 above and below are its 4 for Plain, 3 and 3 its 6 for the
    // other styles. Change both together.
    const int vertical = m_style == RowStyle::Plain ? 2 : 3;
    const QRect area = option.rect.adjusted(side, vertical, -side, -vertical);
    int right = area.right();

    // The note takes its full width and is not elided; the name is what gives way. With right at
    // 300 and a note 60 wide, the name ends at 300 - 68 = 232.
    if (m_style == RowStyle::NameAndNote && !detail.isEmpty()) {
        const QFont small = Sized(option.font, SmallPixels);
        const int width = QFontMetrics(small).horizontalAdvance(detail);
        painter->setFont(small);
        painter->setPen(Token("Brush.Text.Secondary"));
        painter->drawText(
            QRect(right - width, area.top(), width, area.height()), Qt::AlignRight | Qt::AlignVCenter, detail);
        right -= width + 8;
    }
    if (m_style == RowStyle::TwoLine && !badge.isEmpty()) {
        const QFont font = BadgeFont(option.font, m_monospaceBadge);
        const QFontMetrics metrics(font);
        // Leaves 6 pixels at each side of the text and 2 above and below: a text 30 wide and 13
        // high gets a box of 42 by 17.
        const QSize size(metrics.horizontalAdvance(badge) + 12, metrics.height() + 4);
        const QRect box(right - size.width(), area.center().y() - size.height() / 2, size.width(), size.height());
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Token("Brush.Border.Panel"));
        painter->setBrush(Token("Brush.Bg.Window"));
        // The half-pixel inset centres the outline on whole pixels; without it antialiasing would
        // smear the straight edges over two.
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter->setFont(font);
        painter->setPen(Token("Brush.Text.Secondary"));
        painter->drawText(box, Qt::AlignCenter, badge);
        right = box.left() - 8;
    }

    // The size comes from QFontInfo because QFont::pixelSize() is -1 for a font set in points.
    const QFont nameFont
        = m_style == RowStyle::NameAndNote ? Sized(option.font, QFontInfo(option.font).pixelSize(), 600) : option.font;
    const QFontMetrics nameMetrics(nameFont);
    // A wide note or badge can push "right" past the left edge; the width then stays 0 instead of
    // going negative.
    const int width = qMax(0, right - area.left());
    painter->setFont(nameFont);
    painter->setPen(Token("Brush.Text.Primary"));
    if (m_style == RowStyle::TwoLine) {
        const QFont small = Sized(option.font, SmallPixels);
        const QFontMetrics smallMetrics(small);
        // Both lines and the 1-pixel gap are centred as one block: heights of 16 and 13 make 30,
        // so the block starts 15 above the centre.
        const int top = area.center().y() - (nameMetrics.height() + 1 + smallMetrics.height()) / 2;
        painter->drawText(QRect(area.left(), top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(name, Qt::ElideRight, width));
        painter->setFont(small);
        painter->setPen(Token("Brush.Text.Secondary"));
        painter->drawText(QRect(area.left(), top + nameMetrics.height() + 1, width, smallMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, smallMetrics.elidedText(detail, Qt::ElideRight, width));
    } else {
        painter->drawText(QRect(area.left(), area.top(), width, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(name, Qt::ElideRight, width));
    }
    painter->restore();
}

// With a line of 16 and a small line of 13, TwoLine needs 16 + 1 + 13 + 6 = 36, NameAndNote 22 and
// Plain 20. The width is a fixed figure rather than a measured one, since paint elides the name to
// the row it is given.
QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int line = QFontMetrics(option.font).height();
    if (m_style == RowStyle::TwoLine)
        return { 100, line + 1 + QFontMetrics(Sized(option.font, SmallPixels)).height() + 6 };
    return { 100, line + (m_style == RowStyle::Plain ? 4 : 6) };
}

QListView* RowList::Make(QWidget* parent, const char* objectName, RowStyle style, bool monospaceBadge)
{
    auto* list = new QListView(parent);
    list->setObjectName(QString::fromLatin1(objectName));
    // Neither setModel nor setItemDelegate takes ownership, so the list is passed as parent to
    // have both deleted with it.
    list->setModel(new QStandardItemModel(list));
    list->setItemDelegate(new ListRowDelegate(style, monospaceBadge, list));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view may measure one row for all of them; this holds because sizeHint depends on the
    // style and font, not on the row's texts.
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Repainted so the rows take the new theme's colours.
    QObject::connect(&ThemeResources::Instance(), &ThemeResources::Changed, list->viewport(),
        [viewport = list->viewport()] { viewport->update(); });
    return list;
}

// Replaces the whole content. Clearing the model also drops the selection, so a caller that wants
// a selected row has to call Select afterwards.
void RowList::SetRows(QListView* list, const QList<ListRow>& rows)
{
    QStandardItemModel* model = RowModel(list);
    model->clear();
    for (const ListRow& row : rows) {
        auto* item = new QStandardItem(row.Name);
        item->setData(row.Detail, ListRowDelegate::DetailRole);
        item->setData(row.Badge, ListRowDelegate::BadgeRole);
        item->setData(row.Key, ListRowDelegate::KeyRole);
        // Only a row with both a detail and a badge gets a tool tip: there the badge takes width
        // from the detail, which may be cut short.
        item->setToolTip(row.Detail.isEmpty() || row.Badge.isEmpty() ? QString() : PlainToolTip(row.Detail));
        model->appendRow(item);
    }
}

int RowList::Count(const QListView* list)
{
    return RowModel(list)->rowCount();
}

// Goes by the selection and not the current index, because clearSelection in Select leaves the
// current index where it was.
int RowList::SelectedIndex(const QListView* list)
{
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// Any index outside the rows clears the selection, not just -1, so in an empty list every call
// does.
void RowList::Select(QListView* list, int index)
{
    if (index < 0 || index >= Count(list)) {
        list->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex row = RowModel(list)->index(index, 0);
    // Moving the current index along with the selection lets the arrow keys go on from this row.
    list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
}

// No value means no selection. A selected row with an empty key answers an empty string, so
// callers must test the optional and not the text.
std::optional<QString> RowList::SelectedKey(const QListView* list)
{
    const int index = SelectedIndex(list);
    if (index < 0)
        return std::nullopt;
    return RowModel(list)->index(index, 0).data(ListRowDelegate::KeyRole).toString();
}

void AddHeading(QBoxLayout* into, QWidget* parent, const char* headingKey, const char* hintKey)
{
    into->addWidget(KeyLabel(parent, headingKey, nullptr, 14, 600));
    QLabel* hint = KeyLabel(parent, hintKey, "secondary", SmallPixels);
    hint->setContentsMargins(0, 2, 0, 0);
    into->addWidget(hint);
}

QVBoxLayout* BeginManagerWindow(QDialog* window, const char* objectName, const char* titleKey, const char* headingKey,
    const QSize& size, const QSize& minimum, int headingPixels, int headingGap)
{
    window->setObjectName(QString::fromLatin1(objectName));
    TrBinding::Bind(window, "windowTitle", QString::fromLatin1(titleKey));
    window->resize(size);
    window->setMinimumSize(minimum);
    window->setSizeGripEnabled(true);

    // Passing the window installs this as its layout, so the window must not have one yet. The
    // spacing is 0; the gap under the heading is the label's bottom margin, headingGap.
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(0);

    QLabel* heading = KeyLabel(window, headingKey, nullptr, headingPixels, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("Heading"));
    // KeyLabel turns wrapping on, which has to be undone for a heading of one line.
    heading->setWordWrap(false);
    heading->setContentsMargins(0, 0, 0, headingGap);
    outer->addWidget(heading);
    return outer;
}

// A null role leaves the property unset, a null key leaves the text empty for the caller to fill,
// and 0 for the size or weight keeps the label's own.
QLabel* KeyLabel(QWidget* parent, const char* key, const char* themeRole, int pixelSize, int weight)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    if (themeRole)
        label->setProperty("themeRole", QString::fromLatin1(themeRole));
    if (pixelSize > 0 || weight > 0) {
        QFont font = label->font();
        if (pixelSize > 0)
            font.setPixelSize(pixelSize);
        if (weight > 0)
            font.setWeight(static_cast<QFont::Weight>(weight));
        label->setFont(font);
    }
    if (key)
        TrBinding::Bind(label, "text", QString::fromLatin1(key));
    return label;
}

// The returned layout has no parent: the caller must add it to another layout, which then owns it.
QVBoxLayout* CaptionOver(QWidget* parent, const char* captionKey, QWidget* field, int fieldStretch)
{
    auto* stack = new QVBoxLayout();
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(KeyLabel(parent, captionKey, "secondary"));
    stack->addWidget(field, fieldStretch);
    return stack;
}

QPushButton* KeyButton(QWidget* parent, const char* objectName, const char* key, int minimumWidth)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // Must be set explicitly, since a button inside a QDialog starts with auto-default on.
    button->setAutoDefault(false);
    button->setMinimumWidth(minimumWidth);
    TrBinding::Bind(button, "text", QString::fromLatin1(key));
    return button;
}

} // namespace Norvane

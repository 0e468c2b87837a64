/*
 * Paints the items of a panel as rows of cells or as thumbnail tiles, and places the rename box
 * over a row's name. Texts, marks and colour classes come straight from the panel's item at the
 * index's row number, not through the model's data roles. Both painters lay down the background
 * first, then the cursor, then the content. Row painting and the box's placement share one column
 * calculation, so the box lands where the name is drawn. Without a panel nothing is painted.
 */
#include "Norvane.Desktop/Views/FileRowDelegate.h"

#include "Norvane.App/ViewModels/ColumnLayoutViewModel.h"
#include "Norvane.App/ViewModels/ColumnState.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/GlyphFont.h"
#include "Norvane.Desktop/Views/ThumbnailCache.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace Norvane {

namespace {

// Space between a cell's text and the next cell.
constexpr int CellGap = 4;
// An upper limit: in a lower row the box shrinks to the row's height.
constexpr int RenameBoxHeight = 20;
// How far the box starts to the left of the name cell.
constexpr int RenameBoxReach = 4;

// A missing comment and a column number outside the enum both give an empty text.
QString CellText(const FileItemViewModel& row, int column)
{
    switch (static_cast<SortColumn>(column)) {
    case SortColumn::Name:
        return row.Name();
    case SortColumn::Size:
        return row.SizeText();
    case SortColumn::Modified:
        return row.ModifiedText();
    case SortColumn::Type:
        return row.TypeText();
    case SortColumn::Created:
        return row.CreatedText();
    case SortColumn::Attributes:
        return row.AttributesText();
    case SortColumn::Comment:
        return row.Comment().value_or(QString());
    }
    return {};
}

// Size and modified time are short and fixed in form: cut, not ellipsised, as the others are.
bool Ellipsised(int column)
{
    return column != static_cast<int>(SortColumn::Size) && column != static_cast<int>(SortColumn::Modified);
}

QString BrushOf(FileColorClass colorClass)
{
    return QStringLiteral("Brush.File.") + FileColorClassName(colorClass);
}

// Up to two lines of text, the second cut with an ellipsis when the name goes on.
// The lines break in the font they are drawn in, or the first one would not fit its width.
QStringList TwoLines(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    QTextLine first = layout.createLine();
    if (first.isValid()) {
        // The line has no text length until it is given a width, so this comes before the text is
        // cut out.
        first.setLineWidth(width);
        lines.append(text.mid(first.textStart(), first.textLength()));
        // This line only tells where the rest of the name begins. All of that rest is elided, so a
        // name needing three lines ends in an ellipsis instead of losing its tail silently.
        QTextLine second = layout.createLine();
        if (second.isValid())
            lines.append(metrics.elidedText(text.mid(second.textStart()), Qt::ElideRight, width));
    }
    layout.endLayout();
    return lines;
}

} // namespace

FileRowDelegate::FileRowDelegate(QAbstractItemView* view, ThemeResources& theme, ThumbnailCache& thumbnails)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_theme(theme)
    , m_thumbnails(thumbnails)
{
}

// With 500 pixels the 40 percent share wins and gives 200; with 200 the share is only 80, so the
// floor of 120 applies; with 100 the result is capped at 100.
int FileRowDelegate::NameMinimum(int available)
{
    // The name is what a person reads to act on a file: it keeps a fair share of the row
    // however many optional columns are switched on.
    const int wanted = std::max(NameMinimumPixels, available * NameMinimumPercent / 100);
    // The cap keeps the room left for optional columns from going below zero.
    return std::clamp(wanted, 0, std::max(0, available));
}

// For left 6 and right 506 the name reserves 200, which leaves room for 300. Visible columns 1, 2
// and 3 of 80, 120 and 150 pixels: the first two use 200, the third would make 350 and is dropped.
// Column 2 then starts at 386, column 1 at 306, and the name takes 6 to 306.
QList<FileRowDelegate::Slot> FileRowDelegate::Layout(const ColumnLayoutViewModel* columns, int left, int right)
{
    const int available = std::max(0, right - left);
    const int room = available - NameMinimum(available);
    // The columns nearest the name are kept first; the outer ones are cut when the row is
    // too narrow for all of them, so header and cells always agree on what shows.
    static constexpr std::array<int, 6> nearestFirst { 1, 2, 3, 4, 5, 6 };
    // Indexed by column number; zero means the column is not shown. Entry 0, the name, stays
    // unused.
    std::array<int, 7> widths {};
    int used = 0;
    if (columns) {
        for (int column : nearestFirst) {
            const ColumnState* state = columns->Optional().at(column - 1);
            if (!state->Visible())
                continue;
            const double width = state->Width();
            // A width that is not finite must not reach lround; it counts as zero, as a negative
            // one does, and so hides the column.
            const int pixels = std::isfinite(width) ? std::max(0, static_cast<int>(std::lround(width))) : 0;
            // Stops here rather than trying the next column: a narrow outer column must not show
            // when one nearer the name was cut.
            if (used + pixels > room)
                break;
            used += pixels;
            widths[column] = pixels;
        }
    }
    // Docked right, outermost first.
    QList<Slot> cells;
    int edge = right;
    for (int column = 6; column >= 1; --column) {
        if (widths[column] == 0)
            continue;
        edge -= widths[column];
        cells.prepend(Slot { column, edge, widths[column] });
    }
    // The name is added even when it has no width left, and always first; the placing of the
    // rename box relies on that.
    cells.prepend(Slot { 0, left, std::max(0, edge - left) });
    return cells;
}

int FileRowDelegate::RowHeight(const QFontMetrics& metrics)
{
    return std::max(MinRowHeight, metrics.height() + 2);
}

// The 3 is the gap between picture and name, which PaintTile adds again; change both together.
// With a line spacing of 16 a tile is 124 by 143.
QSize FileRowDelegate::TileSize() const
{
    const QFontMetrics metrics(m_view->font());
    return QSize(TileWidth + 2 * TileMarginX, TileMarginY + TileImage + 3 + 2 * metrics.lineSpacing() + TileMarginY);
}

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    if (m_tiles)
        return TileSize();
    // No width of its own: a row is as wide as the list, never wider, so its cells stand
    // under the headers and nothing scrolls sideways.
    Q_UNUSED(option);
    return QSize(0, RowHeight(option.fontMetrics));
}

// An invalid colour means there is nothing to fill, so callers test for it. A mark wins over the
// striping, which starts with the second row and is left out for tiles.
QColor FileRowDelegate::BackgroundOf(int row, bool marked, bool cursor) const
{
    Q_UNUSED(cursor);
    if (marked)
        return m_theme.Color(QStringLiteral("Brush.Row.Marked"));
    if (!m_tiles && row % 2 == 1)
        return m_theme.Color(QStringLiteral("Brush.Row.Alt"));
    return {};
}

void FileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Both painters fetch the item by row number without a check of their own, so a row past the
    // end of the panel's items has to stop here.
    if (!m_panel || index.row() >= m_panel->Items()->Count())
        return;
    painter->save();
    if (m_tiles)
        PaintTile(painter, option, index);
    else
        PaintRow(painter, option, index);
    painter->restore();
}

void FileRowDelegate::PaintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const FileItemViewModel& row = *m_panel->Items()->At(index.row());
    const bool cursor = m_view->currentIndex() == index;
    const QRect rect = option.rect;
    if (const QColor background = BackgroundOf(index.row(), row.IsMarked, cursor); background.isValid())
        painter->fillRect(rect, background);
    // Filled after the background, so the cursor colour lies on top of a mark or stripe.
    if (cursor) {
        painter->fillRect(rect,
            m_theme.Color(
                m_panel->IsActive() ? QStringLiteral("Brush.Sel.Active") : QStringLiteral("Brush.Sel.Inactive")));
    }
    QFont font = option.font;
    // The weight is set before the metrics are taken, so names are cut by the width of the bold
    // text that is drawn.
    if (row.IsMarked)
        font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(m_theme.Color(BrushOf(row.ColorClass)));
    const QFontMetrics metrics(font);
    // QRect::right() is the last pixel inside, hence the + 1: a row of 500 pixels from 0 is laid
    // out from 6 to 494.
    for (const Slot& slot : Layout(m_panel->Columns(), rect.left() + RowPadding, rect.right() + 1 - RowPadding)) {
        // The rename box stands here; the old name would show around it.
        if (slot.Column == 0 && row.IsEditing)
            continue;
        const QRect cell(slot.Left, rect.top(), std::max(0, slot.Width - CellGap), rect.height());
        if (cell.width() <= 0)
            continue;
        QString text = CellText(row, slot.Column);
        if (slot.Column == 0 || Ellipsised(slot.Column))
            text = metrics.elidedText(text, Qt::ElideRight, cell.width());
        painter->save();
        // Size and modified texts are not shortened, so only the clip keeps them out of the next
        // cell. The restore brings back the clip that was set before.
        painter->setClipRect(cell);
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }
}

void FileRowDelegate::PaintTile(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const FileItemViewModel& row = *m_panel->Items()->At(index.row());
    const bool cursor = m_view->currentIndex() == index;
    const QRect tile = option.rect.adjusted(TileMarginX, TileMarginY / 2, -TileMarginX, -TileMarginY / 2);
    painter->setRenderHint(QPainter::Antialiasing);
    if (const QColor background = BackgroundOf(index.row(), row.IsMarked, cursor); background.isValid()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(background);
        painter->drawRoundedRect(tile, 4, 4);
    }
    if (cursor) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_theme.Color(
            m_panel->IsActive() ? QStringLiteral("Brush.Sel.Active") : QStringLiteral("Brush.Sel.Inactive")));
        painter->drawRoundedRect(tile, 4, 4);
    }
    const QRect picture(option.rect.left() + (option.rect.width() - TileImage) / 2, option.rect.top() + TileMarginY,
        TileImage, TileImage);
    const std::optional<QImage> image = m_thumbnails.Lookup(row);
    // No image and a null image both fall back to the glyph.
    if (image && !image->isNull()) {
        // Smaller images are enlarged as well. One of 1920 by 1080 becomes 96 by 54 and sits 21
        // pixels below the top of the picture square.
        QSize fitted = image->size().scaled(picture.size(), Qt::KeepAspectRatio);
        const QRect target(picture.left() + (picture.width() - fitted.width()) / 2,
            picture.top() + (picture.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, *image);
    } else {
        painter->setFont(GlyphFont::Get(option.font, 44));
        painter->setOpacity(0.85);
        painter->setPen(m_theme.Color(BrushOf(row.ColorClass)));
        painter->drawText(picture, Qt::AlignCenter, row.Glyph());
        // Otherwise the name below would be drawn translucent too.
        painter->setOpacity(1.0);
    }
    QFont font = option.font;
    if (row.IsMarked)
        font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(m_theme.Color(BrushOf(row.ColorClass)));
    const QFontMetrics metrics(font);
    const int textWidth = TileWidth - 4;
    int top = picture.bottom() + 1 + 3;
    for (const QString& line : TwoLines(row.Name(), font, textWidth)) {
        const QRect lineRect(
            option.rect.left() + (option.rect.width() - textWidth) / 2, top, textWidth, metrics.height());
        painter->drawText(lineRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
            metrics.elidedText(line, Qt::ElideRight, textWidth));
        top += metrics.lineSpacing();
    }
}

// Without a factory there is no editor, and the view opens none.
QWidget* FileRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return m_editorFactory ? m_editorFactory(parent, index) : nullptr;
}

void FileRowDelegate::setEditorData(QWidget*, const QModelIndex&) const
{
    // The view fills the box once when it opens; later row notices must not reset what the
    // user is typing.
}

void FileRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // The box writes the edited name into the row as it changes.
}

void FileRowDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QRect rect = option.rect;
    const QList<Slot> cells
        = Layout(m_panel ? m_panel->Columns() : nullptr, rect.left() + RowPadding, rect.right() + 1 - RowPadding);
    const Slot& name = cells.first();
    const int height = std::min(RenameBoxHeight, rect.height());
    // In a row 22 high, with the name cell from 6 to 306, the box is 20 high, one pixel down, and
    // spans 2 to 302: it ends CellGap before the next cell.
    editor->setGeometry(name.Left - RenameBoxReach, rect.top() + (rect.height() - height) / 2,
        name.Width + RenameBoxReach - CellGap, height);
}

// The base class is not called, so its handling of Enter, Tab, Escape and focus loss never runs;
// the event goes on to the editor.
bool FileRowDelegate::eventFilter(QObject*, QEvent*)
{
    return false;
}

} // namespace Norvane

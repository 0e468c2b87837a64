/*
 * Wraps items into rows at their size hints. A single walk over the items serves both to measure
 * the height for a width and to place them, so the two cannot disagree. Items that report
 * themselves empty take no space and no spacing. The layout owns its items until they are taken
 * out.
 */
#include "Norvane.Desktop/Views/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace Norvane {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Ends when takeAt answers null for the emptied list.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

// The item is not deleted: it passes to the caller.
QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return Arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item: everything else wraps.
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // All in one row.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // Spacing goes only between items: 50 and 30 with a spacing of 8 give 88.
        width += (width > 0 ? m_horizontalSpacing : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

// With a width of 100, spacings 8 and 4 and items of 40x20, 40x24 and 30x20, the third would end
// at 126 and wraps to y 28; the height is 48.
int FlowLayout::Arrange(const QRect& rect, bool apply) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    // Items of one row share its height and are centred in it: measured first, placed after.
    QList<QLayoutItem*> row;
    const auto placeRow = [&] {
        if (!apply)
            return;
        for (QLayoutItem* item : row) {
            const QSize size = item->sizeHint();
            const QRect current = item->geometry();
            // Takes x from the geometry set during the walk and corrects only y, once the row's
            // height is known.
            item->setGeometry(QRect(QPoint(current.x(), y + (rowHeight - size.height()) / 2), size));
        }
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // An item wider than the area stays alone in its row instead of leaving an empty one above
        // it.
        if (!row.isEmpty() && x + size.width() > area.right() + 1) {
            placeRow();
            row.clear();
            x = area.x();
            y += rowHeight + m_verticalSpacing;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        row.append(item);
        x += size.width() + m_horizontalSpacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    // No further item follows to close the last row.
    placeRow();
    return y + rowHeight - rect.y() + margins.bottom();
}

} // namespace Norvane

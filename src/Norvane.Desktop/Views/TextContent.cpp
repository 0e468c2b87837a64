/*
 * Displays plain text by turning scroll positions into rows, rows into lines and columns, and
 * columns into offsets in m_text. BuildIndex records the lines, UpdateRows derives the row starts
 * from them when wrapping, and UpdateScrollBars takes the ranges from the row count, so each
 * depends on the one before. Painting and mouse hits both go through RowAt, with Slice, ColumnOf
 * and OffsetOf converting between columns and offsets. The selection is a pair of offsets,
 * m_anchor and m_caret, shared by the mouse, the keys and the painting.
 */
#include "Norvane.Desktop/Views/TextContent.h"

#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/MonospaceFont.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace Norvane {

TextContent::TextContent(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("TextContent"));
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(6, 2, 0, 0);
    setFocusPolicy(Qt::StrongFocus);
    setFont(MonospaceFont::Get());
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(&ThemeResources::Instance(), &ThemeResources::Changed, viewport(), qOverload<>(&QWidget::update));
    UpdateMetrics();
    BuildIndex();
}

void TextContent::SetText(const QString& text)
{
    // This compares buffers, not characters: an equal text held in another buffer is indexed again
    // and loses the selection and scroll position.
    if (text.isSharedWith(m_text))
        return;
    m_text = text;
    // Both are offsets into the old text and mean nothing in the new one; -1 stands for no
    // selection.
    m_anchor = m_caret = -1;
    BuildIndex();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void TextContent::SetWrap(bool wrap)
{
    if (m_wrap == wrap)
        return;
    const int first = FirstVisibleLine();
    m_wrap = wrap;
    UpdateRows();
    verticalScrollBar()->setValue(m_wrap ? static_cast<int>(m_rowStarts[first]) : first);
    viewport()->update();
}

void TextContent::BuildIndex()
{
    m_lines.clear();
    m_maxColumns = 0;
    const QChar* data = m_text.constData();
    const qsizetype size = m_text.size();
    Line line;
    qsizetype tabColumns = 0;
    // Closes the current line at end, which is exclusive and leaves out the line break. Without
    // tabs, columns equal characters, and the conversions below rely on that for their short path.
    auto finish = [&](qsizetype end) {
        line.Length = end - line.Start;
        line.Columns = line.HasTabs ? tabColumns : line.Length;
        m_maxColumns = std::max(m_maxColumns, line.Columns);
        m_lines.push_back(line);
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'\t') {
            // Columns are counted only from the first tab on, starting from the characters before
            // it. For "ab", a tab and "c" the count goes from 2 to 8 at the tab and to 9 at the
            // end.
            if (!line.HasTabs)
                tabColumns = i - line.Start;
            line.HasTabs = true;
            tabColumns += TabWidth - tabColumns % TabWidth;
        } else if (c == u'\n' || c == u'\r') {
            finish(i);
            // A carriage return with a line feed is one break, so the second character is skipped;
            // either one alone also ends a line.
            if (c == u'\r' && i + 1 < size && data[i + 1] == u'\n')
                ++i;
            line = Line { i + 1, 0, 0, false };
            tabColumns = 0;
        } else if (line.HasTabs) {
            ++tabColumns;
        }
    }
    // What follows the last break is a line too, even when empty: "a" with a line feed gives two
    // lines and an empty text gives one. So m_lines is never empty after this, and indexing by a
    // clamped line number holds.
    finish(size);
    m_lines.shrink_to_fit();
    UpdateRows();
}

void TextContent::UpdateMetrics()
{
    const QFontMetrics metrics(font());
    // At least 1, since the cell width and the line height are used as divisors.
    m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    m_lineHeight = std::max(1, metrics.height());
    m_ascent = metrics.ascent();
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(m_charWidth * 4);
}

int TextContent::WrapColumns() const
{
    return std::max(1, viewport()->width() / m_charWidth);
}

void TextContent::UpdateRows()
{
    m_rowStarts.clear();
    if (m_wrap) {
        const qsizetype columns = WrapColumns();
        m_rowStarts.reserve(m_lines.size() + 1);
        qint64 row = 0;
        for (const Line& line : m_lines) {
            m_rowStarts.push_back(row);
            // Rounds up, and gives an empty line one row. At 80 columns a line of 200 takes (200 +
            // 79) / 80 = 3 rows.
            row += std::max<qint64>(1, (line.Columns + columns - 1) / columns);
        }
        // One entry beyond the last line holds the total, which RowCount reads.
        m_rowStarts.push_back(row);
    }
    UpdateScrollBars();
}

qint64 TextContent::RowCount() const
{
    return m_wrap ? m_rowStarts.back() : static_cast<qint64>(m_lines.size());
}

void TextContent::UpdateScrollBars()
{
    const int visibleRows = std::max(1, viewport()->height() / m_lineHeight);
    verticalScrollBar()->setPageStep(visibleRows);
    // The last scroll position puts the last row at the bottom: 100 rows with 30 in sight give a
    // range of 0 to 70.
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<qint64>(0, RowCount() - visibleRows)));
    // One cell more than the longest line leaves room for the mark of a selected line break.
    const qint64 width = m_wrap ? 0 : m_maxColumns * m_charWidth + m_charWidth;
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, static_cast<int>(std::clamp<qint64>(width - viewport()->width(), 0, INT_MAX)));
}

TextContent::RowPosition TextContent::RowAt(qint64 row) const
{
    if (!m_wrap)
        return { static_cast<int>(std::clamp<qint64>(row, 0, LineCount() - 1)), 0 };
    auto it = std::upper_bound(m_rowStarts.begin(), m_rowStarts.end() - 1, row);
    const int line = static_cast<int>(std::max<qint64>(0, (it - m_rowStarts.begin()) - 1));
    return { line, (row - m_rowStarts[line]) * WrapColumns() };
}

int TextContent::FirstVisibleLine() const
{
    return RowAt(verticalScrollBar()->value()).Line;
}

QString TextContent::Slice(const Line& line, qsizetype firstColumn, qsizetype count) const
{
    if (!line.HasTabs) {
        // Past the end there is nothing to show, which also keeps the count below positive. This
        // happens when a short line is scrolled out to the left.
        if (firstColumn >= line.Length)
            return {};
        return m_text.mid(line.Start + firstColumn, std::min(count, line.Length - firstColumn));
    }
    QString out;
    qsizetype column = 0;
    const qsizetype end = firstColumn + count;
    for (qsizetype i = line.Start; i < line.Start + line.Length && column < end; ++i) {
        const QChar c = m_text.at(i);
        // A tab reaches to the next stop, so at column 3 it is 5 wide. If the slice begins at
        // column 5, only the blanks of columns 5 to 7 are taken.
        const qsizetype width = c == u'\t' ? TabWidth - column % TabWidth : 1;
        for (qsizetype k = 0; k < width; ++k, ++column) {
            if (column >= firstColumn && column < end)
                out += c == u'\t' ? QChar(u' ') : c;
        }
    }
    return out;
}

qsizetype TextContent::ColumnOf(const Line& line, qsizetype offset) const
{
    // The clamp lets paintEvent pass selection ends that lie in other lines: an earlier one
    // becomes column 0, a later one the line's end.
    offset = std::clamp<qsizetype>(offset - line.Start, 0, line.Length);
    if (!line.HasTabs)
        return offset;
    qsizetype column = 0;
    for (qsizetype i = 0; i < offset; ++i)
        column += m_text.at(line.Start + i) == u'\t' ? TabWidth - column % TabWidth : 1;
    return column;
}

qsizetype TextContent::OffsetOf(const Line& line, qsizetype column) const
{
    if (!line.HasTabs)
        return line.Start + std::clamp<qsizetype>(column, 0, line.Length);
    qsizetype at = 0;
    for (qsizetype i = 0; i < line.Length; ++i) {
        const qsizetype width = m_text.at(line.Start + i) == u'\t' ? TabWidth - at % TabWidth : 1;
        // A column inside a tab gives the offset of the tab itself. In "a", a tab and "b", columns
        // 1 to 7 give offset 1 and column 8 gives offset 2.
        if (at + width > column)
            return line.Start + i;
        at += width;
    }
    return line.Start + line.Length;
}

int TextContent::LineOfOffset(qsizetype offset) const
{
    // The line is the last one starting at or before the offset, so an offset on a line break
    // belongs to the line it ends.
    auto it = std::upper_bound(
        m_lines.begin(), m_lines.end(), offset, [](qsizetype value, const Line& line) { return value < line.Start; });
    return static_cast<int>(std::max<qsizetype>(0, (it - m_lines.begin()) - 1));
}

qsizetype TextContent::OffsetAt(const QPoint& point) const
{
    // A point above the viewport counts as the first row in sight; one below the last row gives
    // the end of the text.
    const qint64 row = verticalScrollBar()->value() + std::max(0, point.y()) / m_lineHeight;
    if (row >= RowCount())
        return m_text.size();
    const RowPosition position = RowAt(row);
    const Line& line = m_lines[position.Line];
    // Half a cell is added to reach the nearest gap between characters: with cells of 8 pixels, x
    // = 3 gives column 0 and x = 5 gives column 1.
    qsizetype column
        = (std::max(0, point.x()) + (m_wrap ? 0 : horizontalScrollBar()->value()) + m_charWidth / 2) / m_charWidth;
    // A point right of a wrapped row goes no further than the start of the next row.
    if (m_wrap)
        column = position.FirstColumn + std::min<qsizetype>(column, WrapColumns());
    return OffsetOf(line, column);
}

void TextContent::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const ThemeResources& theme = ThemeResources::Instance();
    QColor text = theme.Color(QStringLiteral("Brush.Text.Primary"));
    if (!text.isValid())
        text = palette().color(QPalette::Text);
    const QColor selection = palette().color(QPalette::Highlight);
    const QColor selectedText = palette().color(QPalette::HighlightedText);

    const qsizetype from = std::min(m_anchor, m_caret);
    const qsizetype to = std::max(m_anchor, m_caret);
    const bool hasSelection = m_anchor >= 0 && from != to;
    // One row more than fits, for the row cut off at the bottom: a height of 100 with rows of 16
    // gives 7.
    const int rows = viewport()->height() / m_lineHeight + 1;
    const int scrollX = m_wrap ? 0 : horizontalScrollBar()->value();
    const qsizetype visibleColumns = m_wrap ? WrapColumns() : viewport()->width() / m_charWidth + 2;
    // Whole cells scrolled away are skipped in the text, and the remainder moves the drawing left:
    // a scroll of 20 with cells of 8 skips 2 columns and shifts by -4.
    const qsizetype skipColumns = scrollX / m_charWidth;
    const int shift = -(scrollX % m_charWidth);
    m_lastPainted = 0;
    for (int i = 0; i < rows; ++i) {
        const qint64 row = verticalScrollBar()->value() + i;
        if (row >= RowCount())
            break;
        const RowPosition position = RowAt(row);
        const Line& line = m_lines[position.Line];
        const qsizetype firstColumn = position.FirstColumn + skipColumns;
        const QString slice = Slice(line, firstColumn, visibleColumns);
        m_lastPainted += slice.size();
        const int y = i * m_lineHeight;
        if (hasSelection && from <= line.Start + line.Length && to >= line.Start) {
            // Both ends are counted from the first column of the slice. On a wrapped row outside
            // the selection b does not exceed a, and nothing is filled.
            const qsizetype a = std::max(ColumnOf(line, from), firstColumn) - firstColumn;
            qsizetype b = std::min(ColumnOf(line, to), firstColumn + visibleColumns) - firstColumn;
            // The line break itself is selected: one cell beyond the end shows it.
            if (to > line.Start + line.Length && firstColumn + b >= line.Columns)
                ++b;
            if (b > a) {
                painter.fillRect(QRect(shift + static_cast<int>(a) * m_charWidth, y,
                                     static_cast<int>(b - a) * m_charWidth, m_lineHeight),
                    selection);
            }
        }
        painter.setPen(text);
        // Cell by cell positions would be exact but slow; a monospace run is laid out alike.
        painter.drawText(QPoint(shift, y + m_ascent), slice);
        if (hasSelection) {
            // Selected cells are drawn again in the selection's text colour.
            const qsizetype a = std::clamp<qsizetype>(ColumnOf(line, from) - firstColumn, 0, slice.size());
            // Limited to the characters in the slice, since the extra cell that marks a line break
            // has no text to draw.
            const qsizetype b = std::clamp<qsizetype>(ColumnOf(line, to) - firstColumn, 0, slice.size());
            if (from <= line.Start + line.Length && to >= line.Start && b > a) {
                painter.setPen(selectedText);
                painter.drawText(QPoint(shift + static_cast<int>(a) * m_charWidth, y + m_ascent), slice.mid(a, b - a));
            }
        }
    }
}

void TextContent::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_wrap) {
        // Only the line is used here. The row starts still belong to the old width while
        // WrapColumns already gives the new one, so the column would be wrong until UpdateRows has
        // run.
        const int first = FirstVisibleLine();
        UpdateRows();
        verticalScrollBar()->setValue(static_cast<int>(m_rowStarts[first]));
    } else {
        UpdateScrollBars();
    }
}

void TextContent::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Metrics come first, because the wrapping and the scroll ranges are worked out from the
        // cell size.
        UpdateMetrics();
        UpdateRows();
    }
}

void TextContent::ScrollRows(qint64 delta)
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(static_cast<int>(std::clamp<qint64>(bar->value() + delta, bar->minimum(), bar->maximum())));
}

void TextContent::keyPressEvent(QKeyEvent* event)
{
    const int page = verticalScrollBar()->pageStep();
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (event->matches(QKeySequence::Copy)) {
        // Without a selection the clipboard keeps what it had.
        if (const QString selected = SelectedText(); !selected.isEmpty())
            QApplication::clipboard()->setText(selected);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    // These keys move the view only; the selection stays where it is.
    switch (event->key()) {
    case Qt::Key_Up:
        ScrollRows(-1);
        return;
    case Qt::Key_Down:
        ScrollRows(1);
        return;
    case Qt::Key_PageUp:
        ScrollRows(-page);
        return;
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        ScrollRows(page);
        return;
    case Qt::Key_Home:
        if (control)
            verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        if (control)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        else
            horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        return;
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TextContent::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const qsizetype at = OffsetAt(event->position().toPoint());
    // Shift keeps the existing anchor and so extends the selection. Otherwise anchor and caret
    // meet at the click, which counts as no selection.
    if (!(event->modifiers() & Qt::ShiftModifier) || m_anchor < 0)
        m_anchor = at;
    m_caret = at;
    viewport()->update();
}

void TextContent::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls one row for each move event, before the caret is placed, so
    // that OffsetAt works with the new scroll position.
    if (point.y() < 0)
        ScrollRows(-1);
    else if (point.y() > viewport()->height())
        ScrollRows(1);
    m_caret = OffsetAt(point);
    viewport()->update();
}

void TextContent::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click selects the word under the pointer.
    const qsizetype at = OffsetAt(event->position().toPoint());
    const Line& line = m_lines[LineOfOffset(at)];
    qsizetype start = at;
    qsizetype end = at;
    // Both loops test the line's bounds first, so no index leaves the text and a word never
    // crosses a line break. In "foo bar" a click at offset 5 selects 4 to 7; with no word
    // character on either side the selection is empty.
    auto isWord = [&](qsizetype i) { return m_text.at(i).isLetterOrNumber() || m_text.at(i) == u'_'; };
    while (start > line.Start && isWord(start - 1))
        --start;
    while (end < line.Start + line.Length && isWord(end))
        ++end;
    m_anchor = start;
    m_caret = end;
    viewport()->update();
}

QString TextContent::SelectedText() const
{
    if (m_anchor < 0 || m_anchor == m_caret)
        return {};
    const qsizetype from = std::min(m_anchor, m_caret);
    // Taken from the text itself, so tabs and the original line breaks are kept, unlike the blanks
    // that Slice makes for painting.
    return m_text.mid(from, std::max(m_anchor, m_caret) - from);
}

void TextContent::SelectAll()
{
    m_anchor = 0;
    m_caret = m_text.size();
    viewport()->update();
}

} // namespace Norvane

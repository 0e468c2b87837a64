/*
 * Draws log rows by arithmetic on one character width. NoteLength records the longest line,
 * sizeHint turns that length into a row width, and paint uses the same column constants and the
 * same advance to pick the visible slice. They agree only while one character takes one advance,
 * so they need a fixed-pitch font.
 */
#include "Norvane.Desktop/Views/Tools/LogLineDelegate.h"

#include "Norvane.App/ViewModels/LogLineViewModel.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"

#include <QAbstractItemView>
#include <QPainter>

#include <algorithm>

namespace Norvane {

LogLineDelegate::LogLineDelegate(RowAt rowAt, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rowAt(std::move(rowAt))
{
}

void LogLineDelegate::NoteLength(qsizetype characters)
{
    if (characters <= m_longest)
        return;
    m_longest = characters;
    emit sizeHintChanged(QModelIndex());
}

QSize LogLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics metrics(option.font);
    // Summed in 64 bits and capped at 1 << 24 pixels, so the width of a huge line still fits an
    // int. With 200 characters of 8 pixels it is 8 + 56 + 10 + 1600 = 1674.
    const qint64 width
        = Padding * 2 + NumberWidth + NumberGap + m_longest * std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    return QSize(static_cast<int>(std::min<qint64>(width, 1 << 24)), std::max(18, metrics.height()));
}

void LogLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const LogLineViewModel* line = m_rowAt(index.row());
    if (!line)
        return;
    const ThemeResources& theme = ThemeResources::Instance();
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, theme.Color(QStringLiteral("Brush.Sel.Active")));
    const QFontMetrics metrics(option.font);
    const int advance = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    const QColor secondary = theme.Color(QStringLiteral("Brush.Text.Secondary"));
    const QColor primary = theme.Color(QStringLiteral("Brush.Text.Primary"));
    painter->setFont(option.font);
    const QRect number(option.rect.left() + Padding, option.rect.top(), NumberWidth, option.rect.height());
    painter->setPen(secondary);
    painter->drawText(number, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, line->LineNumberText());

    // Only the characters in sight: the row's rectangle starts left of the viewport when
    // the list is scrolled sideways.
    const int textLeft = number.right() + 1 + NumberGap;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int viewportWidth = view ? view->viewport()->width() : option.rect.width();
    // With an advance of 8 and the row's left edge at -870, textLeft is -800: 100 characters are
    // skipped and x comes back to 0.
    const qsizetype skip = std::max(0, -textLeft) / advance;
    // The two extra characters cover those cut by either edge of the viewport.
    const qsizetype count = viewportWidth / advance + 2;
    if (skip >= line->Text.size())
        return;
    QString slice = line->Text.mid(skip, count);
    // One space per tab keeps each character to one advance, as the skip count assumes.
    slice.replace(QLatin1Char('\t'), QLatin1Char(' '));
    painter->setPen(line->IsContext ? secondary : primary);
    const int x = textLeft + static_cast<int>(skip) * advance;
    painter->drawText(
        QPoint(x, option.rect.top() + (option.rect.height() - metrics.height()) / 2 + metrics.ascent()), slice);
}

} // namespace Norvane

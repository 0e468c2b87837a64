#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace Norvane {

struct LogLineViewModel;

// Paints one log-filter row as plain text: the line number right-aligned in its column,
// then of the line only the characters in sight. Every row has the same height; the width
// is the longest line's length times the font's advance, so the list scrolls sideways
// without laying out a single text.
class LogLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using RowAt = std::function<const LogLineViewModel*(int row)>;

    LogLineDelegate(RowAt rowAt, QObject* parent = nullptr);

    // Widens the rows when a longer line arrived.
    void NoteLength(qsizetype characters);
    qsizetype LongestLine() const { return m_longest; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int NumberWidth = 56;
    static constexpr int NumberGap = 10;
    static constexpr int Padding = 4;

private:
    RowAt m_rowAt;
    qsizetype m_longest = 0;
};

} // namespace Norvane

#include "Norvane.Core/Compare/FileDiffEngine.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <vector>

namespace Norvane {

QString ToString(const DiffRow& row)
{
    static const char* const kinds[] = { "Equal", "Added", "Removed", "Changed" };
    auto number = [](const std::optional<qint32>& n) { return n ? QString::number(*n) : QString(); };
    return QStringLiteral("DiffRow { LeftLine = %1, LeftText = %2, RightLine = %3, RightText = %4, Kind = %5 }")
        .arg(number(row.LeftLine), row.LeftText.value_or(QString()), number(row.RightLine),
            row.RightText.value_or(QString()), QString::fromLatin1(kinds[static_cast<int>(row.Kind) & 3]));
}

namespace {

enum class OpType { Equal, Delete, Insert };

struct Op
{
    OpType Type;
    qint32 A;
    qint32 B;
};

// One side of the comparison seen through a window: lines [offset, offset + count).
struct Side
{
    const QStringList& Lines;
    qsizetype Offset;
    qsizetype Count;

    const QString& At(qsizetype middleIndex) const { return Lines[Offset + middleIndex]; }
    qint32 LineNumber(qsizetype middleIndex) const { return static_cast<qint32>(Offset + middleIndex + 1); }
};

class RowBuilder
{
public:
    RowBuilder(const Side& left, const Side& right, QList<DiffRow>& rows)
        : m_left(left)
        , m_right(right)
        , m_rows(rows)
    {
    }

    void EqualRow(qsizetype a, qsizetype b)
    {
        const QString& text = m_left.At(a);
        m_rows.append(DiffRow { m_left.LineNumber(a), text, m_right.LineNumber(b), text, DiffKind::Equal });
    }

    // Deleted and inserted lines pair by position, whatever their contents; the surplus
    // of either side follows.
    void FlushBlock(std::vector<qint32>& deletions, std::vector<qint32>& insertions)
    {
        const size_t paired = std::min(deletions.size(), insertions.size());
        for (size_t j = 0; j < paired; ++j) {
            m_rows.append(DiffRow { m_left.LineNumber(deletions[j]), m_left.At(deletions[j]),
                m_right.LineNumber(insertions[j]), m_right.At(insertions[j]), DiffKind::Changed });
        }
        for (size_t j = paired; j < deletions.size(); ++j)
            m_rows.append(
                DiffRow { m_left.LineNumber(deletions[j]), m_left.At(deletions[j]), {}, {}, DiffKind::Removed });
        for (size_t j = paired; j < insertions.size(); ++j)
            m_rows.append(
                DiffRow { {}, {}, m_right.LineNumber(insertions[j]), m_right.At(insertions[j]), DiffKind::Added });
        deletions.clear();
        insertions.clear();
    }

    // Linear: the whole middle as one block.
    void Wholesale()
    {
        const qsizetype paired = std::min(m_left.Count, m_right.Count);
        for (qsizetype j = 0; j < paired; ++j)
            m_rows.append(DiffRow {
                m_left.LineNumber(j), m_left.At(j), m_right.LineNumber(j), m_right.At(j), DiffKind::Changed });
        for (qsizetype j = paired; j < m_left.Count; ++j)
            m_rows.append(DiffRow { m_left.LineNumber(j), m_left.At(j), {}, {}, DiffKind::Removed });
        for (qsizetype j = paired; j < m_right.Count; ++j)
            m_rows.append(DiffRow { {}, {}, m_right.LineNumber(j), m_right.At(j), DiffKind::Added });
    }

private:
    const Side& m_left;
    const Side& m_right;
    QList<DiffRow>& m_rows;
};

// Lines become small integers so the search compares numbers, not texts.
void Intern(const Side& left, const Side& right, std::vector<qint32>& a, std::vector<qint32>& b)
{
    QHash<QStringView, qint32> ids;
    ids.reserve(left.Count + right.Count);
    auto idOf = [&ids](const QString& line) {
        auto it = ids.constFind(QStringView(line));
        if (it != ids.constEnd())
            return it.value();
        const qint32 id = static_cast<qint32>(ids.size());
        ids.insert(QStringView(line), id);
        return id;
    };
    a.resize(left.Count);
    b.resize(right.Count);
    for (qsizetype i = 0; i < left.Count; ++i)
        a[i] = idOf(left.At(i));
    for (qsizetype i = 0; i < right.Count; ++i)
        b[i] = idOf(right.At(i));
}

// Myers' greedy search. The history of pass d is the state of V before that pass, but only
// on the diagonals -d-1 .. d+1 of the parity the backtrack reads (d + 2 entries), so the
// whole history is about D²/2 entries instead of D·2(N+M).
std::optional<std::vector<Op>> MyersOps(
    const std::vector<qint32>& a, const std::vector<qint32>& b, qint64 budget, CancellationToken token)
{
    const qint64 n = static_cast<qint64>(a.size());
    const qint64 m = static_cast<qint64>(b.size());
    const qint64 max = n + m;
    if (max > FileDiffEngine::SearchLineLimit)
        return std::nullopt;
    // At least |n - m| passes are needed; give up at once when their history cannot fit.
    const qint64 fewest = n > m ? n - m : m - n;
    if ((fewest + 1) * (fewest + 4) / 2 > budget)
        return std::nullopt;

    const qint64 offset = max + 1;
    std::vector<qint32> v(static_cast<size_t>(2 * max + 3), 0);
    auto at = [&v, offset](qint64 k) -> qint32& { return v[static_cast<size_t>(k + offset)]; };

    std::vector<qint32> history;
    std::vector<size_t> passStart;
    qint64 lastPass = -1;
    qint64 endX = 0;
    qint64 endY = 0;
    for (qint64 d = 0; d <= max && lastPass < 0; ++d) {
        ThrowIfCancellationRequested(token);
        if (static_cast<qint64>(history.size()) + d + 2 > budget)
            return std::nullopt;
        passStart.push_back(history.size());
        for (qint64 k = -d - 1; k <= d + 1; k += 2)
            history.push_back(at(k));

        for (qint64 k = -d; k <= d; k += 2) {
            qint64 x;
            if (k == -d || (k != d && at(k - 1) < at(k + 1)))
                x = at(k + 1);
            else
                x = at(k - 1) + 1;
            qint64 y = x - k;
            while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) {
                ++x;
                ++y;
            }
            at(k) = static_cast<qint32>(x);
            if (x >= n && y >= m) {
                lastPass = d;
                endX = x;
                endY = y;
                break;
            }
        }
    }
    if (lastPass < 0)
        return std::nullopt;

    std::vector<Op> ops;
    ops.reserve(static_cast<size_t>(std::max(n, m) + lastPass));
    qint64 x = endX;
    qint64 y = endY;
    for (qint64 d = lastPass; d >= 0; --d) {
        const qint32* past = history.data() + passStart[static_cast<size_t>(d)];
        auto was = [past, d](qint64 k) { return static_cast<qint64>(past[(k + d + 1) / 2]); };
        const qint64 k = x - y;
        qint64 previous;
        if (k == -d)
            previous = k + 1;
        else if (k == d)
            previous = k - 1;
        else
            previous = was(k - 1) < was(k + 1) ? k + 1 : k - 1;
        const qint64 prevX = was(previous);
        const qint64 prevY = prevX - previous;
        while (x > prevX && y > prevY) {
            ops.push_back(Op { OpType::Equal, static_cast<qint32>(x - 1), static_cast<qint32>(y - 1) });
            --x;
            --y;
        }
        if (d > 0) {
            if (x == prevX)
                ops.push_back(Op { OpType::Insert, -1, static_cast<qint32>(y - 1) });
            else
                ops.push_back(Op { OpType::Delete, static_cast<qint32>(x - 1), -1 });
        }
        x = prevX;
        y = prevY;
    }
    std::reverse(ops.begin(), ops.end());
    return ops;
}

std::optional<std::vector<Op>> MiddleOps(const Side& left, const Side& right, qint64 budget, CancellationToken token)
{
    if (left.Count == 0 || right.Count == 0 || left.Count + right.Count > FileDiffEngine::SearchLineLimit)
        return std::nullopt;
    std::vector<qint32> a;
    std::vector<qint32> b;
    Intern(left, right, a, b);
    return MyersOps(a, b, budget, token);
}

// The rows the script makes: one per equal line, and per run of changes the longer side.
qsizetype RowsOf(const std::vector<Op>& ops)
{
    qsizetype rows = 0;
    qsizetype deletions = 0;
    qsizetype insertions = 0;
    for (const Op& op : ops) {
        if (op.Type == OpType::Equal) {
            rows += std::max(deletions, insertions) + 1;
            deletions = insertions = 0;
        } else if (op.Type == OpType::Delete) {
            ++deletions;
        } else {
            ++insertions;
        }
    }
    return rows + std::max(deletions, insertions);
}

void AppendMiddle(const Side& left, const Side& right, const std::optional<std::vector<Op>>& ops, QList<DiffRow>& rows)
{
    if (left.Count == 0 && right.Count == 0)
        return;
    RowBuilder builder(left, right, rows);
    if (!ops) {
        builder.Wholesale();
        return;
    }
    std::vector<qint32> deletions;
    std::vector<qint32> insertions;
    for (const Op& op : *ops) {
        switch (op.Type) {
        case OpType::Equal:
            builder.FlushBlock(deletions, insertions);
            builder.EqualRow(op.A, op.B);
            break;
        case OpType::Delete:
            deletions.push_back(op.A);
            break;
        case OpType::Insert:
            insertions.push_back(op.B);
            break;
        }
    }
    builder.FlushBlock(deletions, insertions);
}

} // namespace

QList<DiffRow> FileDiffEngine::Diff(const QStringList& left, const QStringList& right, CancellationToken token)
{
    return Diff(left, right, DefaultHistoryBudget, token);
}

QList<DiffRow> FileDiffEngine::Diff(
    const QStringList& left, const QStringList& right, qint64 historyBudget, CancellationToken token)
{
    const qsizetype n = left.size();
    const qsizetype m = right.size();
    const qsizetype common = std::min(n, m);
    qsizetype prefix = 0;
    while (prefix < common && left[prefix] == right[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix && left[n - 1 - suffix] == right[m - 1 - suffix])
        ++suffix;

    const Side middleLeft { left, prefix, n - prefix - suffix };
    const Side middleRight { right, prefix, m - prefix - suffix };
    const std::optional<std::vector<Op>> ops = MiddleOps(middleLeft, middleRight, historyBudget, token);

    // Exactly as many rows as will come: growing a list of rows copies every one of them.
    QList<DiffRow> rows;
    rows.reserve(prefix + suffix + (ops ? RowsOf(*ops) : std::max(middleLeft.Count, middleRight.Count)));
    const Side whole { left, 0, n };
    const Side wholeRight { right, 0, m };
    RowBuilder outer(whole, wholeRight, rows);
    for (qsizetype i = 0; i < prefix; ++i)
        outer.EqualRow(i, i);
    AppendMiddle(middleLeft, middleRight, ops, rows);

    for (qsizetype i = 0; i < suffix; ++i)
        outer.EqualRow(n - suffix + i, m - suffix + i);
    return rows;
}

} // namespace Norvane

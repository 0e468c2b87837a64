#include "Norvane.Core/Compare/FileDiffEngine.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/HugePages.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>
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
    const TextLines& Lines;
    qsizetype Offset;
    qsizetype Count;

    QString At(qsizetype middleIndex) const { return Lines.Line(Offset + middleIndex); }
    QByteArrayView KeyAt(qsizetype middleIndex) const { return Lines.Key(Offset + middleIndex); }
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
        // Built in place, the text copied once and then moved: a row is a few counts, no more.
        QString text = m_left.At(a);
        m_rows.emplaceBack(m_left.LineNumber(a), text, m_right.LineNumber(b), std::move(text), DiffKind::Equal);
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

// A line's hash, eight bytes at a time; only a filter before the bytes are compared.
quint64 HashOf(QByteArrayView line)
{
    const char* bytes = line.data();
    const size_t size = static_cast<size_t>(line.size());
    constexpr quint64 Multiplier = 0x9E3779B97F4A7C15ULL;
    quint64 hash = size * Multiplier;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * Multiplier;
        hash ^= hash >> 32;
    }
    if (i < size) {
        quint64 word = 0;
        std::memcpy(&word, bytes + i, size - i);
        hash = (hash ^ word) * Multiplier;
    }
    return hash ^ (hash >> 29);
}

// Lines become small integers so the search compares numbers, not texts: an open table
// keyed by the hash, where equal hashes are confirmed on the bytes. Hashes are taken a
// few lines ahead of their turn, so the slot each one needs is fetched meanwhile.
void Intern(const Side& left, const Side& right, std::vector<qint32>& a, std::vector<qint32>& b)
{
    struct Slot
    {
        quint32 Check;
        qint32 Id;
    };
    const qsizetype count = left.Count + right.Count;
    // At most half full: the ids are the distinct lines, often far fewer than the lines.
    size_t capacity = 16;
    while (capacity < static_cast<size_t>(count) * 2)
        capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<Slot> table(capacity, Slot { 0, -1 });
    // An id is the number of the first line that had the text: its position on the left,
    // or past the left ones on the right.
    a.resize(static_cast<size_t>(left.Count));
    b.resize(static_cast<size_t>(right.Count));
    auto keyOf = [&](qsizetype i) { return i < left.Count ? left.KeyAt(i) : right.KeyAt(i - left.Count); };
    constexpr qsizetype Ahead = 8;
    quint64 ahead[Ahead];
    for (qsizetype i = 0; i < std::min(Ahead, count); ++i)
        ahead[i] = HashOf(keyOf(i));
    for (qsizetype i = 0; i < count; ++i) {
        const quint64 hash = ahead[i % Ahead];
        if (i + Ahead < count) {
            const quint64 next = HashOf(keyOf(i + Ahead));
            ahead[i % Ahead] = next;
            __builtin_prefetch(&table[static_cast<size_t>(next) & mask]);
        }
        const QByteArrayView key = keyOf(i);
        const quint32 check = static_cast<quint32>(hash >> 32);
        qint32 id = -1;
        for (size_t at = static_cast<size_t>(hash) & mask;; at = (at + 1) & mask) {
            Slot& slot = table[at];
            if (slot.Id < 0) {
                slot = Slot { check, static_cast<qint32>(i) };
                id = slot.Id;
                break;
            }
            if (slot.Check == check && keyOf(slot.Id) == key) {
                id = slot.Id;
                break;
            }
        }
        (i < left.Count ? a[static_cast<size_t>(i)] : b[static_cast<size_t>(i - left.Count)]) = id;
    }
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
        const size_t start = history.size();
        passStart.push_back(start);
        history.resize(start + static_cast<size_t>(d + 2));
        qint32* pass = history.data() + start;
        for (qint64 k = -d - 1; k <= d + 1; k += 2)
            *pass++ = at(k);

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
    return Diff(TextLines::FromList(left), TextLines::FromList(right), DefaultHistoryBudget, token);
}

QList<DiffRow> FileDiffEngine::Diff(
    const QStringList& left, const QStringList& right, qint64 historyBudget, CancellationToken token)
{
    return Diff(TextLines::FromList(left), TextLines::FromList(right), historyBudget, token);
}

QList<DiffRow> FileDiffEngine::Diff(
    const TextLines& left, const TextLines& right, qint64 historyBudget, CancellationToken token)
{
    if (left.Keys() != right.Keys())
        throw ArgumentError(QStringLiteral("right"));
    const qsizetype n = left.Count();
    const qsizetype m = right.Count();
    const qsizetype common = std::min(n, m);
    qsizetype prefix = 0;
    while (prefix < common && left.Key(prefix) == right.Key(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix && left.Key(n - 1 - suffix) == right.Key(m - 1 - suffix))
        ++suffix;

    const Side middleLeft { left, prefix, n - prefix - suffix };
    const Side middleRight { right, prefix, m - prefix - suffix };
    const std::optional<std::vector<Op>> ops = MiddleOps(middleLeft, middleRight, historyBudget, token);

    // Exactly as many rows as will come: growing a list of rows copies every one of them.
    QList<DiffRow> rows;
    rows.reserve(prefix + suffix + (ops ? RowsOf(*ops) : std::max(middleLeft.Count, middleRight.Count)));
    Platform::AdviseHugePages(rows.data(), rows.capacity() * qsizetype(sizeof(DiffRow)));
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

#include "Norvane.Core/Compare/FileDiffEngine.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/HugePages.h"

#include <QByteArrayView>

#include <algorithm>
#include <cmath>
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
    auto keyOf = [&](qsizetype i) { return i < left.Count ? left.KeyAt(i) : right.KeyAt(i - left.Count); };
    // Sized for the longer side, at most half full then: two files worth comparing share
    // most of their lines. It grows when three quarters are taken. A fresh table costs a page
    // fault per 4 KiB, a measurable part of a whole comparison, so it is not sized for the
    // worst case.
    size_t capacity = 16;
    while (capacity < static_cast<size_t>(std::max(left.Count, right.Count)) * 2)
        capacity *= 2;
    size_t mask = capacity - 1;
    std::vector<Slot> table(capacity, Slot { 0, -1 });
    size_t used = 0;
    auto grow = [&] {
        std::vector<Slot> old(capacity * 2, Slot { 0, -1 });
        old.swap(table);
        capacity *= 2;
        mask = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.Id < 0)
                continue;
            size_t at = static_cast<size_t>(HashOf(keyOf(slot.Id))) & mask;
            while (table[at].Id >= 0)
                at = (at + 1) & mask;
            table[at] = slot;
        }
    };
    // An id is the number of the first line that had the text: its position on the left,
    // or past the left ones on the right.
    a.resize(static_cast<size_t>(left.Count));
    b.resize(static_cast<size_t>(right.Count));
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
                if (++used * 4 > capacity * 3)
                    grow();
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

// Fewest deleted plus inserted lines any script needs: a line can be kept only as often
// as it occurs on the other side. Cheap, and for two files with little in common it tells
// early that the search could not finish within its budget.
qint64 FewestEdits(const std::vector<qint32>& a, const std::vector<qint32>& b)
{
    // Ids are line numbers of the left and right middles together.
    std::vector<qint32> count(a.size() + b.size(), 0);
    for (qint32 id : a)
        ++count[static_cast<size_t>(id)];
    qint64 kept = 0;
    for (qint32 id : b) {
        qint32& left = count[static_cast<size_t>(id)];
        if (left > 0) {
            --left;
            ++kept;
        }
    }
    return static_cast<qint64>(a.size() + b.size()) - 2 * kept;
}

// The furthest point of each diagonal k = x - y reached so far, and the passes of Myers'
// greedy search over it.
class Frontier
{
public:
    // Passes 0 .. lastPass at most: diagonals -lastPass-1 .. lastPass+1.
    Frontier(const std::vector<qint32>& a, const std::vector<qint32>& b, qint64 lastPass)
        : m_a(a)
        , m_b(b)
        , m_n(static_cast<qint64>(a.size()))
        , m_m(static_cast<qint64>(b.size()))
        , m_offset(lastPass + 1)
        , m_v(static_cast<size_t>(2 * lastPass + 3), 0)
    {
    }

    // Entries of the state pass d starts from: diagonals -d-1 .. d+1 of the other parity,
    // all the backtrack of pass d reads.
    static qint64 StateSize(qint64 d) { return d + 2; }
    void SaveState(qint64 d, qint32* into) const
    {
        for (qint64 k = -d - 1; k <= d + 1; k += 2)
            *into++ = At(k);
    }
    // Pass d reads nothing but those diagonals, so they are all it needs to run again.
    void RestoreState(qint64 d, const qint32* from)
    {
        for (qint64 k = -d - 1; k <= d + 1; k += 2)
            At(k) = *from++;
    }

    // One pass; true when it reaches the end of both middles. Counts its steps.
    bool Run(qint64 d)
    {
        m_steps += d + 1;
        for (qint64 k = -d; k <= d; k += 2) {
            qint64 x;
            if (k == -d || (k != d && At(k - 1) < At(k + 1)))
                x = At(k + 1);
            else
                x = At(k - 1) + 1;
            qint64 y = x - k;
            const qint64 from = x;
            while (x < m_n && y < m_m && m_a[static_cast<size_t>(x)] == m_b[static_cast<size_t>(y)]) {
                ++x;
                ++y;
            }
            m_steps += x - from;
            At(k) = static_cast<qint32>(x);
            if (x >= m_n && y >= m_m)
                return true;
        }
        return false;
    }

    qint64 Steps() const { return m_steps; }

private:
    qint32& At(qint64 k) { return m_v[static_cast<size_t>(k + m_offset)]; }
    qint32 At(qint64 k) const { return m_v[static_cast<size_t>(k + m_offset)]; }

    const std::vector<qint32>& m_a;
    const std::vector<qint32>& m_b;
    qint64 m_n;
    qint64 m_m;
    qint64 m_offset;
    std::vector<qint32> m_v;
    qint64 m_steps = 0;
};

// The state every pass started from, as the backtrack needs it, in bounded memory. Every
// pass is kept while that takes little room (some 700 edits under the default budget);
// past it only every Interval-th pass is, and the backtrack runs the passes of one interval
// again from there. Running the same passes from the same state gives the same values, so
// the script is the one the full history would give.
class History
{
public:
    static constexpr qint64 Interval = 64;

    // Memory in proportion to the time the search may take: a quarter of a million entries
    // (1 MiB, some 700 edits) kept whole under the default budget. Reserved at once, so that
    // it is never copied while it grows; only the part written is ever touched. Fresh memory
    // costs a page fault per 4 KiB, more than running the passes of a longer search again.
    History(Frontier& frontier, qint64 budget, qint64 lastPass)
        : m_frontier(frontier)
        , m_keptWhole(std::max<qint64>(budget / 800, 64))
    {
        // No more than passes 0 .. lastPass can ever need.
        m_entries.reserve(static_cast<size_t>(std::min(m_keptWhole, (lastPass + 1) * (lastPass + 4) / 2)));
    }

    void Record(qint64 d)
    {
        if (!m_sparse && static_cast<qint64>(m_entries.size()) + Frontier::StateSize(d) > m_keptWhole)
            Thin(d - 1);
        if (m_sparse && d % Interval != 0)
            return;
        const size_t start = m_entries.size();
        m_starts.push_back(start);
        m_entries.resize(start + static_cast<size_t>(Frontier::StateSize(d)));
        m_frontier.SaveState(d, m_entries.data() + start);
    }

    // The state pass d started from; the backtrack asks for passes from the last down.
    const qint32* StateOf(qint64 d)
    {
        if (!m_sparse)
            return m_entries.data() + m_starts[static_cast<size_t>(d)];
        const qint64 first = d - d % Interval;
        if (first != m_replayedFrom) {
            // The passes first .. d (never past the last one) run again from the kept one.
            m_frontier.RestoreState(first, m_entries.data() + m_starts[static_cast<size_t>(first / Interval)]);
            m_replayed.clear();
            m_replayedStarts.clear();
            for (qint64 pass = first; pass <= d; ++pass) {
                const size_t start = m_replayed.size();
                m_replayedStarts.push_back(start);
                m_replayed.resize(start + static_cast<size_t>(Frontier::StateSize(pass)));
                m_frontier.SaveState(pass, m_replayed.data() + start);
                if (pass < d)
                    m_frontier.Run(pass);
            }
            m_replayedFrom = first;
        }
        return m_replayed.data() + m_replayedStarts[static_cast<size_t>(d - first)];
    }

private:
    // Keeps only every Interval-th pass of those recorded so far (passes 0 .. last), moved to
    // the front in place.
    void Thin(qint64 last)
    {
        size_t to = 0;
        std::vector<size_t> starts;
        for (qint64 d = 0; d <= last; d += Interval) {
            const qint32* from = m_entries.data() + m_starts[static_cast<size_t>(d)];
            starts.push_back(to);
            std::copy(from, from + Frontier::StateSize(d), m_entries.data() + to);
            to += static_cast<size_t>(Frontier::StateSize(d));
        }
        m_entries.resize(to);
        m_starts = std::move(starts);
        m_sparse = true;
    }

    Frontier& m_frontier;
    qint64 m_keptWhole;
    bool m_sparse = false;
    std::vector<qint32> m_entries;
    std::vector<size_t> m_starts;
    qint64 m_replayedFrom = -1;
    std::vector<qint32> m_replayed;
    std::vector<size_t> m_replayedStarts;
};

// Not one line in common: every line goes, which is the script the search would find after
// n + m passes.
std::vector<Op> AllChanged(qint64 n, qint64 m)
{
    std::vector<Op> ops;
    ops.reserve(static_cast<size_t>(n + m));
    for (qint64 i = 0; i < n; ++i)
        ops.push_back(Op { OpType::Delete, static_cast<qint32>(i), -1 });
    for (qint64 j = 0; j < m; ++j)
        ops.push_back(Op { OpType::Insert, -1, static_cast<qint32>(j) });
    return ops;
}

// Myers' greedy search, then the backtrack from the end through the recorded states.
// Nothing when it would take more steps than the budget.
std::optional<std::vector<Op>> MyersOps(
    const std::vector<qint32>& a, const std::vector<qint32>& b, qint64 budget, CancellationToken token)
{
    const qint64 n = static_cast<qint64>(a.size());
    const qint64 m = static_cast<qint64>(b.size());
    // Most searches end within a few steps per line; one that goes on is asked once whether
    // it could end within its budget at all. D edits take D + 1 passes, and pass d visits
    // d + 1 diagonals.
    const qint64 askAfter = 4 * (n + m) + 1024;
    bool asked = false;
    // Pass d comes after d(d+1)/2 steps at least: the budget bounds the passes too.
    const qint64 passes = std::min(n + m, static_cast<qint64>(std::sqrt(2.0 * static_cast<double>(budget))) + 1);
    Frontier frontier(a, b, passes);
    History history(frontier, budget, passes);
    qint64 lastPass = -1;
    for (qint64 d = 0; d <= passes; ++d) {
        ThrowIfCancellationRequested(token);
        history.Record(d);
        if (frontier.Run(d)) {
            lastPass = d;
            break;
        }
        if (!asked && (frontier.Steps() > askAfter || frontier.Steps() > budget)) {
            asked = true;
            const qint64 fewest = FewestEdits(a, b);
            if (fewest == n + m)
                return AllChanged(n, m);
            if ((fewest + 1) * (fewest + 2) / 2 > budget)
                return std::nullopt;
        }
        if (frontier.Steps() > budget)
            return std::nullopt;
    }
    if (lastPass < 0)
        return std::nullopt;

    std::vector<Op> ops;
    ops.reserve(static_cast<size_t>(std::max(n, m) + lastPass));
    qint64 x = n;
    qint64 y = m;
    for (qint64 d = lastPass; d >= 0; --d) {
        if (d % History::Interval == 0)
            ThrowIfCancellationRequested(token);
        const qint32* past = history.StateOf(d);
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
    if (left.Count == 0 || right.Count == 0)
        return std::nullopt;
    ThrowIfCancellationRequested(token);
    std::vector<qint32> a;
    std::vector<qint32> b;
    Intern(left, right, a, b);
    ThrowIfCancellationRequested(token);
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
    return Diff(TextLines::FromList(left), TextLines::FromList(right), DefaultSearchBudget, token).Rows;
}

QList<DiffRow> FileDiffEngine::Diff(
    const QStringList& left, const QStringList& right, qint64 searchBudget, CancellationToken token)
{
    return Diff(TextLines::FromList(left), TextLines::FromList(right), searchBudget, token).Rows;
}

FileDiffEngine::LineDiff FileDiffEngine::Diff(
    const TextLines& left, const TextLines& right, qint64 searchBudget, CancellationToken token)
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
    const std::optional<std::vector<Op>> ops = MiddleOps(middleLeft, middleRight, searchBudget, token);

    LineDiff result;
    // Without a script both middles are still whole: one side empty is exact, anything
    // else was given up.
    result.Approximate = !ops && middleLeft.Count > 0 && middleRight.Count > 0;
    // Exactly as many rows as will come: growing a list of rows copies every one of them.
    QList<DiffRow>& rows = result.Rows;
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
    return result;
}

} // namespace Norvane

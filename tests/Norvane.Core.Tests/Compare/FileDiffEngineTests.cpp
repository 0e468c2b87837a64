/*
 * Checks the line differ against hand-written rows, a plain second implementation and an
 * independent count of the fewest edits. ReferenceDiff computes the rows an exact search must
 * give, and MinimalEdits confirms from a table that no shorter script exists. The longest inputs
 * skip the reference and are checked by counting row kinds, by single rows or by rebuilding both
 * sides. Other tests cover the search budget, the fallback flagged as Approximate, and
 * cancellation. Random inputs use fixed seeds, so a failure repeats on the next run.
 */
#include "Norvane.Core/Compare/FileDiffEngine.h"
#include "Norvane.Core/Compare/TextLines.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Norvane;

namespace {

// Makes each character a line of its own, so "abc" is a three-line file and "" an empty one.
QStringList Lines(const char* letters)
{
    QStringList lines;
    for (const char* c = letters; *c; ++c)
        lines.append(QString(QChar::fromLatin1(*c)));
    return lines;
}

DiffRow Eq(int l, int r, const char* text)
{
    return DiffRow { l, QString::fromUtf8(text), r, QString::fromUtf8(text), DiffKind::Equal };
}
DiffRow Ch(int l, const char* a, int r, const char* b)
{
    return DiffRow { l, QString::fromUtf8(a), r, QString::fromUtf8(b), DiffKind::Changed };
}
// The right number and text stay unset rather than 0 and "", which is how the rebuilding checks
// tell an absent side from a blank line.
DiffRow Rm(int l, const char* a)
{
    return DiffRow { l, QString::fromUtf8(a), {}, {}, DiffKind::Removed };
}
DiffRow Ad(int r, const char* b)
{
    return DiffRow { {}, {}, r, QString::fromUtf8(b), DiffKind::Added };
}

struct TableCase
{
    const char* Name;
    QStringList Left;
    QStringList Right;
    QList<DiffRow> Expected;
};

TEST(FileDiffEngine, RowsOfTheTable)
{
    const QList<TableCase> cases {
        { "both empty", {}, {}, {} },
        { "identical", Lines("ab"), Lines("ab"), { Eq(1, 1, "a"), Eq(2, 2, "b") } },
        { "one removed", Lines("a"), {}, { Rm(1, "a") } },
        { "one added", {}, Lines("a"), { Ad(1, "a") } },
        { "changed middle", Lines("abc"), Lines("axc"), { Eq(1, 1, "a"), Ch(2, "b", 2, "x"), Eq(3, 3, "c") } },
        { "no common line", Lines("ab"), Lines("c"), { Ch(1, "a", 1, "c"), Rm(2, "b") } },
        { "one deleted, two inserted", Lines("xay"), Lines("xbcy"),
            { Eq(1, 1, "x"), Ch(2, "a", 2, "b"), Ad(3, "c"), Eq(3, 4, "y") } },
        { "case and blanks differ", { "A", "b " }, { "a", "b" }, { Ch(1, "A", 1, "a"), Ch(2, "b ", 2, "b") } },
    };
    for (const TableCase& c : cases)
        EXPECT_EQ(FileDiffEngine::Diff(c.Left, c.Right), c.Expected) << c.Name;
}

TEST(FileDiffEngine, NumbersAfterACommonPrefixContinueFromIt)
{
    // The ten shared lines fill rows 0 to 9, so the differing pair must be numbered 11 on both
    // sides: numbering from the start of the differing part would give 1.
    QStringList left;
    for (int i = 0; i < 10; ++i)
        left.append(QString::number(i));
    QStringList right = left;
    left.append(QStringLiteral("old"));
    right.append(QStringLiteral("new"));
    const QList<DiffRow> rows = FileDiffEngine::Diff(left, right);
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows[10], Ch(11, "old", 11, "new"));
}

// The procedure exactly as written: a copy of V before every pass (of the diagonals
// -d-1 .. d+1, all that the backtrack of pass d reads, so that long inputs fit).
QList<DiffRow> ReferenceDiff(const QStringList& left, const QStringList& right)
{
    const qsizetype n = left.size();
    const qsizetype m = right.size();
    const qsizetype c = std::min(n, m);
    qsizetype p = 0;
    while (p < c && left[p] == right[p])
        ++p;
    qsizetype s = 0;
    // The suffix may use only what the prefix left of the shorter side, or a line would count
    // twice. For "aa" against "a" the prefix takes the one shared line, s stays 0 and the second
    // "a" becomes Removed.
    while (s < c - p && left[n - 1 - s] == right[m - 1 - s])
        ++s;
    QList<DiffRow> rows;
    auto equalRow = [&](qsizetype a, qsizetype b) {
        rows.append(DiffRow { int(a + 1), left[a], int(b + 1), left[a], DiffKind::Equal });
    };
    for (qsizetype i = 0; i < p; ++i)
        equalRow(i, i);
    const QStringList l = left.mid(p, n - s - p);
    const QStringList r = right.mid(p, m - s - p);
    const qsizetype bigN = l.size();
    const qsizetype bigM = r.size();
    std::vector<qsizetype> del;
    std::vector<qsizetype> ins;
    // Turns the edits gathered since the last equal line into rows. It has to run before each
    // equal row and once at the end; otherwise edits would be paired across a line that both sides
    // share. The gathered indexes count from the start of the trimmed middle, so p + 1 makes them
    // line numbers of the file.
    auto flush = [&] {
        const size_t k = std::min(del.size(), ins.size());
        for (size_t j = 0; j < k; ++j)
            rows.append(DiffRow { int(p + del[j] + 1), l[del[j]], int(p + ins[j] + 1), r[ins[j]], DiffKind::Changed });
        for (size_t j = k; j < del.size(); ++j)
            rows.append(DiffRow { int(p + del[j] + 1), l[del[j]], {}, {}, DiffKind::Removed });
        for (size_t j = k; j < ins.size(); ++j)
            rows.append(DiffRow { {}, {}, int(p + ins[j] + 1), r[ins[j]], DiffKind::Added });
        del.clear();
        ins.clear();
    };
    // With one middle empty there is nothing to match, and the else branch lists the whole other
    // side. Inside the branch max is at least 2, which keeps the read of v[max + 1] in pass 0
    // within the vector.
    if (bigN > 0 && bigM > 0) {
        const qsizetype max = bigN + bigM;
        // v[k + max] holds the furthest x reached on diagonal k = x - y; adding max keeps the
        // index from going negative.
        std::vector<qsizetype> v(2 * max + 1, 0);
        std::vector<std::vector<qsizetype>> trace;
        qsizetype x = 0;
        qsizetype y = 0;
        bool done = false;
        for (qsizetype d = 0; d <= max && !done; ++d) {
            // With max 3, pass 1 copies indexes 1 to 5, diagonals -2 to 2. In pass 3 the window
            // would start at -1 and end past v, so both ends are clamped.
            trace.emplace_back(v.begin() + (max - d - 1 < 0 ? 0 : max - d - 1),
                v.begin() + std::min<qsizetype>(max + d + 2, qsizetype(v.size())));
            // After d edits x - y has the parity of d, hence the step of 2. Both neighbours of k
            // therefore still hold values of pass d - 1, although the pass writes into the same
            // vector.
            for (qsizetype k = -d; k <= d; k += 2) {
                // An insertion comes from k + 1 and keeps x; a deletion comes from k - 1 and adds
                // 1. The neighbour with the larger x wins, and a tie goes to the deletion, which
                // decides between equally short scripts.
                if (k == -d || (k != d && v[k - 1 + max] < v[k + 1 + max]))
                    x = v[k + 1 + max];
                else
                    x = v[k - 1 + max] + 1;
                y = x - k;
                while (x < bigN && y < bigM && l[x] == r[y]) {
                    ++x;
                    ++y;
                }
                v[k + max] = x;
                if (x >= bigN && y >= bigM) {
                    done = true;
                    break;
                }
            }
        }
        struct RefOp
        {
            // 0 keeps a line, 1 deletes left line A, 2 inserts right line B; -1 fills the index of
            // the side not touched.
            int Type;
            qsizetype A;
            qsizetype B;
        };
        std::vector<RefOp> ops;
        // Walks back from the end, undoing one edit per pass. For "a" against "bc", pass 3 ends at
        // (1, 2); the way back gives insert c, insert b, delete a, and the reverse puts them in
        // file order.
        x = bigN;
        y = bigM;
        for (qsizetype d = qsizetype(trace.size()) - 1; d >= 0; --d) {
            const std::vector<qsizetype>& vd = trace[d];
            // Repeats the clamp of the copy, so that was(k) finds diagonal k in a window that need
            // not start at index 0 of v.
            const qsizetype first = std::max<qsizetype>(max - d - 1, 0);
            auto was = [&](qsizetype k) { return vd[k + max - first]; };
            const qsizetype k = x - y;
            qsizetype prev;
            // Must choose as the forward pass did, ties included, or the walk could leave the path
            // that the search took.
            if (k == -d)
                prev = k + 1;
            else if (k == d)
                prev = k - 1;
            else
                prev = was(k - 1) < was(k + 1) ? k + 1 : k - 1;
            const qsizetype prevX = was(prev);
            const qsizetype prevY = prevX - prev;
            while (x > prevX && y > prevY) {
                ops.push_back({ 0, x - 1, y - 1 });
                --x;
                --y;
            }
            // Once the equal lines are undone, an unchanged x means that the step moved only in y,
            // an insertion. Pass 0 has no edit before it.
            if (d > 0)
                ops.push_back(x == prevX ? RefOp { 2, -1, y - 1 } : RefOp { 1, x - 1, -1 });
            x = prevX;
            y = prevY;
        }
        std::reverse(ops.begin(), ops.end());
        for (const RefOp& op : ops) {
            if (op.Type == 0) {
                flush();
                equalRow(p + op.A, p + op.B);
            } else if (op.Type == 1) {
                del.push_back(op.A);
            } else {
                ins.push_back(op.B);
            }
        }
        flush();
    } else {
        for (qsizetype i = 0; i < bigN; ++i)
            del.push_back(i);
        for (qsizetype i = 0; i < bigM; ++i)
            ins.push_back(i);
        flush();
    }
    // Each side needs its own offset, as the lengths may differ: the y of "xay" and "xbcy" is at
    // index 2 on the left and 3 on the right.
    for (qsizetype i = 0; i < s; ++i)
        equalRow(n - s + i, m - s + i);
    return rows;
}

// Draws 0 to maxCount lines from only three letters, so that repeated lines, and with them ties
// between equally short scripts, are common.
QStringList RandomLines(QRandomGenerator& random, int maxCount)
{
    QStringList lines;
    const int count = int(random.bounded(maxCount + 1));
    for (int i = 0; i < count; ++i)
        lines.append(QString(QChar(u'a' + random.bounded(3))));
    return lines;
}

// A Changed row counts as 2, a deletion plus an insertion, to be comparable with MinimalEdits,
// which knows no changes.
int EditCount(const QList<DiffRow>& rows)
{
    int edits = 0;
    for (const DiffRow& row : rows)
        edits += row.Kind == DiffKind::Changed ? 2 : row.Kind == DiffKind::Equal ? 0 : 1;
    return edits;
}

// Fewest deleted plus inserted lines, by the textbook table (n + m - 2·LCS).
int MinimalEdits(const QStringList& a, const QStringList& b)
{
    // lcs[i][j] is the longest common subsequence of a from i on and b from j on, filled from the
    // end because each cell needs later ones; the extra zero row and column stand for an empty
    // rest. For "abc" and "axc" it is 2, giving 3 + 3 - 4 = 2 edits.
    std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (qsizetype i = a.size() - 1; i >= 0; --i)
        for (qsizetype j = b.size() - 1; j >= 0; --j)
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    return int(a.size() + b.size()) - 2 * lcs[0][0];
}

TEST(FileDiffEngine, EqualsTheLiteralProcedureAndIsMinimalOnRandomInputs)
{
    QRandomGenerator random(20261217);
    for (int round = 0; round < 3000; ++round) {
        const QStringList left = RandomLines(random, 12);
        const QStringList right = RandomLines(random, 12);
        const QList<DiffRow> rows = FileDiffEngine::Diff(left, right);
        ASSERT_EQ(rows, ReferenceDiff(left, right))
            << left.join("").toStdString() << " / " << right.join("").toStdString();
        // The rows rebuild both sides, in order.
        QStringList rebuiltLeft;
        QStringList rebuiltRight;
        for (const DiffRow& row : rows) {
            if (row.LeftText) {
                EXPECT_EQ(*row.LeftLine, rebuiltLeft.size() + 1);
                rebuiltLeft.append(*row.LeftText);
            }
            if (row.RightText) {
                EXPECT_EQ(*row.RightLine, rebuiltRight.size() + 1);
                rebuiltRight.append(*row.RightText);
            }
        }
        ASSERT_EQ(rebuiltLeft, left);
        ASSERT_EQ(rebuiltRight, right);
        // A mistake shared by the engine and ReferenceDiff would pass the comparison above, so the
        // number of edits is checked by a different method.
        ASSERT_EQ(EditCount(rows), MinimalEdits(left, right));
    }
}

// The lines of one result all differ, and the prefixes used in these tests share no line, so it is
// known exactly which lines can match.
QStringList Numbered(const QString& prefix, int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(prefix + QString::number(i));
    return lines;
}

struct Edited
{
    QStringList Right;
    int Changed = 0;
    int Added = 0;
    int Removed = 0;
};

// `edits` edits spread over the whole of `left` (the first near its start, the last near its
// end), a few lines apart so that each stays one row: changed, inserted and deleted lines in
// turn.
Edited Scatter(const QStringList& left, int edits, quint32 seed)
{
    QRandomGenerator random(seed);
    // The slot must be at least 4 lines, or bounded gets no positive range. Each edit lies 1 to
    // slot - 3 lines into its slot, leaving at least three untouched lines before the next; with
    // 9,600 lines and 2,400 edits, at is 4e + 1.
    const int slot = int(left.size()) / edits;
    Edited edited { left };
    // Runs from the last edit to the first, because an insertion or removal shifts the lines after
    // it but not the positions still to come.
    for (int e = edits - 1; e >= 0; --e) {
        const int at = e * slot + 1 + int(random.bounded(slot - 3));
        switch (e % 3) {
        case 0:
            edited.Right[at] = QStringLiteral("changed ") + edited.Right[at];
            ++edited.Changed;
            break;
        case 1:
            edited.Right.insert(at, QStringLiteral("inserted %1").arg(e));
            ++edited.Added;
            break;
        default:
            edited.Right.removeAt(at);
            ++edited.Removed;
            break;
        }
    }
    return edited;
}

struct Counts
{
    int Changed = 0;
    int Added = 0;
    int Removed = 0;
    bool operator==(const Counts&) const = default;
};

Counts CountsOf(const QList<DiffRow>& rows)
{
    Counts counts;
    for (const DiffRow& row : rows) {
        counts.Changed += row.Kind == DiffKind::Changed;
        counts.Added += row.Kind == DiffKind::Added;
        counts.Removed += row.Kind == DiffKind::Removed;
    }
    return counts;
}

// Whether the rows hold every line of both sides once, in order, with its own number.
bool RebuildsBothSides(const QList<DiffRow>& rows, const QStringList& left, const QStringList& right)
{
    qsizetype l = 0;
    qsizetype r = 0;
    for (const DiffRow& row : rows) {
        // left[l++] moves l on before the last test, turning the index from 0 into the number from
        // 1 that the row must carry. The order of the || operands also stops the read past the
        // end.
        if (row.LeftText && (l >= left.size() || *row.LeftText != left[l++] || *row.LeftLine != l))
            return false;
        if (row.RightText && (r >= right.size() || *row.RightText != right[r++] || *row.RightLine != r))
            return false;
    }
    return l == left.size() && r == right.size();
}

TEST(FileDiffEngine, ScatteredEditsOverLongInputsGiveTheFewestChanges)
{
    // Edits near both ends leave middles of nearly the whole length (together more than
    // 100,000 lines in the first case): searched all the same, thousands of edits too.
    struct Case
    {
        int Lines;
        int Edits;
    };
    for (const Case& c : { Case { 60'000, 300 }, Case { 9'600, 2'400 } }) {
        const QStringList left = Numbered(QStringLiteral("line "), c.Lines);
        const Edited edited = Scatter(left, c.Edits, quint32(c.Edits));
        const FileDiffEngine::LineDiff diff = FileDiffEngine::Diff(
            TextLines::FromList(left), TextLines::FromList(edited.Right), FileDiffEngine::DefaultSearchBudget, {});
        EXPECT_FALSE(diff.Approximate) << c.Edits;
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ(CountsOf(diff.Rows), (Counts { edited.Changed, edited.Added, edited.Removed })) << c.Edits;
        EXPECT_TRUE(RebuildsBothSides(diff.Rows, left, edited.Right)) << c.Edits;
    }
}

TEST(FileDiffEngine, SearchesThatKeepOnlyPartOfTheirHistoryGiveTheSameRows)
{
    // Hundreds of edits under a budget whose history holds only some of their passes: the
    // backtrack runs the passes of several intervals again, and must take the same path.
    QRandomGenerator random(31);
    for (int round = 0; round < 6; ++round) {
        QStringList left;
        QStringList right;
        for (int i = 0; i < 700; ++i) {
            left.append(QString(QChar(u'a' + random.bounded(4))));
            right.append(QString(QChar(u'a' + random.bounded(4))));
        }
        const FileDiffEngine::LineDiff diff
            = FileDiffEngine::Diff(TextLines::FromList(left), TextLines::FromList(right), 2'000'000, {});
        ASSERT_FALSE(diff.Approximate) << round;
        ASSERT_EQ(diff.Rows, ReferenceDiff(left, right)) << round;
    }
}

TEST(FileDiffEngine, FilesWithoutACommonLineAreExactAtOnce)
{
    // 100,000 edits: far past what the search may take, but with nothing in common every
    // line goes, which is what the search would find.
    const QStringList left = Numbered(QStringLiteral("left "), 50'000);
    const QStringList right = Numbered(QStringLiteral("right "), 50'001);
    const FileDiffEngine::LineDiff diff = FileDiffEngine::Diff(
        TextLines::FromList(left), TextLines::FromList(right), FileDiffEngine::DefaultSearchBudget, {});
    EXPECT_FALSE(diff.Approximate);
    ASSERT_EQ(diff.Rows.size(), 50'001);
    EXPECT_EQ(CountsOf(diff.Rows), (Counts { 50'000, 1, 0 }));
    EXPECT_EQ(diff.Rows[49'999], (DiffRow { 50'000, left[49'999], 50'000, right[49'999], DiffKind::Changed }));
}

TEST(FileDiffEngine, PathologicalPairsFallBackToPairingAndSaySo)
{
    // One line in common among 60,000: no script has fewer than 59,998 edits, which the
    // budget could not search. The middle is paired by position: min(N, M) Changed rows,
    // then the surplus.
    QStringList left = Numbered(QStringLiteral("left "), 30'000);
    QStringList right = Numbered(QStringLiteral("right "), 29'999);
    left[10] = QStringLiteral("common");
    right[20'000] = QStringLiteral("common");
    const FileDiffEngine::LineDiff paired = FileDiffEngine::Diff(
        TextLines::FromList(left), TextLines::FromList(right), FileDiffEngine::DefaultSearchBudget, {});
    EXPECT_TRUE(paired.Approximate);
    ASSERT_EQ(paired.Rows.size(), 30'000);
    // "common" is paired with "right 10" although the right side has "common" further down: the
    // fallback goes by position alone.
    EXPECT_EQ(paired.Rows[10], (DiffRow { 11, left[10], 11, right[10], DiffKind::Changed }));
    EXPECT_EQ(paired.Rows[29'999], (DiffRow { 30'000, left[29'999], {}, {}, DiffKind::Removed }));
    EXPECT_TRUE(RebuildsBothSides(paired.Rows, left, right));

    // Many lines in common but in no order: the search itself runs out of its budget.
    QRandomGenerator random(5);
    QStringList a;
    QStringList b;
    for (int i = 0; i < 2'000; ++i) {
        a.append(QString(QChar(u'a' + random.bounded(4))));
        b.append(QString(QChar(u'a' + random.bounded(4))));
    }
    // The same two lists are compared under a small budget and then the default one, so the budget
    // alone decides the outcome.
    const FileDiffEngine::LineDiff givenUp
        = FileDiffEngine::Diff(TextLines::FromList(a), TextLines::FromList(b), 100'000, {});
    EXPECT_TRUE(givenUp.Approximate);
    EXPECT_TRUE(RebuildsBothSides(givenUp.Rows, a, b));
    const FileDiffEngine::LineDiff searched
        = FileDiffEngine::Diff(TextLines::FromList(a), TextLines::FromList(b), FileDiffEngine::DefaultSearchBudget, {});
    EXPECT_FALSE(searched.Approximate);
    EXPECT_EQ(searched.Rows, ReferenceDiff(a, b));

    // A small budget gives the same fallback early; a large enough one the real search.
    const QStringList x = Lines("abcabba");
    const QStringList y = Lines("cbabac");
    // Both ends differ, a against c, so nothing is trimmed: 7 lines against 6 give six Changed
    // rows and one Removed.
    EXPECT_EQ(FileDiffEngine::Diff(x, y, 10, {}).size(), 7);
    EXPECT_EQ(FileDiffEngine::Diff(x, y, 1000, {}), ReferenceDiff(x, y));
}

TEST(FileDiffEngine, ACancelledSearchThrows)
{
    // The stop is requested before the call, so the test does not depend on timing.
    CancellationSource source;
    source.request_stop();
    EXPECT_THROW(FileDiffEngine::Diff(Lines("abc"), Lines("axc"), source.get_token()), OperationCanceledError);
}

} // namespace

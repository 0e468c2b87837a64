#include "Norvane.Core/Compare/FileDiffEngine.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Norvane;

namespace {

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

// The procedure exactly as written: a full copy of V before every pass.
QList<DiffRow> ReferenceDiff(const QStringList& left, const QStringList& right)
{
    const qsizetype n = left.size();
    const qsizetype m = right.size();
    const qsizetype c = std::min(n, m);
    qsizetype p = 0;
    while (p < c && left[p] == right[p])
        ++p;
    qsizetype s = 0;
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
    if (bigN > 0 && bigM > 0) {
        const qsizetype max = bigN + bigM;
        std::vector<qsizetype> v(2 * max + 1, 0);
        std::vector<std::vector<qsizetype>> trace;
        qsizetype x = 0;
        qsizetype y = 0;
        bool done = false;
        for (qsizetype d = 0; d <= max && !done; ++d) {
            trace.push_back(v);
            for (qsizetype k = -d; k <= d; k += 2) {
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
            int Type;
            qsizetype A;
            qsizetype B;
        };
        std::vector<RefOp> ops;
        x = bigN;
        y = bigM;
        for (qsizetype d = qsizetype(trace.size()) - 1; d >= 0; --d) {
            const std::vector<qsizetype>& vd = trace[d];
            const qsizetype k = x - y;
            qsizetype prev;
            if (k == -d)
                prev = k + 1;
            else if (k == d)
                prev = k - 1;
            else
                prev = vd[k - 1 + max] < vd[k + 1 + max] ? k + 1 : k - 1;
            const qsizetype prevX = vd[prev + max];
            const qsizetype prevY = prevX - prev;
            while (x > prevX && y > prevY) {
                ops.push_back({ 0, x - 1, y - 1 });
                --x;
                --y;
            }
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
    for (qsizetype i = 0; i < s; ++i)
        equalRow(n - s + i, m - s + i);
    return rows;
}

QStringList RandomLines(QRandomGenerator& random, int maxCount)
{
    QStringList lines;
    const int count = int(random.bounded(maxCount + 1));
    for (int i = 0; i < count; ++i)
        lines.append(QString(QChar(u'a' + random.bounded(3))));
    return lines;
}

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
        ASSERT_EQ(EditCount(rows), MinimalEdits(left, right));
    }
}

QStringList Numbered(const QString& prefix, int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(prefix + QString::number(i));
    return lines;
}

TEST(FileDiffEngine, MiddlesOverTheSearchLimitArePairedWholesale)
{
    // Equal lines between a changed first and a changed last line, so nothing is stripped:
    // a middle of 100,000 lines together is searched (the equal lines pair up), one more
    // line is paired wholesale (min(N, M) Changed rows, then the surplus).
    QStringList left = Numbered(QStringLiteral("same "), 50'000);
    QStringList right = left;
    left.first() = QStringLiteral("left first");
    right.first() = QStringLiteral("right first");
    left.last() = QStringLiteral("left last");
    right.last() = QStringLiteral("right last");
    const QList<DiffRow> searched = FileDiffEngine::Diff(left, right);
    ASSERT_EQ(searched.size(), 50'000);
    EXPECT_EQ(searched[1], (DiffRow { 2, left[1], 2, left[1], DiffKind::Equal }));

    left.append(QStringLiteral("extra"));
    const QList<DiffRow> paired = FileDiffEngine::Diff(left, right);
    ASSERT_EQ(paired.size(), 50'001);
    EXPECT_EQ(paired[1].Kind, DiffKind::Changed);
    EXPECT_EQ(paired[49'999], (DiffRow { 50'000, left[49'999], 50'000, right[49'999], DiffKind::Changed }));
    EXPECT_EQ(paired[50'000], (DiffRow { 50'001, QStringLiteral("extra"), {}, {}, DiffKind::Removed }));
}

TEST(FileDiffEngine, VeryDifferentFilesStayWithinTheHistoryBudget)
{
    // Two 50,000-line files without a common line need 100,000 passes; the history would
    // be billions of entries, so the engine pairs wholesale once the budget is reached.
    const QStringList left = Numbered(QStringLiteral("left "), 50'000);
    const QStringList right = Numbered(QStringLiteral("right "), 50'000);
    const QList<DiffRow> rows = FileDiffEngine::Diff(left, right);
    ASSERT_EQ(rows.size(), 50'000);
    EXPECT_TRUE(
        std::all_of(rows.begin(), rows.end(), [](const DiffRow& row) { return row.Kind == DiffKind::Changed; }));

    // A small budget gives the same fallback early; a large enough one the real search.
    const QStringList a = Lines("abcabba");
    const QStringList b = Lines("cbabac");
    EXPECT_EQ(FileDiffEngine::Diff(a, b, 10, {}).size(), 7);
    EXPECT_EQ(FileDiffEngine::Diff(a, b, 1000, {}), ReferenceDiff(a, b));
}

TEST(FileDiffEngine, ACancelledSearchThrows)
{
    CancellationSource source;
    source.request_stop();
    EXPECT_THROW(FileDiffEngine::Diff(Lines("abc"), Lines("axc"), source.get_token()), OperationCanceledError);
}

} // namespace

/*
 * Checks which names DirectoryComparer marks on each side of two listings. Items pair by name
 * under the comparer passed in; a file that is alone or newer is marked on its own side, and files
 * with equal times but different sizes are marked on both. Times count as equal up to two seconds
 * apart, and an approximate time widens that margin. Folders are not marked.
 */
#include "Norvane.Core/Compare/DirectoryComparer.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

const DateTimeOffset T0 = DateTimeOffset::FromUtcTicks(638'000'000'000'000'000);

CompareItem File(const char* name, qint64 size, qint64 ticksLater = 0)
{
    return CompareItem { QString::fromUtf8(name), size, T0.AddTicks(ticksLater), false };
}
CompareItem Folder(const char* name)
{
    return CompareItem { QString::fromUtf8(name), 0, T0, true };
}

// Gives the set a fixed order to compare against. The sort is case-sensitive, so "B" comes before
// "b", as in the expected lists.
QStringList Sorted(const NameSet& set)
{
    QStringList names(set.begin(), set.end());
    names.sort();
    return names;
}

constexpr qint64 Second = DateTimeOffset::TicksPerSecond;

// Holds the expected marks for each comparer; in both arrays index 0 is the left side and 1 the
// right.
struct MarkCase
{
    const char* Name;
    QList<CompareItem> Left;
    QList<CompareItem> Right;
    QStringList Ordinal[2];
    QStringList IgnoreCase[2];
};

TEST(DirectoryComparer, MarksWithBothComparers)
{
    // Time is weighed before size: 3 s newer marks only the left, although it is smaller. With
    // case ignored, the left a pairs with the exact a of the right twins and A stays unmarked;
    // without a partner, B and b share one place in the set, under the first spelling.
    const QList<MarkCase> cases {
        { "empty", {}, {}, { {}, {} }, { {}, {} } },
        { "one-sided files", { File("l", 1) }, { File("r", 1) }, { { "l" }, { "r" } }, { { "l" }, { "r" } } },
        { "left 3 s newer and smaller", { File("f", 1, 3 * Second) }, { File("f", 9) }, { { "f" }, {} },
            { { "f" }, {} } },
        { "right newer", { File("f", 1) }, { File("f", 1, 3 * Second) }, { {}, { "f" } }, { {}, { "f" } } },
        { "exactly 2 s, equal sizes", { File("f", 1, 2 * Second) }, { File("f", 1) }, { {}, {} }, { {}, {} } },
        { "exactly 2 s, sizes differ", { File("f", 1, 2 * Second) }, { File("f", 2) }, { { "f" }, { "f" } },
            { { "f" }, { "f" } } },
        { "file against folder", { File("x", 1) }, { Folder("x") }, { { "x" }, {} }, { { "x" }, {} } },
        { "folders alone", { Folder("a") }, { Folder("b") }, { {}, {} }, { {}, {} } },
        { "spellings", { File("readme.TXT", 1, 5 * Second) }, { File("README.txt", 1) },
            { { "readme.TXT" }, { "README.txt" } }, { { "readme.TXT" }, {} } },
        { "right twins paired", { File("a", 5) }, { File("A", 1), File("a", 5) }, { {}, { "A" } }, { {}, {} } },
        { "right twins alone", {}, { File("B", 1), File("b", 2) }, { {}, { "B", "b" } }, { {}, { "B" } } },
    };
    for (const MarkCase& c : cases) {
        const DirectoryComparison ordinal = DirectoryComparer::Compare(c.Left, c.Right, NameComparer::Ordinal());
        EXPECT_EQ(Sorted(ordinal.MarkLeft), c.Ordinal[0]) << c.Name;
        EXPECT_EQ(Sorted(ordinal.MarkRight), c.Ordinal[1]) << c.Name;
        const DirectoryComparison folded
            = DirectoryComparer::Compare(c.Left, c.Right, NameComparer::OrdinalIgnoreCase());
        EXPECT_EQ(Sorted(folded.MarkLeft), c.IgnoreCase[0]) << c.Name;
        EXPECT_EQ(Sorted(folded.MarkRight), c.IgnoreCase[1]) << c.Name;
    }
}

TEST(DirectoryComparer, LookupsFollowTheComparer)
{
    // The set looks names up by the comparer it was built with, so readme.txt finds the stored
    // README.txt.
    const DirectoryComparison result = DirectoryComparer::Compare(
        { File("readme.TXT", 1) }, { File("README.txt", 1, 9 * Second) }, NameComparer::OrdinalIgnoreCase());
    EXPECT_TRUE(result.MarkRight.contains(QStringLiteral("readme.txt")));
    EXPECT_TRUE(result.MarkLeft.empty());
}

TEST(DirectoryComparer, TimesCompareAsInstants)
{
    const DateTimeOffset utc = T0;
    // The same UTC ticks with another offset are the same instant, so the result must be 0.
    const DateTimeOffset shifted(T0.UtcTicks(), 120);
    EXPECT_EQ(DirectoryComparer::CompareTimes(utc, shifted), 0);
    // One tick over two seconds is enough to give a direction; at exactly two the times are equal.
    EXPECT_EQ(DirectoryComparer::CompareTimes(T0.AddTicks(2 * Second + 1), T0), 1);
    EXPECT_EQ(DirectoryComparer::CompareTimes(T0, T0.AddTicks(2 * Second + 1)), -1);
    EXPECT_EQ(DirectoryComparer::CompareTimes(T0, T0.AddTicks(2 * Second)), 0);
}

TEST(DirectoryComparer, AnApproximateTimeNeverMarksTheOlderSideAsNewer)
{
    // A server that lists to the minute in its own zone: an hour's gap says nothing.
    CompareItem listed = File("log.txt", 10);
    listed.ModifiedIsApproximate = true;
    const NameComparer ordinal = NameComparer::Ordinal();
    // One approximate side is enough to leave a gap of 3,600 s undecided, and with equal sizes
    // nothing is marked.
    const DirectoryComparison sameSize
        = DirectoryComparer::Compare({ listed }, { File("log.txt", 10, 3600 * Second) }, ordinal);
    EXPECT_TRUE(sameSize.MarkLeft.empty());
    EXPECT_TRUE(sameSize.MarkRight.empty());
    // Sizes that differ mark both, as for equal times.
    const DirectoryComparison otherSize
        = DirectoryComparer::Compare({ listed }, { File("log.txt", 11, 3600 * Second) }, ordinal);
    EXPECT_TRUE(otherSize.MarkLeft.contains(QStringLiteral("log.txt")));
    EXPECT_TRUE(otherSize.MarkRight.contains(QStringLiteral("log.txt")));
    // Days apart, the order is plain.
    const DirectoryComparison daysApart
        = DirectoryComparer::Compare({ listed }, { File("log.txt", 10, 3 * 24 * 3600 * Second) }, ordinal);
    EXPECT_TRUE(daysApart.MarkLeft.empty());
    EXPECT_TRUE(daysApart.MarkRight.contains(QStringLiteral("log.txt")));
}

} // namespace

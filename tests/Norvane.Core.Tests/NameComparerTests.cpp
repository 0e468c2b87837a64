/*
 * Checks the two name comparers against one table of string pairs, in both directions, and ties
 * Compare, Equals and Hash together so that they can't drift apart. Further tests cover characters
 * outside the basic plane and the comparer a default constructor gives.
 */
#include "Norvane.Core/NameComparer.h"

#include <gtest/gtest.h>

namespace Norvane {

TEST(NameComparerTests, OrdinalAndIgnoreCaseDisagreeOnlyOnLetterCase)
{
    const NameComparer ordinal = NameComparer::Ordinal();
    const NameComparer ignoreCase = NameComparer::OrdinalIgnoreCase();
    // Holds the results of Compare(A, B) as exactly -1, 0 or 1. Ordinal goes by code units: "a" is
    // 97 and "B" is 66, giving 1, while upper-cased "A" comes before "B", giving -1.
    struct Case
    {
        QString A;
        QString B;
        int Ordinal;
        int IgnoreCase;
    };
    const std::vector<Case> table {
        { "a", "a", 0, 0 },
        { "a", "A", 1, 0 },
        { "readme.TXT", "README.txt", 1, 0 },
        { "a", "B", 1, -1 },
        { "B", "a", -1, 1 },
        { "ab", "a", 1, 1 },
        { "A", "ab", -1, -1 },
        { "", "", 0, 0 },
        { "", "a", -1, -1 },
        { QStringLiteral("é"), QStringLiteral("É"), 1, 0 },
        { QStringLiteral("ÿ"), QStringLiteral("Ÿ"), -1, 0 },
        // Simple per-code-unit upper-casing: ß has no single upper-case letter, so it never
        // equals "SS" or "ss", and it keeps its place after ASCII.
        { QStringLiteral("straße"), QStringLiteral("STRASSE"), 1, 1 },
        { QStringLiteral("ß"), QStringLiteral("ss"), 1, 1 },
        // Ligatures are not folded either.
        { QStringLiteral("ﬁ"), QStringLiteral("fi"), 1, 1 },
    };
    for (const auto& c : table) {
        SCOPED_TRACE((c.A + " vs " + c.B).toStdString());
        EXPECT_EQ(ordinal.Compare(c.A, c.B), c.Ordinal);
        // Swapping the arguments must flip the sign, or sorting would have no consistent order.
        EXPECT_EQ(ordinal.Compare(c.B, c.A), -c.Ordinal);
        EXPECT_EQ(ordinal.Equals(c.A, c.B), c.Ordinal == 0);
        EXPECT_EQ(ignoreCase.Compare(c.A, c.B), c.IgnoreCase);
        EXPECT_EQ(ignoreCase.Compare(c.B, c.A), -c.IgnoreCase);
        EXPECT_EQ(ignoreCase.Equals(c.A, c.B), c.IgnoreCase == 0);
        // Equal names must share a hash for the same second argument. Unequal ones may collide, so
        // nothing is asked of them.
        if (c.IgnoreCase == 0) {
            EXPECT_EQ(ignoreCase.Hash(c.A, 7), ignoreCase.Hash(c.B, 7));
        }
        if (c.Ordinal == 0) {
            EXPECT_EQ(ordinal.Hash(c.A, 7), ordinal.Hash(c.B, 7));
        }
    }
}

TEST(NameComparerTests, IgnoreCaseLeavesSurrogatesAlone)
{
    // Deseret capital and small letter: a pair each, compared code unit by code unit.
    const QString upper = QString::fromUcs4(U"\U00010400");
    const QString lower = QString::fromUcs4(U"\U00010428");
    // The pairs are D801 DC00 and D801 DC28. Neither half has an upper-case form of its own, so
    // the second halves stay different.
    EXPECT_FALSE(EqualsOrdinalIgnoreCase(upper, lower));
    EXPECT_TRUE(EqualsOrdinalIgnoreCase(upper + "x", upper + "X"));
    EXPECT_EQ(HashOrdinalIgnoreCase(upper + "x"), HashOrdinalIgnoreCase(upper + "X"));
}

TEST(NameComparerTests, DefaultIsOrdinal)
{
    EXPECT_EQ(NameComparer(), NameComparer::Ordinal());
    EXPECT_NE(NameComparer::Ordinal(), NameComparer::OrdinalIgnoreCase());
    EXPECT_EQ(NameComparer::OrdinalIgnoreCase().GetKind(), NameComparer::Kind::OrdinalIgnoreCase);
}

} // namespace Norvane

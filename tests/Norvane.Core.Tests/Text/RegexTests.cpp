/*
 * Checks Regex on both subject forms it accepts, UTF-16 strings and UTF-8 bytes. Each test
 * compiles a pattern once and then queries the constant result for matches, offsets or
 * replacements. Bad patterns must surface at compile time as ArgumentError, and runaway searches
 * at match time as RegexMatchLimitError. The last test shares one compiled value between threads
 * without a lock.
 */
#include "Norvane.Core/Text/Regex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Norvane;

namespace {

struct MatchCase
{
    const char* pattern;
    RegexOptions options;
    const char* subject; // UTF-8
    bool matches;
};

class RegexMatchTable : public ::testing::TestWithParam<MatchCase>
{
};

// Both widths must give the same answer on valid text.
TEST_P(RegexMatchTable, BothWidthsAgree)
{
    const MatchCase& c = GetParam();
    const Regex re = Regex::Compile(QString::fromUtf8(c.pattern), c.options);
    EXPECT_EQ(re.IsMatch(QString::fromUtf8(c.subject)), c.matches);
    EXPECT_EQ(re.IsMatchUtf8(QByteArrayView(c.subject)), c.matches);
}

// Matching ignores case unless MatchCase is given, as the first two rows show. Simple folding maps
// one character to one character, so "ß" cannot equal "SS".
INSTANTIATE_TEST_SUITE_P(Cases, RegexMatchTable,
    ::testing::Values(MatchCase { "error", RegexOptions::None, "An ERROR here", true },
        MatchCase { "error", RegexOptions::MatchCase, "An ERROR here", false },
        MatchCase { "café", RegexOptions::None, "CAFÉ au lait", true },
        MatchCase { "straße", RegexOptions::None, "STRASSE", false }, // simple folding only
        MatchCase { "\\bfoo\\b", RegexOptions::None, "a foo b", true },
        MatchCase { "\\bfoo\\b", RegexOptions::None, "afoob", false },
        MatchCase { "\\w+é", RegexOptions::MatchCase, "xé", true }, // \w knows Unicode
        MatchCase { "^$", RegexOptions::None, "", true }, MatchCase { "(?:a|b)c", RegexOptions::None, "xbc", true }));

TEST(Regex, InvalidUtf8NeverMatchesAndNeverFails)
{
    const Regex re = Regex::Compile(QStringLiteral("b.c"));
    EXPECT_FALSE(re.IsMatchUtf8(QByteArrayView("a\xff\xfe")));
    // A bad byte does not end the search: the match after it is still found. The literal is split
    // because "\xffb" would take the 'b' as another hex digit.
    EXPECT_TRUE(re.IsMatchUtf8(QByteArrayView("\xff"
                                              "b-c")));
}

TEST(Regex, CompileErrorIsAnArgumentErrorWithTheEngineMessage)
{
    try {
        Regex::Compile(QStringLiteral("a(b"), RegexOptions::None, QStringLiteral("content"));
        // Reached only when Compile does not throw. The third argument of Compile is the name that
        // the error must report in ParamName.
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), QStringLiteral("content"));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("missing closing parenthesis"))) << e.what();
    }
}

TEST(Regex, CatastrophicPatternFailsFastWithTheLimitError)
{
    // Forty letters can be split among the nested repeats in 2^39 ways, and the final '!' defeats
    // '$' for each of them, so the search has to hit the limit.
    const Regex re = Regex::Compile(QStringLiteral("(a+)+$"));
    const QString subject = QString(40, QLatin1Char('a')) + QLatin1Char('!');
    EXPECT_THROW(re.IsMatch(subject), RegexMatchLimitError);
    EXPECT_THROW(re.IsMatchUtf8(subject.toUtf8()), RegexMatchLimitError);
    // The limit error is the match timeout of the design.
    EXPECT_THROW(re.IsMatch(subject), TimeoutError);
}

TEST(Regex, MatchGivesOffsetsInCodeUnitsOfTheSubject)
{
    const Regex re = Regex::Compile(QStringLiteral("b+"));
    // "é" is one UTF-16 unit but two UTF-8 bytes, so the same "bb" starts at 2 in one form and at
    // 3 in the other.
    EXPECT_EQ(re.Match(QStringLiteral("éabbc")), (RegexMatch { 2, 2 }));
    EXPECT_EQ(re.MatchUtf8(QByteArrayView("éabbc")), (RegexMatch { 3, 2 }));
    // A search from offset 4 still reports its result from the start of the subject: the last 'b'
    // is at 6, not 2. A start beyond the end gives no match instead of an error.
    EXPECT_EQ(re.Match(QStringLiteral("éabbc b"), 4), (RegexMatch { 6, 1 }));
    EXPECT_FALSE(re.Match(QStringLiteral("abc"), 10));
}

TEST(Regex, EscapeMakesEveryCharacterLiteral)
{
    // The text holds its own \E and \Q, so escaping by merely wrapping it in \Q...\E would end too
    // early.
    const QString text = QStringLiteral("a.b*(c)[d]\\e$^|?+{1} \\E\\Q#é");
    const Regex re = Regex::Compile(Regex::Escape(text), RegexOptions::MatchCase);
    EXPECT_TRUE(re.IsMatch(QStringLiteral("x") + text + QStringLiteral("y")));
    EXPECT_FALSE(Regex::Compile(Regex::Escape(QStringLiteral("a.b"))).IsMatch(QStringLiteral("axb")));
}

TEST(Regex, ReplaceSubstitutesGroupsByNumberAndName)
{
    // The named group also has number 1, so "$2.${y}$$" turns "2024-05" into "05.2024$". Text
    // between the matches is kept.
    const Regex re = Regex::Compile(QStringLiteral("(?<y>\\d{4})-(\\d\\d)"));
    EXPECT_EQ(re.CaptureCount(), 2);
    EXPECT_EQ(re.Replace(QStringLiteral("a 2024-05 b 1999-12"), QStringLiteral("$2.${y}$$")),
        QStringLiteral("a 05.2024$ b 12.1999$"));
    // Matching 'y' leaves group 1 unset, and an unset group is replaced by nothing. A group that
    // the pattern does not have, such as $7 below, is an error.
    EXPECT_EQ(Regex::Compile(QStringLiteral("(x)|y")).Replace(QStringLiteral("y"), QStringLiteral("[$1]")),
        QStringLiteral("[]"));
    EXPECT_EQ(re.Replace(QStringLiteral("none"), QStringLiteral("$1")), QStringLiteral("none"));
    // Output longer than the first guess.
    EXPECT_EQ(
        Regex::Compile(QStringLiteral("a")).Replace(QString(100, QLatin1Char('a')), QString(10, QLatin1Char('b'))),
        QString(1000, QLatin1Char('b')));
    EXPECT_THROW(re.Replace(QStringLiteral("2024-05"), QStringLiteral("$7")), ArgumentError);
}

TEST(Regex, OneCompiledValueServesSeveralThreads)
{
    const Regex re = Regex::Compile(QStringLiteral("(\\d+)x"));
    std::vector<std::thread> threads;
    std::atomic<int> hits { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                hits += re.IsMatchUtf8(QByteArray::number(i) + "x") && re.IsMatch(QString::number(i) + u'x');
        });
    }
    // The threads use re and hits by reference, so they must end before the count is read and
    // before either goes out of scope. 4 threads with 2,000 rounds give 8,000 hits if both widths
    // match each time.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(hits.load(), 8000);
}

} // namespace

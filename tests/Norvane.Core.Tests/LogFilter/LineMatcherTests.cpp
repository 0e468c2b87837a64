#include "Norvane.Core/LogFilter/LineMatcher.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

struct MatcherCase
{
    const char* label;
    LineMatchOptions options;
    const char* line; // UTF-8
    bool matches;
    bool byBytes;
};

LineMatchOptions Opts(QStringList patterns, bool regex = false, bool matchCase = false, bool invert = false,
    bool wholeWord = false, PatternCombine combine = PatternCombine::Or)
{
    return LineMatchOptions { std::move(patterns), regex, matchCase, invert, wholeWord, combine, 0, 0 };
}

class LineMatcherTable : public ::testing::TestWithParam<MatcherCase>
{
};

// IsMatch on the decoding, ByteMatch on raw bytes where allowed and Utf8Match on raw UTF-8
// must all give the same verdict.
TEST_P(LineMatcherTable, AllJudgingPathsAgree)
{
    const MatcherCase& c = GetParam();
    const LineMatcher m = LineMatcher::Compile(c.options);
    const QByteArray bytes(c.line);
    EXPECT_EQ(m.IsMatch(QString::fromUtf8(bytes)), c.matches) << c.label;
    EXPECT_EQ(m.CanScreenByBytes(), c.byBytes) << c.label;
    if (m.CanScreenByBytes())
        EXPECT_EQ(m.ByteMatch(bytes), c.matches) << c.label;
    if (const auto verdict = m.Utf8Match(bytes))
        EXPECT_EQ(*verdict, c.matches) << c.label;
    if (m.CanFindCandidates() && c.matches)
        EXPECT_GE(m.FindCandidate(bytes, 0), 0) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, LineMatcherTable,
    ::testing::Values(MatcherCase { "only empty patterns match all", Opts({ "", "" }), "anything", true, true },
        MatcherCase { "only empty patterns inverted", Opts({ "" }, false, false, true), "anything", false, true },
        MatcherCase { "a blank is a pattern", Opts({ " " }), "a b", true, false },
        MatcherCase { "a blank is a pattern, no blank", Opts({ " " }), "ab", false, false },
        MatcherCase { "plain a.b is literal", Opts({ "a.b" }), "axb", false, false },
        MatcherCase { "plain a.b whole word", Opts({ "a.b" }, false, false, false, true), "xa.b", false, false },
        MatcherCase { "plain a.b whole word hit", Opts({ "a.b" }, false, false, false, true), "a.b x", true, false },
        MatcherCase {
            "regex whole word alternation", Opts({ "foo|bar" }, true, false, false, true), "a bar b", true, false },
        MatcherCase { "regex whole word inside", Opts({ "foo|bar" }, true, false, false, true), "abarb", false, false },
        MatcherCase {
            "case-sensitive ASCII gives bytes", Opts({ "Error", "timeout" }, false, true), "x timeout", true, true },
        MatcherCase { "café removes the byte form", Opts({ "Error", "café" }, false, true), "Error", true, false },
        MatcherCase { "café case-sensitive", Opts({ "café" }, false, true), "un café", true, false },
        MatcherCase { "ignoring case", Opts({ "error" }), "An ERROR", true, false },
        MatcherCase { "ignoring case, mixed", Opts({ "error" }), "Error!", true, false },
        MatcherCase { "ignoring case, non-ASCII line", Opts({ "error" }), "é ERROR", true, false },
        MatcherCase { "long s upper-cases to S", Opts({ "s" }), "\xC5\xBF", true, false },
        MatcherCase { "ignoring case above ASCII", Opts({ "CAFÉ" }), "un café", true, false },
        MatcherCase { "And needs all", Opts({ "a", "b" }, false, true, false, false, PatternCombine::And), "a only",
            false, true },
        MatcherCase {
            "And inverted", Opts({ "a", "b" }, false, true, true, false, PatternCombine::And), "a only", true, true },
        MatcherCase {
            "And single pattern", Opts({ "a" }, false, true, false, false, PatternCombine::And), "a", true, true },
        MatcherCase { "regex ignoring case", Opts({ "t.me?out" }, true), "TIMEOUT", true, false },
        MatcherCase { "regex unicode class", Opts({ "^\\w+$" }, true), "grüße", true, false }),
    [](const ::testing::TestParamInfo<MatcherCase>& info) { return "case" + std::to_string(info.index); });

TEST(LineMatcher, InvalidRegexIsAnArgumentError)
{
    EXPECT_THROW(LineMatcher::Compile(Opts({ "(" }, true)), ArgumentError);
    EXPECT_THROW(LineMatcher::Compile(Opts({ "a)" }, true, false, false, true)), ArgumentError);
}

TEST(LineMatcher, CatastrophicPatternFailsFast)
{
    const LineMatcher m = LineMatcher::Compile(Opts({ "(a+)+$" }, true));
    const QByteArray line = QByteArray(40, 'a') + '!';
    EXPECT_THROW(m.IsMatch(QString::fromLatin1(line)), RegexMatchLimitError);
    EXPECT_THROW((void)m.Utf8Match(line), RegexMatchLimitError);
}

TEST(LineMatcher, EffectivePatternsDropOnlyEmptyEntries)
{
    const LineMatchOptions o = Opts({ "", " ", "a", "" });
    EXPECT_EQ(o.EffectivePatterns(), (QStringList { " ", "a" }));
}

TEST(LineMatcher, CandidatesAreNeverMissed)
{
    // The candidate search may find more than the matcher, never less.
    const LineMatcher m = LineMatcher::Compile(Opts({ "sin", "kb" }));
    const QByteArray block = "aaa\nxx S\xC4\xB1N\nKB\nnone\n";
    EXPECT_EQ(m.FindCandidate(block, 0), 7);
    EXPECT_TRUE(m.IsMatch(QString::fromUtf8("xx S\xC4\xB1N")));
    EXPECT_EQ(m.FindCandidate(block, 11), 12);
    EXPECT_EQ(m.FindCandidate(block, 16), -1);
}

} // namespace

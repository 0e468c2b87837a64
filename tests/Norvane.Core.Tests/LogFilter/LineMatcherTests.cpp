/*
 * A compiled matcher can judge a line in several ways: on decoded text, on raw bytes, on raw
 * UTF-8, and by first searching a block for candidates. The tests hold these paths against each
 * other, with the decoded IsMatch as the measure. The faster paths may decline to answer or, for
 * candidates, report too much, but they must not lose a matching line. Compile comes first, and
 * bad patterns fail there.
 */
#include "Norvane.Core/LogFilter/LineMatcher.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

// One request and one line, with the verdict that holds for every path able to judge it.
struct MatcherCase
{
    const char* label;
    LineMatchOptions options;
    const char* line; // UTF-8
    bool matches;
    // Whether CanScreenByBytes must be true. In this table that holds for requests with only empty
    // patterns and for case-sensitive plain patterns in pure ASCII.
    bool byBytes;
};

// The defaults give a plain search that ignores case and needs any one pattern. The braces fill
// the fields by position, so their order here must follow the declaration of LineMatchOptions.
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
    // ByteMatch is called only when the matcher allows it, since otherwise its answer carries no
    // promise.
    if (m.CanScreenByBytes()) {
        EXPECT_EQ(m.ByteMatch(bytes), c.matches) << c.label;
    }
    // An empty result means this path gives no verdict and is not counted as a mismatch.
    if (const auto verdict = m.Utf8Match(bytes)) {
        EXPECT_EQ(*verdict, c.matches) << c.label;
    }
    // Checked for matching lines only, because a candidate in a line that does not match is
    // permitted.
    if (m.CanFindCandidates() && c.matches) {
        EXPECT_GE(m.FindCandidate(bytes, 0), 0) << c.label;
    }
}

// Inversion applies after the patterns are combined: "a only" has no b, so And fails and the
// inverted request matches. A single non-ASCII pattern takes the byte form away from the whole
// set, even when the line itself is ASCII. In "xa.b" the x touches the match, so it is no whole
// word. The bytes C5 BF are the long s, whose upper case is S. Labels contain blanks and
// punctuation, so the test names use the index instead.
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
    // The stray closing parenthesis must be refused with whole-word matching switched on too.
    EXPECT_THROW(LineMatcher::Compile(Opts({ "a)" }, true, false, false, true)), ArgumentError);
}

TEST(LineMatcher, CatastrophicPatternFailsFast)
{
    // The final exclamation mark keeps the pattern from reaching the end of the line. A run of 40
    // letters can be split into groups in 2 to the power 39 ways, so plain backtracking would not
    // finish in useful time. Hitting the limit must surface as an error, not as "no match".
    const LineMatcher m = LineMatcher::Compile(Opts({ "(a+)+$" }, true));
    const QByteArray line = QByteArray(40, 'a') + '!';
    EXPECT_THROW(m.IsMatch(QString::fromLatin1(line)), RegexMatchLimitError);
    EXPECT_THROW((void)m.Utf8Match(line), RegexMatchLimitError);
}

TEST(LineMatcher, EffectivePatternsDropOnlyEmptyEntries)
{
    // The blank stays because it is a real pattern, and the order of the remaining entries is
    // kept.
    const LineMatchOptions o = Opts({ "", " ", "a", "" });
    EXPECT_EQ(o.EffectivePatterns(), (QStringList { " ", "a" }));
}

TEST(LineMatcher, CandidatesAreNeverMissed)
{
    // The candidate search may find more than the matcher, never less.
    const LineMatcher m = LineMatcher::Compile(Opts({ "sin", "kb" }));
    // Offset 7 is the S after "xx " and 12 is the K of the next line. C4 B1 is the dotless i,
    // whose upper case is I, so that line matches "sin" when case is ignored.
    const QByteArray block = "aaa\nxx S\xC4\xB1N\nKB\nnone\n";
    EXPECT_EQ(m.FindCandidate(block, 0), 7);
    EXPECT_TRUE(m.IsMatch(QString::fromUtf8("xx S\xC4\xB1N")));
    EXPECT_EQ(m.FindCandidate(block, 11), 12);
    // Only the rest of "none" is left from here, and -1 says that no candidate follows.
    EXPECT_EQ(m.FindCandidate(block, 16), -1);
}

} // namespace

namespace {

// The fast candidate search against judging every line: random lines of letters in both
// cases, dotless i and long s, for several plain-text requests.
TEST(LineMatcher, CandidateSearchNeverSkipsAMatchingLine)
{
    // The letters outside ASCII are related to i, s and k by case mapping, which a search for
    // ASCII letters alone would overlook.
    const QStringList alphabet = { "s", "S", "i", "I", "t", "T", "\u0131", "\u017F", " ", "k", "\u212A", "e" };
    quint32 seed = 7;
    // A small generator with a fixed seed, so a failing line number can be reproduced. It steps
    // the seed modulo 2 to the power 32 and then returns bits 16 to 30, a value from 0 to 32767.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    QStringList lines;
    for (int i = 0; i < 3000; ++i) {
        QString line;
        // Lengths run from 0 to 11, so empty lines occur as well.
        const int length = int(next() % 12);
        for (int k = 0; k < length; ++k)
            line += alphabet[int(next() % alphabet.size())];
        lines.append(line);
    }
    // The final line feed ends the last line too. Without it the search for the end of that line
    // would return -1, and the walk would start over at 0.
    const QByteArray block = lines.join(QLatin1Char('\n')).toUtf8() + '\n';
    for (const bool matchCase : { false, true }) {
        for (const QStringList& patterns : { QStringList { "sit" }, QStringList { "ts", "ke" }, QStringList { "S" } }) {
            LineMatchOptions o;
            o.Patterns = patterns;
            o.MatchCase = matchCase;
            const LineMatcher m = LineMatcher::Compile(o);
            ASSERT_TRUE(m.CanFindCandidates());
            const bool screen = m.NeedsScreen(block);
            // The search runs with the setting NeedsScreen chose for this block and again with
            // screening forced on. Both must find every matching line.
            for (const bool useScreen : { screen, true }) {
                // Walk the block the way the scan does and collect the lines it would judge.
                QSet<int> judged;
                qsizetype pos = 0;
                int lineNo = 0;
                while (pos < block.size()) {
                    const qsizetype c = m.FindCandidate(block, pos, useScreen);
                    if (c < 0)
                        break;
                    lineNo += int(std::count(block.begin() + pos, block.begin() + c, '\n'));
                    // One candidate is enough for a line, so the walk goes on behind its end.
                    pos = block.indexOf('\n', c) + 1;
                    // Back to the start of the candidate's line is where the next search begins.
                    judged.insert(lineNo);
                    ++lineNo;
                }
                // Tested in one direction only: judged lines that do not match are allowed,
                // matching lines that were not judged are failures.
                for (int i = 0; i < lines.size(); ++i) {
                    if (m.IsMatch(lines[i])) {
                        EXPECT_TRUE(judged.contains(i)) << patterns.join(",").toStdString() << " line " << i;
                    }
                }
            }
        }
    }
}

} // namespace

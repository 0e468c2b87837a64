/*
 * Pins down the exact shell commands the remote log filter sends, how it reads their output, and
 * when it leaves the server and scans a stream instead. The command and parser tests are tables of
 * inputs and expected values. The filter tests go through Server, which pairs a FakeExecutor with
 * a stream opener: the executor records the commands it is given and the opener counts its calls,
 * so a test can tell from those two records which way a Filter call went. The executor is shared
 * with the source, so scripted answers must be set before Filter runs.
 */
#include "Norvane.Core/FileSystem/Remote/IRemoteCommandExecutor.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/LogFilter/RemoteExecFilterSource.h"
#include "Norvane.Core/LogFilter/RemoteGrepCommand.h"
#include "Norvane.Core/LogFilter/ShellQuoting.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

// Leaves the four match flags at the defaults of LineMatchOptions. The -i and -F in the expected
// commands below rest on those defaults meaning plain text with letter case ignored.
LineMatchOptions Opts(QStringList patterns, PatternCombine combine = PatternCombine::Or, int before = 0, int after = 0)
{
    LineMatchOptions o;
    o.Patterns = std::move(patterns);
    o.Combine = combine;
    o.ContextBefore = before;
    o.ContextAfter = after;
    return o;
}

// An expected value of nullopt means the options have no command form, which is a normal answer
// and not an error.
struct BuildCase
{
    const char* label;
    LineMatchOptions options;
    int limit;
    std::optional<QString> expected;
};

// Sets the four flags together on a copy, so an argument left out puts its flag back to false even
// if the options passed in had it set.
LineMatchOptions With(LineMatchOptions o, bool regex, bool matchCase, bool invert = false, bool wholeWord = false)
{
    o.IsRegex = regex;
    o.MatchCase = matchCase;
    o.InvertMatch = invert;
    o.WholeWord = wholeWord;
    return o;
}

class TryBuildTable : public ::testing::TestWithParam<BuildCase>
{
};

TEST_P(TryBuildTable, BuildsTheExactCommandLine)
{
    const BuildCase& c = GetParam();
    // The label is printed because a parameterized test without a name generator carries just the
    // row's index in its name.
    EXPECT_EQ(RemoteGrepCommand::TryBuild(c.options, QStringLiteral("/var/log/app.log"), c.limit), c.expected)
        << c.label;
}

// Equal context counts give -C, unequal ones -B and -A, and a zero count drops its flag. And with
// two patterns needs awk, which has no form here for context, whole words or a regex that ignores
// case. Limits of 0 and -1 both become 1000000. In the inverted awk row the pattern is a\"b;
// inside awk's string the backslash is doubled and the quote escaped, giving a\\\"b, which awk
// reads back as the pattern.
INSTANTIATE_TEST_SUITE_P(Cases, TryBuildTable,
    ::testing::Values(
        BuildCase { "example grep", Opts({ "error", "warn" }, PatternCombine::Or, 2, 2), 200000,
            "LC_ALL=C grep -n -h -i -F -C 2 -e 'error' -e 'warn' -- '/var/log/app.log' | head -n 200000" },
        BuildCase { "example awk", Opts({ "timeout", "db" }, PatternCombine::And), 200000,
            "LC_ALL=C awk -- 'index(tolower($0), \"timeout\") > 0 && index(tolower($0), \"db\") > 0 { print NR \":\" "
            "$0 "
            "}' '/var/log/app.log' | head -n 200000" },
        BuildCase { "-A only", Opts({ "x" }, PatternCombine::Or, 0, 2), 5,
            "LC_ALL=C grep -n -h -i -F -A 2 -e 'x' -- '/var/log/app.log' | head -n 5" },
        BuildCase { "-B only", Opts({ "x" }, PatternCombine::Or, 2, 0), 5,
            "LC_ALL=C grep -n -h -i -F -B 2 -e 'x' -- '/var/log/app.log' | head -n 5" },
        BuildCase { "-B and -A", Opts({ "x" }, PatternCombine::Or, 2, 4), 5,
            "LC_ALL=C grep -n -h -i -F -B 2 -A 4 -e 'x' -- '/var/log/app.log' | head -n 5" },
        BuildCase { "-C 3, all flags", With(Opts({ "x" }, PatternCombine::Or, 3, 3), true, true, true, true), 0,
            "LC_ALL=C grep -n -h -v -w -E -C 3 -e 'x' -- '/var/log/app.log' | head -n 1000000" },
        BuildCase { "one pattern with And is grep", Opts({ "x" }, PatternCombine::And), -1,
            "LC_ALL=C grep -n -h -i -F -e 'x' -- '/var/log/app.log' | head -n 1000000" },
        BuildCase { "awk regex case-sensitive inverted",
            With(Opts({ "a\\\"b", "c" }, PatternCombine::And), true, true, true), 9,
            "LC_ALL=C awk -- '!($0 ~ \"a\\\\\\\"b\" && $0 ~ \"c\") { print NR \":\" $0 }' '/var/log/app.log' | head -n "
            "9" },
        BuildCase { "awk plain case-sensitive", With(Opts({ "A", "B" }, PatternCombine::And), false, true), 9,
            "LC_ALL=C awk -- 'index($0, \"A\") > 0 && index($0, \"B\") > 0 { print NR \":\" $0 }' '/var/log/app.log' | "
            "head -n 9" },
        BuildCase { "And with context", Opts({ "a", "b" }, PatternCombine::And, 1, 1), 9, std::nullopt },
        BuildCase { "And whole word", With(Opts({ "a", "b" }, PatternCombine::And), false, false, false, true), 9,
            std::nullopt },
        BuildCase {
            "And regex ignoring case", With(Opts({ "a", "b" }, PatternCombine::And), true, false), 9, std::nullopt },
        BuildCase { "no pattern", Opts({ "", "" }), 9, std::nullopt },
        BuildCase { "a quote", Opts({ "it's" }), 9,
            "LC_ALL=C grep -n -h -i -F -e 'it'\\''s' -- '/var/log/app.log' | head -n 9" }));

TEST(RemoteGrepCommand, EmptyServerPathIsAnArgumentError)
{
    // A missing path throws instead of giving nullopt, so a caller can't mistake it for options
    // that merely have no command form.
    EXPECT_THROW(RemoteGrepCommand::TryBuild(Opts({ "x" }), QString(), 1), ArgumentError);
}

struct ParseCase
{
    QString line;
    std::optional<MatchedLine> expected;
};

TEST(RemoteGrepCommand, ParsesOutputLines)
{
    const QList<ParseCase> cases = {
        { "12:a:b", MatchedLine { 12, -1, "a:b", false } },
        { "7-x", MatchedLine { 7, -1, "x", true } },
        { "7-", MatchedLine { 7, -1, "", true } },
        { "--", std::nullopt },
        { "abc", MatchedLine { 0, -1, "abc", false } },
        { "", MatchedLine { 0, -1, "", false } },
        { "12", MatchedLine { 0, -1, "12", false } },
        { "12x:y", MatchedLine { 0, -1, "12x:y", false } },
        { "12345678901:x", MatchedLine { 0, -1, "12345678901:x", false } },
        { "2147483647:x", MatchedLine { 2147483647, -1, "x", false } },
        { ":x", MatchedLine { 0, -1, ":x", false } },
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(RemoteGrepCommand::ParseOutputLine(c.line), c.expected) << c.line.toStdString();
}

TEST(ShellQuoting, SingleQuoteEscapesQuotes)
{
    // A quote can't be escaped inside single quotes, so the text is closed, an escaped quote added
    // and the text opened again. Empty text still has to yield a pair of quotes, or the argument
    // would vanish from the command.
    EXPECT_EQ(ShellQuoting::SingleQuote("a'b"), "'a'\\''b'");
    EXPECT_EQ(ShellQuoting::SingleQuote(""), "''");
    EXPECT_EQ(ShellQuoting::SingleQuote("$(x) `y` \\"), "'$(x) `y` \\'");
}

// Answers the probe as the configured shell would and any other command with scripted lines.
class FakeExecutor final : public IRemoteCommandExecutor
{
public:
    // Two backslashes once C++ has read the literal: a shell that takes single-quoted text as it
    // stands prints both.
    QStringList probeAnswer { QStringLiteral("a\\\\b") };
    QStringList output;
    QString standardError;
    // The commands in the order they were run, the probe included.
    QStringList commands;

    bool CanExecuteCommands(const VfsPath&) const override { return true; }
    RemoteCommandResult Execute(
        const VfsPath&, const QString& command, const RemoteLineSink& onLine, CancellationToken token) override
    {
        // Recorded before the lines go out, so a run that ends in an exception is still counted.
        commands.append(command);
        const bool probe = command == RemoteExecFilterSource::ProbeCommand();
        RemoteCommandResult result;
        result.ExitStatus = 0;
        for (const QString& line : probe ? probeAnswer : output) {
            // Checked ahead of each line, so a cancel made from within onLine takes effect before
            // the next one is handed over.
            ThrowIfCancellationRequested(token);
            onLine(line);
            ++result.LineCount;
        }
        // The scripted error text belongs to the filter command; attaching it to the probe would
        // mix two different failures.
        if (!probe)
            result.StandardError = standardError;
        return result;
    }
    QFuture<RemoteCommandResult> ExecuteAsync(
        const VfsPath&, const QString&, RemoteLineSink, CancellationToken) override
    {
        // A default-built future holds no result, so Execute is the one source of lines here.
        return {};
    }
};

class MemoryStream final : public ReadStream
{
public:
    explicit MemoryStream(QByteArray d)
        : m_data(std::move(d))
    {
    }
    qint64 Read(char* buffer, qint64 maxSize) override
    {
        // At the end of the data the smaller value is 0, which tells the reader to stop and keeps
        // m_pos from passing the size.
        const qint64 n = std::min(maxSize, qint64(m_data.size()) - m_pos);
        std::memcpy(buffer, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

struct Server
{
    std::shared_ptr<FakeExecutor> executor = std::make_shared<FakeExecutor>();
    int opened = 0;
    // The opener captures this, so the Server must outlive the sources it hands out. Several
    // sources from one Server share its executor and its count.
    RemoteExecFilterSource Source(DetectedEncoding encoding = { TextEncoding::Utf8(), "UTF-8", false })
    {
        return RemoteExecFilterSource(
            executor, VfsPath(QStringLiteral("sftp"), QStringLiteral("/l.log"), std::nullopt, QStringLiteral("c1")),
            [this](CancellationToken) {
                ++opened;
                // No scripted output contains this text, so finding it in a result proves that the
                // stream was read.
                return std::make_unique<MemoryStream>("local error\nok\n");
            },
            encoding, 15);
    }
};

// Gathers the blocks into one list and returns true to keep them coming. A cap of 0 sets no small
// limit on the lines.
QList<MatchedLine> Filter(RemoteExecFilterSource& source, const LineMatchOptions& o, int cap)
{
    QList<MatchedLine> lines;
    source.Filter(o, cap, {},
        [&](const QList<MatchedLine>& b) {
            lines.append(b);
            return true;
        },
        {});
    return lines;
}

TEST(RemoteExecFilterSource, RunsOnTheServerAfterOneProbe)
{
    Server s;
    s.executor->output = { "3:an error", "4-ctx", "--", "9:error 2" };
    RemoteExecFilterSource source = s.Source();
    EXPECT_EQ(Filter(source, Opts({ "error" }), 0),
        (QList<MatchedLine> { { 3, -1, "an error", false }, { 4, -1, "ctx", true }, { 9, -1, "error 2", false } }));
    // The same source filters again: one probe and two filter commands make the three counted
    // below.
    Filter(source, Opts({ "error" }), 0);
    EXPECT_EQ(s.executor->commands.count(RemoteExecFilterSource::ProbeCommand()), 1);
    EXPECT_EQ(s.executor->commands.size(), 3);
    EXPECT_EQ(s.opened, 0);
    // The cap stops taking lines.
    EXPECT_EQ(Filter(source, Opts({ "error" }), 1).size(), 1);
}

TEST(RemoteExecFilterSource, FallsBackWhenTheShellDoesNotQuoteAsPosix)
{
    Server s;
    s.executor->probeAnswer = { "a\\b" }; // fish reads escapes inside single quotes
    RemoteExecFilterSource source = s.Source();
    // The offset is 0 here and not -1, since a scan of the stream knows where the line begins.
    EXPECT_EQ(Filter(source, Opts({ "error" }), 0), (QList<MatchedLine> { { 1, 0, "local error", false } }));
    EXPECT_EQ(s.executor->commands, (QStringList { RemoteExecFilterSource::ProbeCommand() }));
    EXPECT_EQ(s.opened, 1);
}

TEST(RemoteExecFilterSource, StreamsWhereTheServerWouldAnswerDifferently)
{
    Server s;
    // The pattern is plain ASCII, so it is the file's encoding alone that rules out the server.
    RemoteExecFilterSource latin1 = s.Source({ TextEncoding::Latin1(), "Latin-1", false });
    Filter(latin1, Opts({ "error" }), 0);
    RemoteExecFilterSource utf8 = s.Source();
    // The command runs under LC_ALL=C, where folding covers ASCII letters, so É would not be found
    // for é.
    Filter(utf8, Opts({ "érror" }), 0); // case-insensitive above ASCII
    Filter(utf8, Opts({ "a", "b" }, PatternCombine::And, 1, 1), 0); // no command form
    // Not even the probe was sent: these cases are settled before the shell is asked.
    EXPECT_TRUE(s.executor->commands.isEmpty());
    EXPECT_EQ(s.opened, 3);
}

TEST(RemoteExecFilterSource, ErrorOutputBelowTheLimitIsTheRunsError)
{
    Server s;
    s.executor->output = { "1:x" };
    s.executor->standardError = "grep: /l.log: Permission denied\n";
    RemoteExecFilterSource source = s.Source();
    try {
        Filter(source, Opts({ "x" }), 0);
        FAIL();
    } catch (const RemoteCommandFailedError& e) {
        // The closing line break of the error output is trimmed from the message.
        EXPECT_EQ(e.Message(), QStringLiteral("grep: /l.log: Permission denied"));
    }
    // At the head limit the complaint about the closed pipe is no fault.
    EXPECT_EQ(Filter(source, Opts({ "x" }), 1).size(), 1);
}

TEST(RemoteExecFilterSource, ChecksArgumentsInOrder)
{
    const auto open = [](CancellationToken) -> std::unique_ptr<ReadStream> { return nullptr; };
    const VfsPath path(QStringLiteral("sftp"), QStringLiteral("/l"), std::nullopt, QStringLiteral("c"));
    try {
        // The opener is null as well, so this shows that the executor is checked first.
        RemoteExecFilterSource(nullptr, path, nullptr, {}, 0);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), "executor");
    }
    try {
        RemoteExecFilterSource(std::make_shared<FakeExecutor>(), path, nullptr, {}, 0);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), "openStream");
    }
    EXPECT_NO_THROW(RemoteExecFilterSource(std::make_shared<FakeExecutor>(), path, open, {}, 0));
}

} // namespace

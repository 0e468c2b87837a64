/*
 * Whole filter runs are tested here, from bytes to reported lines. Most tests build data in memory
 * and pass it through Scan, which streams it in reads of a chosen size and collects lines,
 * progress and bytes read. The results must not depend on where the reads cut the data. Other
 * tests call the engine directly to observe errors and cancellation, and the last one reads a real
 * file.
 */
#include "Norvane.Core/Content/TextEncodingDetector.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/LogFilter/LocalIndexedSource.h"
#include "Norvane.Core/LogFilter/LogFilterEngine.h"
#include "Norvane.Core/LogFilter/StreamingFilterSource.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

// Hands out the data in reads of at most `chunk` bytes and counts what it gave.
class ChunkedStream final : public ReadStream
{
public:
    // The counter belongs to the caller and must outlive the stream.
    ChunkedStream(QByteArray data, qint64 chunk, qint64* given)
        : m_data(std::move(data))
        , m_chunk(chunk)
        , m_given(given)
    {
    }
    qint64 Read(char* buffer, qint64 maxSize) override
    {
        // Once everything has been handed out the smallest value is 0, which tells the reader that
        // the data has ended.
        const qint64 n = std::min({ maxSize, m_chunk, qint64(m_data.size()) - m_pos });
        std::memcpy(buffer, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        *m_given += n;
        return n;
    }

private:
    QByteArray m_data;
    qint64 m_chunk;
    qint64 m_pos = 0;
    qint64* m_given;
};

// Everything one run reported. The stream adds to bytesRead while the run is going on.
struct ScanRun
{
    QList<MatchedLine> lines;
    QList<double> progress;
    qint64 bytesRead = 0;
};

// Without a given encoding it is detected from the first 64 KiB. The stream factory and both
// callbacks refer to local variables, which works because Filter has finished when it returns.
ScanRun Scan(const QByteArray& data, const LineMatchOptions& options, int cap, qint64 chunk,
    std::optional<DetectedEncoding> encoding = std::nullopt)
{
    ScanRun run;
    const DetectedEncoding enc = encoding.value_or(TextEncodingDetector::Detect(data.left(65536), true));
    StreamingFilterSource source(
        [&](CancellationToken) { return std::make_unique<ChunkedStream>(data, chunk, &run.bytesRead); }, enc,
        data.size());
    source.Filter(
        options, cap, [&](double p) { run.progress.append(p); },
        [&](const QList<MatchedLine>& block) {
            run.lines.append(block);
            return true;
        },
        {});
    return run;
}

// Case-sensitive, unlike a default LineMatchOptions, so plain ASCII patterns can be judged on raw
// bytes. Without patterns each line matches.
LineMatchOptions Find(QStringList patterns, int context = 0)
{
    LineMatchOptions o;
    o.Patterns = std::move(patterns);
    o.MatchCase = true;
    o.ContextBefore = o.ContextAfter = context;
    return o;
}

// The offset counts bytes in the encoded data, not characters, and points to the start of the
// line.
MatchedLine L(int n, qint64 offset, const QString& text, bool context = false)
{
    return MatchedLine { n, offset, text, context };
}

QByteArray Numbered(int count)
{
    QByteArray d;
    for (int i = 1; i <= count; ++i)
        d += "line " + QByteArray::number(i) + (i == 10 || i == 12 ? " hit" : "") + "\n";
    return d;
}

struct ScanCase
{
    const char* label;
    QByteArray data;
    LineMatchOptions options;
    int cap;
    QList<MatchedLine> expected;
};

class ScanTable : public ::testing::TestWithParam<std::tuple<ScanCase, qint64>>
{
};

// Every case runs with each read size, and the expected lines stay the same. These runs read to
// the end, so the last progress value must be exactly 1.
TEST_P(ScanTable, ReadSizesDoNotChangeTheLines)
{
    const auto& [c, chunk] = GetParam();
    const ScanRun run = Scan(c.data, c.options, c.cap, chunk);
    EXPECT_EQ(run.lines, c.expected) << c.label;
    EXPECT_EQ(run.progress.last(), 1.0) << c.label;
}

const QString Bom = QString(QChar(0xFEFF));

// Reads of one byte split CR from LF and cut through multi-byte characters. A CR is dropped only
// directly before a line feed, so a lone CR neither ends a line nor disappears. In "context
// merges" the ranges 8 to 12 and 10 to 14 overlap: each line appears once, and a hit inside the
// context of another hit is still reported as a hit. The byte FF is not valid UTF-8, so that case
// is decoded as Latin-1.
INSTANTIATE_TEST_SUITE_P(Cases, ScanTable,
    ::testing::Combine(
        ::testing::Values(
            ScanCase { "crlf", "a\r\nb x\r\nc\r\n", Find({}), 0, { L(1, 0, "a"), L(2, 3, "b x"), L(3, 8, "c") } },
            ScanCase { "last line keeps its CR", "a\nb\r", Find({ "b" }), 0, { L(2, 2, "b\r") } },
            ScanCase { "CR only is one line", "a\rb\rc", Find({ "b" }), 0, { L(1, 0, "a\rb\rc") } },
            ScanCase { "empty file", "", Find({}), 0, {} },
            ScanCase { "offsets after skipped lines", "xx\nyyy\nhit\nzz\nhit 2", Find({ "hit" }), 0,
                { L(3, 7, "hit"), L(5, 14, "hit 2") } },
            ScanCase { "BOM stays in line 1", "\xEF\xBB\xBFone\ntwo\n", Find({}), 0,
                { L(1, 0, Bom + "one"), L(2, 7, "two") } },
            ScanCase { "context merges", Numbered(20), Find({ "hit" }, 2), 0,
                { L(8, 49, "line 8", true), L(9, 56, "line 9", true), L(10, 63, "line 10 hit"),
                    L(11, 75, "line 11", true), L(12, 83, "line 12 hit"), L(13, 95, "line 13", true),
                    L(14, 103, "line 14", true) } },
            ScanCase { "context before at the start", "a\nhit\n", Find({ "hit" }, 3), 0,
                {
                    L(1, 0, "a", true),
                    L(2, 2, "hit"),
                } },
            ScanCase { "cap 0 is no cap", "hit\nhit\n", Find({ "hit" }), 0, { L(1, 0, "hit"), L(2, 4, "hit") } },
            ScanCase { "not UTF-8: Latin-1, ignoring case", "ok\nxx \xff ERROR\n", LineMatchOptions { { "error" } }, 0,
                { L(2, 3, QString::fromLatin1("xx \xff ERROR")) } }),
        ::testing::Values(qint64(1), qint64(7), qint64(1 << 20))));

// The hit has 249 lines before it and 150 after it, so the clamp decides the result only while
// MaxContextLines is at most 150. A larger limit needs more lines here.
TEST(LogFilterScan, ContextIsClampedSoItCannotHoldTheWholeFile)
{
    QByteArray data;
    for (int i = 1; i <= 400; ++i)
        data += "line " + QByteArray::number(i) + (i == 250 ? " hit" : "") + "\n";
    const ScanRun run = Scan(data, Find({ QStringLiteral("hit") }, std::numeric_limits<int>::max()), 0, 4096);
    ASSERT_EQ(run.lines.size(), 2 * LineMatchOptions::MaxContextLines + 1);
    EXPECT_EQ(run.lines.first().LineNumber, 250 - LineMatchOptions::MaxContextLines);
    EXPECT_EQ(run.lines.last().LineNumber, 250 + LineMatchOptions::MaxContextLines);
}

TEST(LogFilterScan, EmptyFileReportsOnlyTheFinalProgress)
{
    const ScanRun run = Scan({}, Find({}), 0, 7);
    EXPECT_TRUE(run.lines.isEmpty());
    EXPECT_EQ(run.progress, (QList<double> { 1.0 }));
}

// The cap ends the run at once, without waiting for the two context lines that would follow the
// hit. Only the first 1 MiB is read, and progress never reaches 1 because the file was not
// finished.
TEST(LogFilterScan, CapOneReadsNoFurtherBlock)
{
    QByteArray data = "first hit\n";
    data += QByteArray(3 << 20, 'x') + "\nhit again\n";
    const ScanRun run = Scan(data, Find({ "hit" }, 2), 1, 1 << 20);
    EXPECT_EQ(run.lines, (QList<MatchedLine> { L(1, 0, "first hit") }));
    EXPECT_EQ(run.bytesRead, 1 << 20);
    EXPECT_FALSE(run.progress.contains(1.0));
}

TEST(LogFilterScan, LongLinesInsideAndAcrossBlocks)
{
    QByteArray longLine(100000, 'a');
    // The match sits at 90000, beyond the 65536 bytes that are kept of a line.
    longLine.replace(90000, 6, "needle");
    const QString shown = QString(65536, QLatin1Char('a'));
    for (const bool regex : { false, true }) {
        LineMatchOptions o = Find({ "needle" });
        o.IsRegex = regex;
        // Inside one block the byte form sees the whole line; decoded judging the first 64 KiB.
        const ScanRun inside = Scan("x\n" + longLine + "\n", o, 0, 1 << 20);
        // The plain search finds the match in the raw bytes, yet the reported text is still cut to
        // 64 KiB and does not show it. The regular expression sees only the cut text and finds
        // nothing.
        const QList<MatchedLine> expected = regex ? QList<MatchedLine> {} : QList<MatchedLine> { L(2, 2, shown) };
        EXPECT_EQ(inside.lines, expected);
        // Across a block boundary only the first 64 KiB are kept.
        const QByteArray pad = QByteArray((1 << 20) - 50000 - 1, 'p') + "\n";
        const ScanRun across = Scan(pad + longLine + "\n", o, 0, 1 << 20);
        EXPECT_TRUE(across.lines.isEmpty());
    }
}

TEST(LogFilterScan, Utf16LittleEndianSplitsAtEncodedLineFeeds)
{
    // U+0A0A (a Gurmukhi letter) holds two 0x0A bytes that are no line feed.
    const QString text = QStringLiteral("one\r\n\u0A0Atwo ERROR\nthree\n");
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray data = encoder.encode(text);
    const DetectedEncoding enc = TextEncodingDetector::Detect(data, true);
    ASSERT_EQ(enc.Encoding.Codec, QStringConverter::Utf16LE);
    LineMatchOptions o;
    o.Patterns = { "error" };
    // Odd read sizes cut between the two bytes of a unit, so the split has to keep track of unit
    // alignment across reads.
    for (const qint64 chunk : { qint64(1), qint64(7), qint64(1 << 20) }) {
        const ScanRun run = Scan(data, o, 0, chunk, enc);
        EXPECT_EQ(run.lines, (QList<MatchedLine> { L(2, 12, QStringLiteral("\u0A0Atwo ERROR")) })) << chunk;
        LineMatchOptions all;
        const ScanRun every = Scan(data, all, 0, chunk, enc);
        ASSERT_EQ(every.lines.size(), 3);
        EXPECT_EQ(every.lines[0].Text, Bom + "one");
        EXPECT_EQ(every.lines[2], L(3, 34, "three"));
    }
}

// The patterns are compiled before the stream is touched, so a bad expression costs no input.
TEST(LogFilterScan, InvalidRegexFailsBeforeReading)
{
    LineMatchOptions o;
    o.Patterns = { "(" };
    o.IsRegex = true;
    qint64 given = 0;
    ChunkedStream stream("a\n", 7, &given);
    EXPECT_THROW(LogFilterEngine::Scan(stream, DetectedEncoding {}, o, 0, 2, {}, [](const auto&) { return true; }, {}),
        ArgumentError);
    EXPECT_EQ(given, 0);
}

TEST(LogFilterScan, CancellationEndsTheRun)
{
    std::stop_source stop;
    qint64 given = 0;
    // About 1.09 million bytes in reads of 64 KiB, so input remains when the first lines are
    // delivered.
    ChunkedStream stream(Numbered(100000), 1 << 16, &given);
    EXPECT_THROW(LogFilterEngine::Scan(
                     stream, DetectedEncoding {}, Find({}), 0, 0, {},
                     [&](const auto&) {
                         // The callback still returns true, so the stop token alone has to end the
                         // run, and it must end with an exception and not like a finished scan.
                         stop.request_stop();
                         return true;
                     },
                     stop.get_token()),
        OperationCanceledError);
}

TEST(LogFilterScan, LocalSourceReadsTheFile)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("app.log"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a\nerror here\nb\n");
    // Closing writes out buffered data, so the source finds the complete file.
    f.close();
    LocalIndexedSource source(f.fileName(), DetectedEncoding {});
    EXPECT_EQ(source.Mode(), QStringLiteral("local"));
    QList<MatchedLine> lines;
    // The callback fills a local list, so the test waits for the run to finish before reading it.
    source
        .FilterAsync(Find({ "error" }), 0, {},
            [&](const QList<MatchedLine>& b) {
                lines.append(b);
                return true;
            },
            {})
        .waitForFinished();
    EXPECT_EQ(lines, (QList<MatchedLine> { L(2, 2, "error here") }));
    // An empty path is refused on construction, with a different error from the one for a file
    // that does not exist.
    EXPECT_THROW(LocalIndexedSource(QString(), DetectedEncoding {}), ArgumentError);
    EXPECT_THROW(LocalIndexedSource(dir.filePath("missing"), DetectedEncoding {})
                     .Filter(Find({}), 0, {}, [](const auto&) { return true; }, {}),
        FileNotFoundError);
}

} // namespace

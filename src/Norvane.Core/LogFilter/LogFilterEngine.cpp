/*
 * Cuts a byte stream into lines, judges those that could match and hands the matches with their
 * context to a sink, block by block. Scan reads the blocks, passes whole code units to
 * ScanState::SplitBuffer and empties the result list after each block. SplitBuffer finds the line
 * ends; EndLine joins a line with what an earlier block left in m_pending, and ProcessLine decides
 * whether it is reported. FinalizeScan must come last, as it judges a final line that has no line
 * break.
 */
#include "Norvane.Core/LogFilter/LogFilterEngine.h"

#include "Norvane.Core/Content/DetectedEncoding.h"
#include "Norvane.Core/Content/TextEncodingDetector.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/LogFilter/ByteSearch.h"
#include "Norvane.Core/LogFilter/LineMatcher.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

namespace Norvane {

namespace {

// Lines between cancellation checks inside one block.
constexpr int LinesPerCancelCheck = 4096;

// A line that did not match, kept decoded because its bytes may be overwritten by the next block
// before a later match needs it as context.
struct PendingContext
{
    std::int32_t LineNumber;
    qint64 Offset;
    QString Text;
};

// How lines are cut in one encoding: the width of a code unit and the encoded LF and CR.
// Encodings that are not ASCII-compatible split only at whole LF units on aligned offsets.
struct LineCodec
{
    int unit = 1;
    char lf[4] = { '\n' };
    char cr[4] = { '\r' };
    bool asciiCompatible = true;
    bool utf8 = false;

    static LineCodec For(QStringConverter::Encoding e)
    {
        LineCodec c;
        // The value sits in the low byte of the unit: first in little-endian, last in big-endian.
        // UTF-32BE sets index 3, giving 00 00 00 0A for LF.
        auto set = [&c](int unit, bool bigEndian) {
            c.unit = unit;
            c.asciiCompatible = false;
            std::memset(c.lf, 0, sizeof c.lf);
            std::memset(c.cr, 0, sizeof c.cr);
            c.lf[bigEndian ? unit - 1 : 0] = '\n';
            c.cr[bigEndian ? unit - 1 : 0] = '\r';
        };
        switch (e) {
        case QStringConverter::Utf16LE:
            set(2, false);
            break;
        case QStringConverter::Utf16BE:
            set(2, true);
            break;
        case QStringConverter::Utf32LE:
            set(4, false);
            break;
        case QStringConverter::Utf32BE:
            set(4, true);
            break;
        case QStringConverter::Utf16:
            set(2, QSysInfo::ByteOrder == QSysInfo::BigEndian);
            break;
        case QStringConverter::Utf32:
            set(4, QSysInfo::ByteOrder == QSysInfo::BigEndian);
            break;
        case QStringConverter::Utf8:
            c.utf8 = true;
            break;
        default:
            break; // Latin-1 and the system codec: one byte per character
        }
        return c;
    }
};

class ScanState
{
public:
    // A maxMatches of 0 or less means no limit. Lines are decoded one by one, so the decoder keeps
    // no state between them, and ConvertInitialBom keeps a U+FEFF at the start of a line as a
    // character instead of dropping it.
    ScanState(const DetectedEncoding& encoding, const LineMatchOptions& options, int maxMatches)
        : m_matcher(LineMatcher::Compile(options))
        , m_codec(LineCodec::For(encoding.Encoding.Codec))
        , m_decoder(
              encoding.Encoding.Codec, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom)
        , m_contextBefore(options.EffectiveContextBefore())
        , m_contextAfter(options.EffectiveContextAfter())
        , m_cap(maxMatches > 0 ? maxMatches : std::numeric_limits<int>::max())
    {
        // The byte screen and the candidate search see ASCII bytes as characters: only
        // true of UTF-8 and Latin-1.
        m_byBytes = m_codec.asciiCompatible && m_matcher.CanScreenByBytes();
        // Lines skipped by the search are not stored, so it stays off when a match may have to
        // report the lines before it.
        m_findCandidates = m_codec.asciiCompatible && m_matcher.CanFindCandidates() && m_contextBefore == 0;
    }

    int Unit() const { return m_codec.unit; }
    bool Stopped() const { return m_stopped; }
    QList<MatchedLine>& Results() { return m_results; }

    // `block` must start on a code unit boundary and continue exactly where the last call ended.
    // m_blockOffset is the stream offset of its first byte and moves on only at the end of the
    // call.
    void SplitBuffer(const char* block, qsizetype size, const CancellationToken& token)
    {
        qsizetype lineStart = 0;
        int sinceCheck = 0;
        const bool screen = m_findCandidates && m_matcher.NeedsScreen(QByteArrayView(block, size));
        while (lineStart < size && !m_stopped) {
            // Skipping needs a fresh line and no context owed: a pending line may match across the
            // block border, and lines following a match must still be reported.
            if (m_findCandidates && m_pending.isEmpty() && m_afterCountdown == 0) {
                const qsizetype candidate = m_matcher.FindCandidate(QByteArrayView(block, size), lineStart, screen);
                const qsizetype skipTo = candidate < 0 ? size : candidate;
                // Resumes at the start of the candidate's line and counts the lines passed over,
                // so that numbers stay right. In "aa\nbb\nxcc\n" with the candidate at 7, the last
                // LF before it is at 5: two lines are counted and lineStart becomes 6.
                const char* lastLf = LastLfBefore(block + lineStart, block + skipTo);
                if (lastLf) {
                    m_lineCount += std::int32_t(std::count(block + lineStart, lastLf + 1, '\n'));
                    lineStart = lastLf + 1 - block;
                    m_lineOffset = m_blockOffset + lineStart;
                }
                // Leaves only the loop: the unfinished tail is still stored below, since its line
                // may match once the next block completes it.
                if (candidate < 0)
                    break;
            }
            const qsizetype lf = FindLf(block, lineStart, size);
            if (lf < 0)
                break;
            EndLine(block + lineStart, lf - lineStart, lf);
            lineStart = lf + m_codec.unit;
            if (++sinceCheck == LinesPerCancelCheck) {
                sinceCheck = 0;
                ThrowIfCancellationRequested(token);
            }
        }
        if (!m_stopped && lineStart < size)
            AppendPending(QByteArrayView(block + lineStart, size - lineStart));
        m_blockOffset += size;
    }

    // With m_pending empty the stream ended in a line break or held nothing, so no extra line is
    // counted: "a\nb" and "a\nb\n" both give two lines.
    void FinalizeScan()
    {
        if (m_stopped || m_pending.isEmpty())
            return;
        ++m_lineCount;
        ProcessLine(m_lineCount, m_lineOffset, m_pending);
        m_pending.clear();
    }

private:
    static const char* LastLfBefore(const char* begin, const char* end)
    {
        const void* p = memrchr(begin, '\n', size_t(end - begin));
        return static_cast<const char*>(p);
    }

    // Returns where the LF unit starts, or -1. In UTF-16LE the bytes 0A 01 are the single
    // character U+010A: memchr hits the 0A, the compare with 0A 00 fails and the search goes on
    // one byte later.
    qsizetype FindLf(const char* block, qsizetype from, qsizetype size) const
    {
        const int u = m_codec.unit;
        qsizetype pos = from;
        while (pos < size) {
            const void* hit = std::memchr(block + pos, '\n', size_t(size - pos));
            if (!hit)
                return -1;
            const qsizetype at = static_cast<const char*>(hit) - block;
            if (u == 1)
                return at;
            // The 0x0A byte must sit at the LF's place inside an aligned unit.
            const qsizetype unitStart = at - (at % u);
            if (unitStart + u <= size && std::memcmp(block + unitStart, m_codec.lf, size_t(u)) == 0)
                return unitStart;
            pos = at + 1;
        }
        return -1;
    }

    // Bytes past MaxLineBytes are dropped, which bounds memory when line breaks are rare; the line
    // still ends and counts at its real LF.
    void AppendPending(QByteArrayView bytes)
    {
        const qsizetype room = LogFilterEngine::MaxLineBytes - m_pending.size();
        if (room > 0)
            m_pending.append(bytes.first(std::min(room, bytes.size())));
    }

    QByteArrayView StripCr(QByteArrayView line) const
    {
        const int u = m_codec.unit;
        if (line.size() >= u && std::memcmp(line.data() + line.size() - u, m_codec.cr, size_t(u)) == 0)
            return line.first(line.size() - u);
        return line;
    }

    // Stripping the CR after the join also covers a CR that ended one block while its LF opens the
    // next. m_lineOffset moves on only after ProcessLine, which reports the start of the line just
    // ended.
    void EndLine(const char* start, qsizetype length, qsizetype lfPos)
    {
        ++m_lineCount;
        if (!m_pending.isEmpty()) {
            AppendPending(QByteArrayView(start, length));
            ProcessLine(m_lineCount, m_lineOffset, StripCr(m_pending));
            m_pending.clear();
        } else {
            ProcessLine(m_lineCount, m_lineOffset, StripCr(QByteArrayView(start, length)));
        }
        m_lineOffset = m_blockOffset + lfPos + m_codec.unit;
    }

    QString Decode(QByteArrayView line)
    {
        const qsizetype n = std::min<qsizetype>(line.size(), LogFilterEngine::MaxLineBytes);
        return m_decoder.decode(line.first(n));
    }

    // Tries the tests that need no decoding first and fills `text` only when the line was decoded,
    // so that ProcessLine can reuse it. Pure ASCII reads the same in UTF-8, which lets Utf8Match
    // serve the other single-byte codecs too.
    bool Judge(QByteArrayView line, std::optional<QString>& text)
    {
        if (m_byBytes)
            return m_matcher.ByteMatch(line);
        if (m_codec.asciiCompatible) {
            const QByteArrayView head = line.first(std::min<qsizetype>(line.size(), LogFilterEngine::MaxLineBytes));
            if (m_codec.utf8 ? TextEncodingDetector::IsValidUtf8(head, false) : IsAsciiBytes(head)) {
                if (const auto verdict = m_matcher.Utf8Match(head))
                    return *verdict;
            }
        }
        text = Decode(line);
        return m_matcher.IsMatch(*text);
    }

    // A line goes to the results or to m_before, not both, so overlapping contexts do not repeat
    // it. With two lines before and one after, and matches on 5 and 8: 3 and 4 wait in m_before
    // and go out ahead of 5, 6 follows as context, 7 waits and goes out ahead of 8.
    void ProcessLine(std::int32_t number, qint64 offset, QByteArrayView line)
    {
        std::optional<QString> text;
        if (Judge(line, text)) {
            for (PendingContext& c : m_before)
                m_results.append(MatchedLine { c.LineNumber, c.Offset, std::move(c.Text), true });
            m_before.clear();
            m_results.append(MatchedLine { number, offset, text ? std::move(*text) : Decode(line), false });
            ++m_matchCount;
            m_afterCountdown = m_contextAfter;
            if (m_matchCount >= m_cap)
                m_stopped = true;
        } else if (m_afterCountdown > 0) {
            m_results.append(MatchedLine { number, offset, text ? std::move(*text) : Decode(line), true });
            --m_afterCountdown;
        } else if (m_contextBefore > 0) {
            m_before.push_back(PendingContext { number, offset, text ? std::move(*text) : Decode(line) });
            while (qsizetype(m_before.size()) > m_contextBefore)
                m_before.pop_front();
        }
    }

    const LineMatcher m_matcher;
    const LineCodec m_codec;
    QStringDecoder m_decoder;
    const int m_contextBefore;
    const int m_contextAfter;
    const int m_cap;
    bool m_byBytes = false;
    bool m_findCandidates = false;
    QByteArray m_pending;
    QList<MatchedLine> m_results;
    std::deque<PendingContext> m_before;
    qint64 m_blockOffset = 0;
    // Stream offset of the current line's first byte, which may lie in an earlier block.
    qint64 m_lineOffset = 0;
    std::int32_t m_lineCount = 0;
    int m_matchCount = 0;
    int m_afterCountdown = 0;
    bool m_stopped = false;
};

} // namespace

void LogFilterEngine::Scan(ReadStream& stream, const DetectedEncoding& encoding, const LineMatchOptions& options,
    int maxMatches, qint64 totalLength, const ProgressSink& progress, const MatchedLineSink& sink,
    CancellationToken token)
{
    if (!sink)
        throw ArgumentError(QStringLiteral("sink"));
    ScanState state(encoding, options, maxMatches);
    const int unit = state.Unit();
    const auto buffer = std::make_unique<char[]>(size_t(BlockSize));
    qsizetype carried = 0; // bytes of an incomplete code unit kept from the last read
    qint64 readSoFar = 0;
    for (;;) {
        ThrowIfCancellationRequested(token);
        const qint64 n = stream.Read(buffer.get() + carried, BlockSize - carried);
        if (n <= 0)
            break;
        readSoFar += n;
        const qsizetype available = carried + qsizetype(n);
        // With UTF-16 and 7 bytes available, 6 are split and the last one moves to the front,
        // where the next read continues behind it. Each block thus starts on a unit boundary, as
        // FindLf requires.
        const qsizetype whole = available - available % unit;
        state.SplitBuffer(buffer.get(), whole, token);
        carried = available - whole;
        if (carried > 0)
            std::memmove(buffer.get(), buffer.get() + whole, size_t(carried));
        if (!state.Results().isEmpty()) {
            // The list is cleared right after the call, so a sink must copy the lines it wants to
            // keep.
            const bool more = sink(state.Results());
            state.Results().clear();
            if (!more)
                return;
        }
        // The clamp covers a file that grew after its length was taken.
        if (totalLength > 0 && progress)
            progress(std::clamp(double(readSoFar) / double(totalLength), 0.0, 1.0));
        if (state.Stopped())
            return;
    }
    if (carried > 0)
        state.SplitBuffer(buffer.get(), carried, token); // a cut unit at the end joins the last line
    state.FinalizeScan();
    if (!state.Results().isEmpty())
        sink(state.Results());
    if (progress)
        progress(1.0);
}

} // namespace Norvane

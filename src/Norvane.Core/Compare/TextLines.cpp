#include "Norvane.Core/Compare/TextLines.h"

#include "Norvane.Core/Content/TextEncodingDetector.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/HugePages.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Norvane {

namespace {

// Lines decode one at a time, so a mark at the start of one is text like any other: the
// marks at the start of the whole text are taken off before splitting.
QStringDecoder LineDecoder()
{
    return QStringDecoder(
        QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
}

// Sixteen bytes at a time, with byte-wide counters summed before they can overflow.
qsizetype CountLineFeeds(const char* data, qsizetype size)
{
    using Block = signed char __attribute__((vector_size(16)));
    const Block feeds = Block {} + '\n';
    qsizetype total = 0;
    qsizetype i = 0;
    while (size - i >= 16) {
        Block counts {};
        const qsizetype end = i + std::min<qsizetype>((size - i) / 16, 255) * 16;
        for (; i < end; i += 16) {
            Block block;
            std::memcpy(&block, data + i, 16);
            counts -= block == feeds;
        }
        for (int k = 0; k < 16; ++k)
            total += static_cast<unsigned char>(counts[k]);
    }
    for (; i < size; ++i)
        total += data[i] == '\n';
    return total;
}

// Calls onBreak(i) for every line feed (and carriage return, when asked) in data[from, n),
// in order; sixteen bytes are tested at once. A call may change bytes after i.
template <typename OnBreak>
void ForEachBreak(const char* data, qsizetype from, qsizetype n, bool returns, OnBreak onBreak)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i carriage = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i hits = _mm_cmpeq_epi8(block, feed);
        if (returns)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, carriage));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1)
            onBreak(i + __builtin_ctz(mask));
    }
#endif
    for (; i < n; ++i) {
        if (data[i] == '\n' || (returns && data[i] == '\r'))
            onBreak(i);
    }
}

qint32 Narrow(qsizetype value)
{
    if (value > std::numeric_limits<qint32>::max())
        throw ArgumentOutOfRangeError(QStringLiteral("lines"));
    return static_cast<qint32>(value);
}

} // namespace

// Calls onLine(start, length) for every line of data[from, n) and writes a NUL over each
// break (both units of a carriage return + line feed pair).
template <typename Char, typename OnLine>
void TextLines::SplitBreaks(Char* data, qsizetype from, qsizetype n, std::vector<Span>& spans, OnLine onLine)
{
    qsizetype start = from;
    // Every line costs a span: counted first, the spans are never moved as they grow.
    qsizetype breaks = 0;
    if constexpr (std::is_same_v<Char, char>)
        breaks = CountLineFeeds(data + from, n - from);
    else
        breaks = QStringView(data + from, n - from).count(QChar(u'\n'));
    spans.reserve(static_cast<size_t>(breaks) + 1);

    if constexpr (std::is_same_v<Char, char>) {
        const bool returns = std::memchr(data + from, '\r', static_cast<size_t>(n - from)) != nullptr;
        qsizetype pairedFeed = -1;
        ForEachBreak(data, from, n, returns, [&](qsizetype i) {
            if (i == pairedFeed)
                return;
            const char c = data[i];
            onLine(start, i - start);
            data[i] = '\0';
            start = i + 1;
            if (c == '\r' && i + 1 < n && data[i + 1] == '\n') {
                data[i + 1] = '\0';
                pairedFeed = i + 1;
                start = i + 2;
            }
        });
    } else {
        const QStringView whole(data, n);
        if (!whole.sliced(from).contains(u'\r')) {
            // Only line feeds: jump from one to the next with the vectorised search.
            for (qsizetype i = whole.indexOf(u'\n', start); i >= 0; i = whole.indexOf(u'\n', start)) {
                onLine(start, i - start);
                data[i] = u'\0';
                start = i + 1;
            }
        } else {
            for (qsizetype i = start; i < n; ++i) {
                const Char c = data[i];
                if (c == u'\n' || c == u'\r') {
                    onLine(start, i - start);
                    data[i] = u'\0';
                    if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
                        data[++i] = u'\0';
                    start = i + 1;
                }
            }
        }
    }
    if (start < n)
        onLine(start, n - start);
}

TextLines TextLines::Split(QString text, qsizetype from)
{
    TextLines lines;
    lines.m_decoded = true;
    const qsizetype n = text.size();
    if (from < n) {
        // Our own copy: the breaks are written over, and nobody else may see that.
        SplitBreaks(reinterpret_cast<char16_t*>(text.data()), from, n, lines.m_spans,
            [&lines](qsizetype start, qsizetype length) {
                lines.m_spans.push_back(Span { 0, 0, Narrow(start), Narrow(length) });
            });
    }
    lines.m_text = std::move(text);
    return lines;
}

TextLines TextLines::FromList(const QStringList& lines)
{
    qsizetype total = 0;
    for (const QString& line : lines)
        total += line.size() + 1;
    TextLines result;
    result.m_decoded = true;
    result.m_text.reserve(total);
    result.m_spans.reserve(static_cast<size_t>(lines.size()));
    for (const QString& line : lines) {
        result.m_spans.push_back(Span { 0, 0, Narrow(result.m_text.size()), Narrow(line.size()) });
        result.m_text.append(line);
        result.m_text.append(QChar(u'\0'));
    }
    return result;
}

TextLines TextLines::FromUtf8(QByteArray bytes, qsizetype from)
{
    TextLines lines;
    lines.m_keys = KeyKind::Utf8;
    const qsizetype n = bytes.size();
    if (from < n) {
        SplitBreaks(bytes.data(), from, n, lines.m_spans, [&lines](qsizetype start, qsizetype length) {
            lines.m_spans.push_back(Span { Narrow(start), Narrow(length), 0, 0 });
        });
    }
    lines.m_bytes = std::move(bytes);
    return lines;
}

bool TextLines::Decode()
{
    if (m_decoded)
        return true;
    m_decoded = true;
    if (m_spans.empty())
        return true;
    // The lines and the breaks between them (NULs by now), as one run of bytes.
    const qsizetype first = m_spans.front().ByteStart;
    const QByteArrayView run(m_bytes.constData() + first, m_spans.back().ByteStart + m_spans.back().ByteLength - first);
    // A line never decodes to more units than it has bytes and its break leaves room for
    // the NUL after it; the last line has none, and the run decoded whole needs one more.
    const qsizetype room = run.size() + 2;
    m_text.resize(room);
    QChar* const begin = m_text.data();
    Platform::AdviseHugePages(begin, room * qsizetype(sizeof(QChar)));

    // Most text is ASCII: decoded in one go, a unit for every byte, the lines keep their
    // places. A unit fewer than bytes means a sequence of several bytes somewhere.
    QStringDecoder whole = LineDecoder();
    QChar* out = whole.appendToBuffer(begin, run);
    if (out - begin == run.size()) {
        for (Span& span : m_spans) {
            span.TextStart = span.ByteStart - static_cast<qint32>(first);
            span.TextLength = span.ByteLength;
        }
        *out++ = QChar(u'\0');
        m_text.resize(out - begin);
        return !whole.hasError();
    }

    QStringDecoder decoder = LineDecoder();
    out = begin;
    for (Span& span : m_spans) {
        span.TextStart = static_cast<qint32>(out - begin);
        out = decoder.appendToBuffer(out, QByteArrayView(m_bytes.constData() + span.ByteStart, span.ByteLength));
        span.TextLength = static_cast<qint32>(out - begin - span.TextStart);
        *out++ = QChar(u'\0');
    }
    m_text.resize(out - begin);
    return !decoder.hasError();
}

bool TextLines::DecodesCleanly() const
{
    if (m_spans.empty() || TextEncodingDetector::AsciiPrefix(m_bytes) == m_bytes.size())
        return true;
    // A run of lines at a time, so the scratch stays small. Between two lines lies a
    // break, where no sequence goes on, so a run decodes as its lines would one by one.
    constexpr qsizetype Step = 65536;
    QStringDecoder decoder = LineDecoder();
    QString scratch;
    auto endOf = [this](size_t i) { return qsizetype(m_spans[i].ByteStart) + m_spans[i].ByteLength; };
    for (size_t first = 0; first < m_spans.size();) {
        const qsizetype start = m_spans[first].ByteStart;
        size_t last = first;
        while (last + 1 < m_spans.size() && endOf(last + 1) - start <= Step)
            ++last;
        const QByteArrayView run(m_bytes.constData() + start, endOf(last) - start);
        if (scratch.size() < decoder.requiredSpace(run.size()))
            scratch.resize(decoder.requiredSpace(run.size()));
        decoder.appendToBuffer(scratch.data(), run);
        first = last + 1;
    }
    return !decoder.hasError();
}

void TextLines::UseTextKeys()
{
    Decode();
    m_keys = KeyKind::Utf16;
    m_bytes = QByteArray();
}

QString TextLines::Line(qsizetype index) const
{
    const Span& span = m_spans[static_cast<size_t>(index)];
    if (!m_decoded)
        return LineDecoder().decode(Key(index));
    // The buffer is never written after it was filled, so handing out another reference
    // to it is safe; a change made through a line detaches it as with any shared string.
    QString::DataPointer& whole = const_cast<QString&>(m_text).data_ptr();
    QArrayData* header = whole.d_ptr();
    if (header == nullptr)
        return m_text.sliced(span.TextStart, span.TextLength);
    header->ref();
    return QString(QString::DataPointer(whole.d_ptr(), whole.data() + span.TextStart, span.TextLength));
}

QStringList TextLines::ToList() const
{
    QStringList list;
    list.reserve(Count());
    for (qsizetype i = 0; i < Count(); ++i)
        list.append(Line(i));
    return list;
}

} // namespace Norvane

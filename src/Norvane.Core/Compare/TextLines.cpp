#include "Norvane.Core/Compare/TextLines.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/HugePages.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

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
    auto find = [data, n](Char what, qsizetype at) -> qsizetype {
        if constexpr (std::is_same_v<Char, char>) {
            const void* found = std::memchr(data + at, what, static_cast<size_t>(n - at));
            return found ? static_cast<const char*>(found) - data : -1;
        } else {
            return QStringView(data, n).indexOf(QChar(what), at);
        }
    };
    if (find(Char('\r'), from) < 0) {
        // Only line feeds: jump from one to the next with the vectorised search.
        for (qsizetype i = find(Char('\n'), start); i >= 0; i = start < n ? find(Char('\n'), start) : -1) {
            onLine(start, i - start);
            data[i] = Char(0);
            start = i + 1;
        }
    } else {
        for (qsizetype i = start; i < n; ++i) {
            const Char c = data[i];
            if (c == Char('\n') || c == Char('\r')) {
                onLine(start, i - start);
                data[i] = Char(0);
                if (c == Char('\r') && i + 1 < n && data[i + 1] == Char('\n'))
                    data[++i] = Char(0);
                start = i + 1;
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
    QStringDecoder decoder = LineDecoder();
    // A line never decodes to more units than it has bytes, and its break leaves room for
    // the NUL after it; the last line may have no break, hence the one unit more.
    qsizetype room = 1;
    for (const Span& span : m_spans)
        room += span.ByteLength + 1;
    m_text.resize(room);
    QChar* const begin = m_text.data();
    Platform::AdviseHugePages(begin, room * qsizetype(sizeof(QChar)));
    QChar* out = begin;
    for (Span& span : m_spans) {
        span.TextStart = static_cast<qint32>(out - begin);
        out = decoder.appendToBuffer(out, QByteArrayView(m_bytes.constData() + span.ByteStart, span.ByteLength));
        span.TextLength = static_cast<qint32>(out - begin - span.TextStart);
        *out++ = QChar(u'\0');
    }
    m_text.resize(out - begin);
    m_decoded = true;
    return !decoder.hasError();
}

bool TextLines::DecodesCleanly() const
{
    if (m_spans.empty())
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

/*
 * Converts file names between raw bytes and UTF-16 text. Decoding tests each position for a strict
 * UTF-8 sequence and turns a byte that fits none into one lone surrogate; encoding finds those
 * surrogates and puts their bytes back between runs of ordinary UTF-8. Plain names leave early in
 * both directions, and nothing is kept between calls.
 */
#include "Norvane.Core/Text/FileNameCodec.h"

#include "Norvane.Core/Errors.h"

namespace Norvane {

namespace {

// Adding a raw byte gives its surrogate: 0xFF becomes U+DCFF. ASCII bytes are valid by themselves,
// so the escapes start at U+DC80.
constexpr char16_t EscapeBase = 0xDC00;

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at `p` (strict: no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0 when it is not one.
int ValidSequenceLength(const unsigned char* p, qsizetype left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && IsContinuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The length is tested first, so a sequence cut off at the end of the name is never read
        // past it.
        if (left < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2]))
            return 0;
        if (c == 0xE0 && p[1] < 0xA0)
            return 0; // overlong
        if (c == 0xED && p[1] >= 0xA0)
            return 0; // UTF-16 surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3]))
            return 0;
        if (c == 0xF0 && p[1] < 0x90)
            return 0; // overlong
        if (c == 0xF4 && p[1] >= 0x90)
            return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

QString DecodeFileName(QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size && data[i] < 0x80)
        ++i;
    if (i == size)
        return QString::fromLatin1(bytes.data(), size);

    QString text;
    text.reserve(size);
    text.append(QLatin1String(bytes.data(), i));
    while (i < size) {
        const int length = ValidSequenceLength(data + i, size - i);
        if (length == 0) {
            // Only one byte is consumed, so the next one may still start a valid sequence: 61 FF
            // 62 becomes "a", U+DCFF, "b".
            text.append(QChar(static_cast<char16_t>(EscapeBase + data[i])));
            ++i;
            continue;
        }
        // Decode the run of valid sequences in one call.
        qsizetype end = i + length;
        while (end < size) {
            const int next = ValidSequenceLength(data + end, size - end);
            if (next == 0)
                break;
            end += next;
        }
        text.append(QString::fromUtf8(bytes.data() + i, end - i));
        i = end;
    }
    return text;
}

QByteArray EncodeFileName(const QString& text)
{
    const qsizetype size = text.size();
    bool plain = true;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == 0)
            throw ArgumentError(QStringLiteral("path"), QStringLiteral("A file name or path cannot hold U+0000."));
        if (QChar::isSurrogate(c))
            plain = false;
    }
    if (plain)
        return text.toUtf8();

    QByteArray bytes;
    // One UTF-16 unit needs at most three bytes of UTF-8, and an escape needs one.
    bytes.reserve(size * 3);
    qsizetype runStart = 0;
    auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            bytes.append(QStringView(text).mid(runStart, end - runStart).toUtf8());
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        // Real pairs must be passed over first, since their low half can look like an escape:
        // U+10080 is D800 DC80.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        if (!QChar::isSurrogate(c))
            continue;
        if (c < EscapeBase + 0x80 || c > EscapeBase + 0xFF)
            throw ArgumentError(QStringLiteral("path"),
                QStringLiteral("A file name or path holds a lone surrogate that stands for no byte."));
        // The text before the escape goes out first to keep the order; the next run starts after
        // it.
        flushRun(i);
        bytes.append(static_cast<char>(c - EscapeBase));
        runStart = i + 1;
    }
    flushRun(size);
    return bytes;
}

bool HasEscapedBytes(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        if (u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF)
            return true;
    }
    return false;
}

} // namespace Norvane

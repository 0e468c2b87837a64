#include "Norvane.Core/Content/TextEncodingDetector.h"

#include <cstring>

namespace Norvane {

namespace {

bool StartsWith(QByteArrayView sample, const char* mark, qsizetype size)
{
    return sample.size() >= size && std::memcmp(sample.data(), mark, static_cast<size_t>(size)) == 0;
}

} // namespace

qsizetype TextEncodingDetector::AsciiPrefix(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // Four words, then a word, then a byte at a time.
    while (i + 32 <= n) {
        quint64 words[4];
        std::memcpy(words, p + i, 32);
        if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL)
            break;
        i += 32;
    }
    while (i + 8 <= n) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
        i += 8;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    return i;
}

bool TextEncodingDetector::IsValidUtf8(QByteArrayView sample, bool sampleMayBeCut)
{
    const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
    const qsizetype n = sample.size();
    qsizetype i = 0;
    while (i < n) {
        // ASCII runs are the common case.
        i += AsciiPrefix(sample.sliced(i));
        if (i >= n)
            break;
        const unsigned char lead = p[i];
        int continuation;
        // The second byte's range is narrower after some leads: it is what refuses overlong
        // forms (E0, F0), encoded surrogates (ED) and values above U+10FFFF (F4). A decoder
        // turns each of those into U+FFFD, so text holding one is not UTF-8.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        ++i;
        for (int k = 0; k < continuation; ++k, ++i) {
            if (i >= n)
                return sampleMayBeCut;
            if (p[i] < low || p[i] > high)
                return false;
            low = 0x80;
            high = 0xBF;
        }
    }
    return true;
}

DetectedEncoding TextEncodingDetector::Detect(QByteArrayView sample, bool sampleMayBeCut)
{
    // The UTF-32 LE mark begins with the UTF-16 LE one, so it is tested first.
    if (StartsWith(sample, "\xFF\xFE\x00\x00", 4))
        return { TextEncoding::Utf32LE(), QStringLiteral("UTF-32 LE"), true };
    if (StartsWith(sample, "\x00\x00\xFE\xFF", 4))
        return { TextEncoding::Utf32BE(), QStringLiteral("UTF-32 BE"), true };
    if (StartsWith(sample, "\xEF\xBB\xBF", 3))
        return { TextEncoding::Utf8WithBom(), QStringLiteral("UTF-8 (BOM)"), true };
    if (StartsWith(sample, "\xFF\xFE", 2))
        return { TextEncoding::Utf16LE(), QStringLiteral("UTF-16 LE"), true };
    if (StartsWith(sample, "\xFE\xFF", 2))
        return { TextEncoding::Utf16BE(), QStringLiteral("UTF-16 BE"), true };
    if (IsValidUtf8(sample, sampleMayBeCut))
        return { TextEncoding::Utf8(), QStringLiteral("UTF-8"), false };
    return { TextEncoding::Latin1(), QStringLiteral("Latin-1"), false };
}

} // namespace Norvane

/*
 * Renders a byte block as hex dump text in one pass over a single preallocated buffer. Format
 * sizes the string for the widest possible lines, then moves a raw write pointer through it;
 * WriteOffset takes that pointer and hands back the advanced one. No bounds are checked on the
 * way, so any change to the line layout must be matched in the size calculation.
 */
#include "Norvane.Core/Content/HexDumpFormatter.h"

namespace Norvane {

namespace {

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

// Writes the offset as at least eight digits and returns the new write position. A
// negative offset is shown as its 64-bit two's complement.
char16_t* WriteOffset(char16_t* out, quint64 value)
{
    // Sixteen hex digits hold any 64-bit value. They are produced lowest first, so they are copied
    // out backwards: 0x1A0 yields 0, A, 1, gets five zeros in front and becomes 000001A0.
    char16_t digits[16];
    int count = 0;
    do {
        digits[count++] = HexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int pad = count; pad < 8; ++pad)
        *out++ = u'0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

} // namespace

QString HexDumpFormatter::Format(QByteArrayView bytes, qint64 baseOffset)
{
    const qsizetype length = bytes.size();
    if (length == 0)
        return {};
    // Rounds up so a partial last line counts: 17 bytes give 2 lines.
    const qsizetype lines = (length + 15) / 16;
    // Lines are 77 characters, or 85 with a 16-digit offset; this covers both.
    QString text(lines * 86, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = begin;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype start = 0; start < length; start += 16) {
        // Added as unsigned values, so the sum wraps instead of overflowing.
        out = WriteOffset(out, static_cast<quint64>(baseOffset) + static_cast<quint64>(start));
        *out++ = u' ';
        *out++ = u' ';
        const qsizetype count = qMin<qsizetype>(16, length - start);
        for (qsizetype col = 0; col < 16; ++col) {
            // A short last line gets three spaces per absent byte, which keeps its character
            // column aligned with the lines above.
            if (col < count) {
                const unsigned char b = data[start + col];
                *out++ = HexDigits[b >> 4];
                *out++ = HexDigits[b & 0xF];
                *out++ = u' ';
            } else {
                *out++ = u' ';
                *out++ = u' ';
                *out++ = u' ';
            }
            if (col == 7)
                *out++ = u' ';
        }
        *out++ = u' ';
        for (qsizetype col = 0; col < count; ++col) {
            const unsigned char b = data[start + col];
            *out++ = (b >= 0x20 && b <= 0x7E) ? static_cast<char16_t>(b) : u'.';
        }
        *out++ = u'\n';
    }
    // Cuts off the uninitialized rest that the size estimate left over.
    text.truncate(out - begin);
    return text;
}

} // namespace Norvane

/*
 * Searches bytes for a fixed needle by first looking for two of its bytes that are likely to be
 * rare in log text. The constructor folds the needle if case is ignored and picks the two probe
 * positions by score. Find tests sixteen start positions per step where SSE2 is available,
 * confirms hits with MatchesAt, and finishes the tail one position at a time.
 */
#include "Norvane.Core/LogFilter/ByteSearch.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Norvane {

namespace {

bool IsAsciiLetter(unsigned char c)
{
    // Setting bit 0x20 maps upper case to lower: 'Q' (0x51) becomes 'q' (0x71). Neighbours stay
    // outside the range, as '[' becomes '{'.
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// How common a byte is in log text (higher: more common); picks the probe bytes.
int Commonness(unsigned char c, bool ignoreCase)
{
    static const char english[] = "etaoinshrdlcumwfgypbvkjxqz";
    if (c == ' ')
        return 1000;
    if (c >= '0' && c <= '9')
        return 700;
    if (IsAsciiLetter(c)) {
        const char lower = char(c | 0x20);
        // 'e' scores 500 and 'z' 125. With case respected, 'E' drops to 166; with case ignored,
        // either form of 'e' scores 600.
        const int rank = 500 - 15 * int(std::strchr(english, lower) - english);
        const bool upper = c < 'a';
        return ignoreCase ? rank + 100 : (upper ? rank / 3 : rank);
    }
    if (c >= 0x80)
        return 50;
    return 150; // punctuation
}

unsigned char Fold(unsigned char c, bool ignoreCase)
{
    return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

} // namespace

bool IsAsciiBytes(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

ByteSearch::ByteSearch(QByteArray needle, bool ignoreAsciiCase)
    : m_ignoreCase(ignoreAsciiCase)
{
    // Folding the needle once here means MatchesAt has to fold only the haystack.
    for (char& c : needle)
        c = char(Fold(static_cast<unsigned char>(c), m_ignoreCase));
    m_needle = std::move(needle);
    const qsizetype n = m_needle.size();
    if (n == 0)
        return;
    auto score = [&](qsizetype i) { return Commonness(static_cast<unsigned char>(m_needle[i]), m_ignoreCase); };
    m_first = 0;
    for (qsizetype i = 1; i < n; ++i) {
        if (score(i) < score(m_first))
            m_first = i;
    }
    // Starts on a position other than m_first where there is one; a one-byte needle uses 0 for
    // both. For "error" with case respected, 'r' scores lowest, so the probes become 1 and 2.
    m_second = m_first == 0 && n > 1 ? 1 : 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (i != m_first && score(i) < score(m_second))
            m_second = i;
    }
}

// The caller must make sure that a whole needle's length is readable at this address.
bool ByteSearch::MatchesAt(const char* at) const
{
    if (!m_ignoreCase)
        return std::memcmp(at, m_needle.constData(), size_t(m_needle.size())) == 0;
    for (qsizetype k = 0; k < m_needle.size(); ++k) {
        if (Fold(static_cast<unsigned char>(at[k]), true) != static_cast<unsigned char>(m_needle[k]))
            return false;
    }
    return true;
}

qsizetype ByteSearch::Find(QByteArrayView haystack, qsizetype from) const
{
    const qsizetype n = m_needle.size();
    const qsizetype size = haystack.size();
    // An empty needle matches at the starting position itself, up to and including the end.
    if (n == 0)
        return from <= size ? from : -1;
    const char* base = haystack.data();
    qsizetype p = from;
#if defined(__SSE2__)
    const auto a = static_cast<unsigned char>(m_needle[m_first]);
    const auto b = static_cast<unsigned char>(m_needle[m_second]);
    // A letter compares after OR 0x20 when case is ignored; other bytes compare exactly.
    const __m128i orA = _mm_set1_epi8(char(m_ignoreCase && IsAsciiLetter(a) ? 0x20 : 0));
    const __m128i orB = _mm_set1_epi8(char(m_ignoreCase && IsAsciiLetter(b) ? 0x20 : 0));
    const __m128i wantA = _mm_set1_epi8(char(a));
    const __m128i wantB = _mm_set1_epi8(char(b));
    const qsizetype last = std::max(m_first, m_second);
    // Both loads read 16 bytes, the farther one from p + last, so that much must remain. Start
    // positions closer to the end are left to the loop below.
    while (p + last + 16 <= size && p + n <= size) {
        const __m128i blockA = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p + m_first)), orA);
        const __m128i blockB
            = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p + m_second)), orB);
        unsigned mask
            = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(blockA, wantA), _mm_cmpeq_epi8(blockB, wantB))));
        // Bit k stands for start position p + k. Taking the lowest bit first returns the earliest
        // match; mask & (mask - 1) then clears that bit.
        while (mask) {
            const qsizetype at = p + __builtin_ctz(mask);
            // A start late in the block can leave too little room for the needle, so the length is
            // checked before comparing.
            if (at + n <= size && MatchesAt(base + at))
                return at;
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    // Covers the tail, or the whole search in builds without SSE2.
    for (; p + n <= size; ++p) {
        if (MatchesAt(base + p))
            return p;
    }
    return -1;
}

} // namespace Norvane

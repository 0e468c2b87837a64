/*
 * Compares, searches and hashes names, either by exact UTF-16 code units or with each unit
 * upper-cased first. NameComparer chooses between the two by its kind. Equality, order, search and
 * hash without case all follow OrdinalUpper, so names that compare equal also hash equal. Folding
 * turns one unit into exactly one unit, so lengths can be compared before any folding.
 */
#include "Norvane.Core/NameComparer.h"

#include <QChar>
#include <QHashFunctions>

#include <algorithm>

namespace Norvane {

char16_t OrdinalUpper(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    // Half of a surrogate pair has no case of its own, so letters outside the BMP stay
    // case-sensitive.
    if (QChar::isSurrogate(c))
        return c;
    const char32_t upper = QChar::toUpper(static_cast<char32_t>(c));
    // A code unit whose upper case lies outside the BMP keeps its own value.
    return upper > 0xFFFF ? c : static_cast<char16_t>(upper);
}

int CompareOrdinalIgnoreCase(const QString& a, const QString& b)
{
    return CompareOrdinalIgnoreCase(QStringView(a), QStringView(b));
}

int CompareOrdinalIgnoreCase(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i])
            continue;
        const char16_t ua = OrdinalUpper(pa[i]);
        const char16_t ub = OrdinalUpper(pb[i]);
        // The upper-cased units decide the order, so "_" (0x5F) sorts after both "a" and "A"
        // (0x41).
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

// OrdinalUpper with the ASCII case inline: scans over names and lines call it per character.
char16_t Upper(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return OrdinalUpper(c);
}

} // namespace

bool ContainsOrdinalIgnoreCase(QStringView text, QStringView upperNeedle)
{
    const qsizetype m = upperNeedle.size();
    // This must come before the loop, which reads needle[0].
    if (m == 0)
        return true;
    const char16_t* t = text.utf16();
    const char16_t* needle = upperNeedle.utf16();
    // A needle longer than the text makes last negative (3 - 5 = -2), so the loop does not run.
    for (qsizetype i = 0, last = text.size() - m; i <= last; ++i) {
        if (Upper(t[i]) != needle[0])
            continue;
        qsizetype j = 1;
        while (j < m && Upper(t[i + j]) == needle[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

bool EqualsOrdinalIgnoreCase(const QString& a, const QString& b)
{
    return a.size() == b.size() && CompareOrdinalIgnoreCase(a, b) == 0;
}

size_t HashOrdinalIgnoreCase(const QString& value, size_t seed)
{
    QString upper(value.size(), Qt::Uninitialized);
    const char16_t* src = reinterpret_cast<const char16_t*>(value.constData());
    char16_t* dst = reinterpret_cast<char16_t*>(upper.data());
    for (qsizetype i = 0; i < value.size(); ++i)
        dst[i] = OrdinalUpper(src[i]);
    return qHash(upper, seed);
}

bool NameComparer::Equals(const QString& a, const QString& b) const
{
    return m_kind == Kind::Ordinal ? a == b : EqualsOrdinalIgnoreCase(a, b);
}

int NameComparer::Compare(const QString& a, const QString& b) const
{
    if (m_kind == Kind::Ordinal) {
        const int c = QStringView(a).compare(QStringView(b), Qt::CaseSensitive);
        // Only the sign of the Qt result is relied on, so both kinds return -1, 0 or 1.
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return CompareOrdinalIgnoreCase(a, b);
}

size_t NameComparer::Hash(const QString& value, size_t seed) const
{
    return m_kind == Kind::Ordinal ? qHash(value, seed) : HashOrdinalIgnoreCase(value, seed);
}

} // namespace Norvane

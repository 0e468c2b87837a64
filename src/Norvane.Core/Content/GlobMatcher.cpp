/*
 * Compares a name with a mask in one loop, without recursion, remembering only the latest '*' and
 * where its run in the name ends.
 */
#include "Norvane.Core/Content/GlobMatcher.h"

#include <QChar>

namespace Norvane {

namespace {

// ASCII by arithmetic, the rest by the culture-independent Unicode lower-case mapping of
// each UTF-16 code unit.
inline char16_t Fold(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (QChar::isSurrogate(c))
        return c;
    const char32_t lower = QChar::toLower(static_cast<char32_t>(c));
    return lower > 0xFFFF ? c : static_cast<char16_t>(lower);
}

} // namespace

bool GlobMatcher::IsMatch(QStringView name, QStringView mask)
{
    const qsizetype n = name.size();
    const qsizetype m = mask.size();
    const char16_t* s = name.utf16();
    const char16_t* p = mask.utf16();
    qsizetype i = 0;
    qsizetype j = 0;
    qsizetype star = -1;
    qsizetype mark = 0;
    while (j < n) {
        if (i < m && p[i] == u'?') {
            ++i;
            ++j;
        } else if (i < m && Fold(p[i]) == Fold(s[j])) {
            ++i;
            ++j;
        } else if (i < m && p[i] == u'*') {
            star = i;
            mark = j;
            ++i;
        } else if (star < 0) {
            return false;
        } else {
            // Lets the latest '*' take one more unit and retries the mask after it. With "*b" and
            // "abb", the mask is used up at j = 2, so '*' grows to "ab" and the last 'b' matches.
            j = mark + 1;
            i = star + 1;
            mark = j;
        }
    }
    while (i < m && p[i] == u'*')
        ++i;
    return i == m;
}

} // namespace Norvane

/*
 * Runs a table of names and masks through the glob matcher, where * stands for any run of
 * characters, also an empty one, and ? for exactly one. The mask must cover the whole name, and
 * case is ignored.
 */
#include "Norvane.Core/Content/GlobMatcher.h"

#include <QString>

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

struct GlobCase
{
    const char16_t* Name;
    const char16_t* Mask;
    bool Expected;
};

TEST(GlobMatcherTest, MatchesTheTable)
{
    // The dot is an ordinary character, so "*.*" does not match "readme". For "abcbd" and "a*bd"
    // the star must be retried: the first b is followed by c, so the match succeeds only at the
    // second b.
    const GlobCase cases[] = {
        { u"Readme.TXT", u"*.txt", true }, { u"readme", u"*.*", false }, { u"a.b", u"*.*", true }, { u"", u"*", true },
        { u"", u"", true }, { u"a", u"", false }, { u"", u"?", false }, { u"abc", u"a?c", true },
        { u"ac", u"a?c", false }, { u"abcbd", u"a*bd", true }, { u"abcbde", u"a*bd", false }, { u"abc", u"***", true },
        { u"abc", u"a*", true }, { u"abc", u"*c", true }, { u"abc", u"*b", false }, { u"aXbXc", u"a*X*c", true },
        { u"report-2024.log", u"report-????.log", true }, { u"report-24.log", u"report-????.log", false },
        { u"\u00C9T\u00C9.doc", u"\u00E9t\u00E9.DOC", true }, // é folds to É above 127
        { u"\u0130", u"i", false }, // İ lower-cases to i only in Turkish rules
        { u"stra\u00DFe", u"STRASSE", false }, // no multi-character folding
        { u"a*b", u"a*b", true }, { u"a.txt", u"[a].txt", false }, // brackets are ordinary characters
    };
    for (const GlobCase& c : cases) {
        const QString name = QString::fromUtf16(c.Name);
        const QString mask = QString::fromUtf16(c.Mask);
        EXPECT_EQ(GlobMatcher::IsMatch(name, mask), c.Expected) << name.toStdString() << " vs " << mask.toStdString();
    }
}

} // namespace

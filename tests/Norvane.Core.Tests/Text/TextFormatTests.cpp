/*
 * Checks that patterns such as "{0:N2}" give the exact text expected for a locale and a list of
 * arguments. The table holds patterns that can be formatted. The last test holds those that
 * cannot, where Format throws and FormatOrPattern hands the pattern back unchanged.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Text/TextFormat.h"

#include <gtest/gtest.h>

#include <QDate>

using namespace Norvane;

namespace {

struct FormatCase
{
    const char* Locale;
    const char* Pattern;
    // The type held by each variant decides its plain form: an integer gets no separators, a
    // double takes the locale's decimal mark, and a bool gives "True".
    QVariantList Arguments;
    const char* Expected;
};

// GoogleTest finds this overload through the namespace of FormatCase, so the two must stay
// together.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    // Test names stay ASCII so that test runners can select them.
    std::string pattern;
    // Works on bytes, so "é" prints as two question marks. The cast matters where char is signed,
    // since such bytes would be negative and pass as ASCII.
    for (const char* p = c.Pattern; *p; ++p)
        pattern += (static_cast<unsigned char>(*p) < 128) ? *p : '?';
    *os << c.Locale << " \"" << pattern << "\"";
}

class TextFormatCases : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(TextFormatCases, FormatsAsExpected)
{
    const FormatCase& c = GetParam();
    const QLocale locale
        = QString::fromLatin1(c.Locale) == QLatin1String("C") ? QLocale::c() : QLocale(QString::fromLatin1(c.Locale));
    EXPECT_EQ(TextFormat::Format(locale, QString::fromUtf8(c.Pattern), c.Arguments), QString::fromUtf8(c.Expected));
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so that row fails if integers pass
// through one. Precision pads the digits and not the sign, so -7 with D3 gives "-007". Width is
// applied after the format: 5 with "{0,4:D2}" becomes "05" and then "  05", while a negative width
// pads on the right.
INSTANTIATE_TEST_SUITE_P(Table, TextFormatCases,
    ::testing::Values(FormatCase { "C", "no items", {}, "no items" },
        FormatCase { "C", "{0} of {1}", { 3, 10 }, "3 of 10" },
        FormatCase { "C", "{1} before {0}", { QStringLiteral("a"), QStringLiteral("b") }, "b before a" },
        FormatCase { "C", "{0}{0}", { 7 }, "77" },
        // Integers carry no group separators unless the item asks for them.
        FormatCase { "de_DE", "{0} files", { 1234567 }, "1234567 files" },
        FormatCase { "en_US", "{0}", { qint64(9007199254740993) }, "9007199254740993" },
        FormatCase { "de_DE", "{0:N0}", { 1234567 }, "1.234.567" },
        FormatCase { "en_US", "{0:N0}", { 1234567 }, "1,234,567" },
        FormatCase { "C", "{0:N0}", { 1234567 }, "1,234,567" }, FormatCase { "en_US", "{0:N}", { 1234 }, "1,234.00" },
        FormatCase { "de_DE", "{0}", { 1.5 }, "1,5" }, FormatCase { "C", "{0}", { 1.5 }, "1.5" },
        FormatCase { "de_DE", "{0}", { 1234.25 }, "1234,25" },
        FormatCase { "de_DE", "{0:N2}", { 1234.256 }, "1.234,26" }, FormatCase { "C", "{0:F1}", { 2.26 }, "2.3" },
        FormatCase { "C", "{0}", { 1e20 }, "1e+20" }, FormatCase { "C", "{0:D5}", { 42 }, "00042" },
        FormatCase { "C", "{0:D3}", { -7 }, "-007" }, FormatCase { "C", "{0:X}", { 255 }, "FF" },
        FormatCase { "C", "{0:x4}", { 255 }, "00ff" },
        FormatCase { "C", "[{0,5}]", { QStringLiteral("ab") }, "[   ab]" },
        FormatCase { "C", "[{0,-5}]", { QStringLiteral("ab") }, "[ab   ]" },
        FormatCase { "C", "[{0,4:D2}]", { 5 }, "[  05]" }, FormatCase { "C", "{{literal}} {0}", { 1 }, "{literal} 1" },
        FormatCase { "C", "{0}", { true }, "True" },
        FormatCase { "C", "{0:yyyy-MM-dd}", { QDate(2024, 2, 29) }, "2024-02-29" },
        FormatCase { "C", "caf\xC3\xA9 {0}", { QString::fromUtf8("\xE2\x82\xAC") }, "caf\xC3\xA9 \xE2\x82\xAC" }));

TEST(TextFormat, MalformedPatternsAreFormatErrorsOrComeBackUnformatted)
{
    const char* patterns[] = { "{1}", "{0", "0}", "{}", "{x}", "{0:Q}", "{0,abc}", "{0:D2}" };
    // One double makes "{1}" point past the list and "{0:D2}" ask for integer digits of a
    // non-integer. The other patterns are wrong whatever the argument is.
    const QVariantList args { 1.5 };
    for (const char* p : patterns) {
        const QString pattern = QString::fromLatin1(p);
        EXPECT_THROW(TextFormat::Format(QLocale::c(), pattern, args), FormatError) << p;
        EXPECT_EQ(TextFormat::FormatOrPattern(QLocale::c(), pattern, args), pattern) << p;
    }
}

} // namespace

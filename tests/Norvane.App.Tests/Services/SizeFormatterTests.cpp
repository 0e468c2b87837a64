/*
 * Checks SizeFormatter::Humanize against a table of byte counts while a locale with a decimal
 * comma is the default.
 */
#include "Norvane.App/Services/SizeFormatter.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace Norvane;

TEST(SizeFormatter, HumanizesWithOneDecimalAndAnInvariantPoint)
{
    // The unit is chosen before rounding: 1048575 / 1024 is about 1023.999, which rounds to 1024
    // but stays in KB. 1280 / 1024 is 1.25, shown as 1.3.
    const struct
    {
        qint64 bytes;
        const char* text;
    } cases[] = {
        { -5, "0 B" },
        { 0, "0 B" },
        { 512, "512 B" },
        { 1023, "1023 B" },
        { 1024, "1 KB" },
        { 1280, "1.3 KB" },
        { 1536, "1.5 KB" },
        { 1048575, "1024 KB" },
        { 1048576, "1 MB" },
        { 5LL * 1024 * 1024 * 1024, "5 GB" },
        { 1LL << 50, "1 PB" },
        { std::numeric_limits<qint64>::max(), "8192 PB" },
    };
    // The user's locale must not change the decimal point.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const auto& c : cases)
        EXPECT_EQ(SizeFormatter::Humanize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    QLocale::setDefault(previous);
}

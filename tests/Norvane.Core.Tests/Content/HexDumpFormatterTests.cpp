/*
 * Compares hex dumps with exact expected text: an offset, sixteen byte columns with a wider gap
 * after the eighth, and the same bytes as characters. Short last lines are padded so that their
 * characters stay aligned.
 */
#include "Norvane.Core/Content/HexDumpFormatter.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

TEST(HexDumpFormatterTest, GoldenTextOfAFullAndAPartialLine)
{
    QByteArray bytes;
    for (int i = 0; i < 20; ++i)
        bytes.append(char(i));
    // Second line: 4 byte columns, 12 blank ones (3 spaces each), the extra space after the
    // 8th column and the separating space before the characters.
    const QString expected
        = QStringLiteral("00000100  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  ................\n")
        + QStringLiteral("00000110  10 11 12 13 ") + QString(12 * 3 + 1 + 1, u' ') + QStringLiteral("....\n");
    const QString text = HexDumpFormatter::Format(bytes, 0x100);
    EXPECT_EQ(text.toStdString(), expected.toStdString());
    // A full line has 8 offset digits, 2 spaces, 16 * 3 for the bytes, 1 + 1 extra spaces and 16
    // characters, which makes 76.
    EXPECT_EQ(text.indexOf(u'\n'), 76);
}

TEST(HexDumpFormatterTest, PrintableCharactersLongOffsetsAndEmptyInput)
{
    const QByteArray bytes("Hello, World!\x7F\x80~ ", 17);
    const QString blank15 = QString(15 * 3 + 1 + 1, u' ');
    EXPECT_EQ(HexDumpFormatter::Format(bytes, 0),
        QStringLiteral("00000000  48 65 6C 6C 6F 2C 20 57  6F 72 6C 64 21 7F 80 7E  Hello, World!..~\n")
            + QStringLiteral("00000010  20 ") + blank15 + QStringLiteral(" \n"));
    // Eight digits are the least width of an offset, so this one keeps all eleven.
    EXPECT_EQ(HexDumpFormatter::Format(QByteArray("A"), 0x123456789AB),
        QStringLiteral("123456789AB  41 ") + blank15 + QStringLiteral("A\n"));
    EXPECT_TRUE(HexDumpFormatter::Format(QByteArray(), 0).isEmpty());
}

} // namespace

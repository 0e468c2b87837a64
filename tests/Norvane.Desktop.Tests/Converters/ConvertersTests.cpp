/*
 * Runs three converters through tables of QVariant inputs and expected results. What the tables
 * share is strictness about the held type: a value of another type is not coerced, but falls to
 * the result for "no match". Each loop streams the inputs into the failure message, so a failing
 * row can be recognised.
 */
#include "Norvane.App/Services/FileColorClass.h"
#include "Norvane.Core/Compare/DiffRow.h"
#include "Norvane.Desktop/Converters/BoolToTextWrappingConverter.h"
#include "Norvane.Desktop/Converters/DiffSideBrushConverter.h"
#include "Norvane.Desktop/Converters/EnumEqualsConverter.h"
#include "Norvane.Desktop/Converters/SortGlyphConverter.h"

#include <gtest/gtest.h>

#include <QVariant>

using namespace Norvane;

namespace {

TEST(Converters, EnumEqualsOnlyForTheSameEnumerationAndValue)
{
    const QVariant size = QVariant::fromValue(SortColumn::Size);
    // A plain number or the enumerator's name as a string does not match, and neither does an
    // empty variant. The parameter must hold the enumeration itself.
    const struct
    {
        QVariant Value;
        QVariant Parameter;
        bool Expected;
    } cases[] = {
        { size, QVariant::fromValue(SortColumn::Size), true },
        { size, QVariant::fromValue(SortColumn::Name), false },
        { size, QVariant(1), false },
        { size, QVariant(QStringLiteral("Size")), false },
        { QVariant::fromValue(FileColorClass::Archive), QVariant::fromValue(FileColorClass::Archive), true },
        // The same number in another enumeration is another value.
        { QVariant::fromValue(FileColorClass::Folder), QVariant::fromValue(SortColumn::Size), false },
        { QVariant(), QVariant::fromValue(SortColumn::Size), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnumEqualsConverter::Convert(c.Value, c.Parameter), c.Expected)
            << c.Value.typeName() << " " << c.Parameter.typeName();
}

TEST(Converters, SortGlyphAndWrapFollowOnlyATrueBoolean)
{
    // QVariant::toBool() would turn both 1 and "true" into true, so the last two rows fail if a
    // converter relies on it instead of checking the held type.
    const struct
    {
        QVariant Value;
        QString Glyph;
        QTextOption::WrapMode Wrap;
    } cases[] = {
        { QVariant(true), QStringLiteral("▲"), QTextOption::WrapAtWordBoundaryOrAnywhere },
        { QVariant(false), QStringLiteral("▼"), QTextOption::NoWrap },
        { QVariant(), QStringLiteral("▼"), QTextOption::NoWrap },
        { QVariant(1), QStringLiteral("▼"), QTextOption::NoWrap },
        { QVariant(QStringLiteral("true")), QStringLiteral("▼"), QTextOption::NoWrap },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SortGlyphConverter::Convert(c.Value), c.Glyph) << c.Value.toString().toStdString();
        EXPECT_EQ(BoolToTextWrappingConverter::Convert(c.Value), c.Wrap) << c.Value.toString().toStdString();
    }
}

TEST(Converters, DiffSideBrushByKindAndSide)
{
    // The side travels as a plain string, so its spelling and case matter.
    const QVariant left(QStringLiteral("Left"));
    const QVariant right(QStringLiteral("Right"));
    // The colours are AARRGGBB: alpha 0x33 is 51 of 255, a 20% tint, and 0x00 is fully
    // transparent. An added line tints the right and leaves the left grey, a removed line does the
    // reverse, and a changed line tints both. A kind that is not a DiffKind, such as the number 1,
    // gets the transparent brush of equal lines. QColor::fromRgba is needed because the
    // QColor(QRgb) constructor ignores alpha.
    const struct
    {
        QVariant Kind;
        QVariant Side;
        QColor Expected;
    } cases[] = {
        { QVariant::fromValue(DiffKind::Added), left, QColor::fromRgba(0x12808080) },
        { QVariant::fromValue(DiffKind::Added), right, QColor::fromRgba(0x333FB950) },
        // Only "Left" exactly is the left side.
        { QVariant::fromValue(DiffKind::Added), QVariant(QStringLiteral("left")), QColor::fromRgba(0x333FB950) },
        { QVariant::fromValue(DiffKind::Added), QVariant(), QColor::fromRgba(0x333FB950) },
        { QVariant::fromValue(DiffKind::Removed), left, QColor::fromRgba(0x33E04F5F) },
        { QVariant::fromValue(DiffKind::Removed), right, QColor::fromRgba(0x12808080) },
        { QVariant::fromValue(DiffKind::Changed), left, QColor::fromRgba(0x33D8A657) },
        { QVariant::fromValue(DiffKind::Changed), right, QColor::fromRgba(0x33D8A657) },
        { QVariant::fromValue(DiffKind::Equal), left, QColor::fromRgba(0x00FFFFFF) },
        { QVariant(1), right, QColor::fromRgba(0x00FFFFFF) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiffSideBrushConverter::Convert(c.Kind, c.Side).color(), c.Expected)
            << c.Kind.typeName() << " " << c.Side.toString().toStdString();
}

} // namespace

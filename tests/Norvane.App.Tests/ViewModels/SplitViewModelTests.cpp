/*
 * Checks the model behind the dialog for splitting a file: which piece size results from a preset
 * or a typed number, and which property changes are announced. The chosen preset decides where the
 * size comes from, its own byte count or the custom text. The tests also fix the starting state
 * and the order of the change signals.
 */
#include "Norvane.App/ViewModels/SplitViewModel.h"
#include "ViewModels/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Norvane;
using namespace Norvane::Testing;

TEST(SplitViewModel, StartsAt100MBWithACrcFile)
{
    SplitViewModel model(QStringLiteral("disk.img"), 123);
    EXPECT_EQ(model.FileName(), QStringLiteral("disk.img"));
    EXPECT_EQ(model.SelectedPreset().Label, QStringLiteral("100 MB"));
    EXPECT_FALSE(model.IsCustom());
    EXPECT_EQ(model.PieceSizeBytes(), 104'857'600);
    EXPECT_TRUE(model.WriteCrc());
    EXPECT_EQ(model.CustomMegabytes(), QStringLiteral("100"));
}

TEST(SplitViewModel, HasTheSixPresetsWithTheirExactSizes)
{
    // A megabyte here is 1,048,576 bytes, so 700 MB is 734,003,200. The custom entry holds 0
    // because its size comes from the text.
    const QList<SplitSizePreset> expected {
        { QStringLiteral("Floppy \u2014 1.44 MB"), 1'457'664 },
        { QStringLiteral("10 MB"), 10'485'760 },
        { QStringLiteral("100 MB"), 104'857'600 },
        { QStringLiteral("CD \u2014 700 MB"), 734'003'200 },
        { QStringLiteral("DVD \u2014 4480 MB"), 4'697'620'480 },
        { QStringLiteral("Custom (MB)"), 0 },
    };
    SplitViewModel model(QStringLiteral("f"), 0);
    EXPECT_EQ(model.Presets(), expected);
    EXPECT_EQ(expected[1].ToString(), QStringLiteral("SplitSizePreset { Label = 10 MB, Bytes = 10485760 }"));
    // Leaves out the sixth preset, whose piece size is not its Bytes value.
    for (const SplitSizePreset& preset : expected.first(5)) {
        model.SetSelectedPreset(preset);
        EXPECT_EQ(model.PieceSizeBytes(), preset.Bytes);
    }
}

TEST(SplitViewModel, ReadsTheCustomSizeInTheInvariantCulture)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    // The text is a number of megabytes with a point as decimal sign: 1.5 gives 1,572,864 bytes.
    // Text that is no number, or has a comma, gives 0, as do negative values and results below one
    // byte. 1e13 would exceed the 64-bit range and is held at its maximum.
    const std::pair<const char*, qint64> cases[] = {
        { "1.5", 1'572'864 },
        { " 2 ", 2'097'152 },
        { "1e3", 1'048'576'000 },
        { "1e13", max },
        { "0.0000001", 0 },
        { "", 0 },
        { "abc", 0 },
        { "0", 0 },
        { "-3", 0 },
        { "1,5", 0 },
        { "1,000", 0 },
        { "nan", 0 },
        { "inf", max },
        { "-inf", 0 },
        { "+2", 2'097'152 },
    };
    SplitViewModel model(QStringLiteral("f"), 0);
    model.SetSelectedPreset(model.Presets().last());
    EXPECT_TRUE(model.IsCustom());
    EXPECT_EQ(model.PieceSizeBytes(), 104'857'600); // the default "100"
    for (const auto& [text, bytes] : cases) {
        model.SetCustomMegabytes(QString::fromLatin1(text));
        EXPECT_EQ(model.PieceSizeBytes(), bytes) << '"' << text << '"';
    }
    // Another preset ignores the text, however bad it is.
    model.SetCustomMegabytes(QStringLiteral("junk"));
    model.SetSelectedPreset(model.Presets().at(1));
    EXPECT_EQ(model.PieceSizeBytes(), 10'485'760);
}

TEST(SplitViewModel, AnnouncesOnlyRealChangesAndIsCustomBeforeSelectedPreset)
{
    SplitViewModel model(QStringLiteral("f"), 0);
    ChangeLog log(model);
    // These three calls repeat the starting values, so the log must stay empty.
    model.SetSelectedPreset(model.Presets().at(2));
    model.SetCustomMegabytes(QStringLiteral("100"));
    model.SetWriteCrc(true);
    EXPECT_TRUE(log.Names().isEmpty());
    model.SetSelectedPreset(model.Presets().at(5));
    model.SetCustomMegabytes(QStringLiteral("7"));
    model.SetWriteCrc(false);
    // IsCustom comes first, so a listener told of the new preset already knows whether the text
    // applies.
    EXPECT_EQ(log.Names(),
        (QStringList { QStringLiteral("IsCustom"), QStringLiteral("SelectedPreset"), QStringLiteral("CustomMegabytes"),
            QStringLiteral("WriteCrc") }));
}

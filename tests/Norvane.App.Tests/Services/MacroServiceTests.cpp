/*
 * Exercises recording, saving, finding and deleting macros through a MacroService built over a
 * configuration double that counts saves. Each test gets a fresh fixture, in which the service and
 * the assertions share one config object. Stopping a recording returns the steps without raising
 * the save count; storing them under a name is a separate call.
 */
#include "Norvane.App/Services/MacroService.h"
#include "Norvane.Core/Errors.h"

#include "Support/RecordingConfigService.h"

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

class MacroFixture : public testing::Test
{
protected:
    std::shared_ptr<RecordingConfigService> config = std::make_shared<RecordingConfigService>();
    // Declared after config, since members are initialised in declaration order and the
    // constructor takes that pointer.
    MacroService macros { config };

    int Saves() { return config->Recorder().Saves; }
};

TEST_F(MacroFixture, RecordsOnlyWhileRecordingAndNeverItsOwnActions)
{
    int changes = 0;
    const auto subscription = macros.RecordingChanged().Subscribe([&] { ++changes; });
    macros.RecordAction(QStringLiteral("file.copy"));
    macros.StartRecording();
    EXPECT_TRUE(macros.IsRecording());
    // Three of the seven ids survive: "macro.play", "macro.record", the empty id and
    // "view.customizeToolbar" are dropped, while "Macro.Play" stays because the match is
    // case-sensitive.
    for (const char* id :
        { "file.copy", "macro.play", "macro.record", "", "view.customizeToolbar", "Macro.Play", "panel.switch" })
        macros.RecordAction(QString::fromUtf8(id));
    const QStringList steps = macros.StopRecording();
    EXPECT_FALSE(macros.IsRecording());
    EXPECT_EQ(steps, (QStringList { "file.copy", "Macro.Play", "panel.switch" }));
    macros.RecordAction(QStringLiteral("file.move"));
    EXPECT_EQ(macros.RecordedSteps(), steps);
    // One notification for the start and one for the stop; recorded or ignored actions raise none.
    EXPECT_EQ(changes, 2);

    // A new recording starts empty; stopping without steps gives an empty list.
    macros.StartRecording();
    EXPECT_TRUE(macros.StopRecording().isEmpty());
    EXPECT_EQ(Saves(), 0);
}

TEST_F(MacroFixture, SaveReplacesTheMacroOfExactlyThatName)
{
    macros.Save(QStringLiteral("m"), {});
    EXPECT_EQ(Saves(), 0);
    EXPECT_TRUE(macros.Macros().isEmpty());

    macros.Save(QStringLiteral("m"), { "a" });
    macros.Save(QStringLiteral("m"), { "b", "c" });
    macros.Save(QStringLiteral("M"), { "d" });
    // Three saves leave two macros, because the second "m" replaces the first while "M" counts as
    // another name.
    EXPECT_EQ(Saves(), 3);
    ASSERT_EQ(macros.Macros().size(), 2);
    EXPECT_EQ(macros.Find(QStringLiteral("m"))->Steps, (QStringList { "b", "c" }));
    EXPECT_EQ(macros.Find(QStringLiteral("M"))->Steps, QStringList { "d" });
    EXPECT_EQ(macros.Find(QStringLiteral(" m")), std::nullopt);
    EXPECT_EQ(config->Recorder().SavedMacros, macros.Macros());

    // An unknown name changes nothing, so the count stays at 3.
    macros.Delete(QStringLiteral("x"));
    EXPECT_EQ(Saves(), 3);
    macros.Delete(QStringLiteral("m"));
    EXPECT_EQ(Saves(), 4);
    ASSERT_EQ(macros.Macros().size(), 1);
    EXPECT_EQ(macros.Macros().first().Name, QStringLiteral("M"));
}

TEST_F(MacroFixture, DeleteRemovesEveryMacroOfThatName)
{
    MacroConfig twin;
    twin.Name = QStringLiteral("twin");
    twin.Steps = QStringList { "a" };
    // Written straight into the settings, because Save replaces a macro of the same name and could
    // not produce twins.
    config->Current().Macros() = { twin, twin };
    macros.Delete(QStringLiteral("twin"));
    EXPECT_TRUE(macros.Macros().isEmpty());
    EXPECT_EQ(Saves(), 1);
}

TEST_F(MacroFixture, ABlankNameIsRefused)
{
    for (const QString& name : { QString(), QStringLiteral("  ") }) {
        try {
            macros.Save(name, { "a" });
            ADD_FAILURE();
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.ParamName(), QStringLiteral("name"));
        }
    }
    EXPECT_EQ(Saves(), 0);
    EXPECT_THROW(MacroService(nullptr), ArgumentError);
}

} // namespace

/*
 * Exercises ToolbarService over a configuration double that counts saves and keeps the last saved
 * toolbar. While the stored list is empty the service reports built-in defaults; the first editing
 * call that goes through copies them into the settings and then works on that copy. The tests
 * therefore compare three views: what the service reports, what the settings hold, and what was
 * saved.
 */
#include "Norvane.App/Services/ToolbarService.h"
#include "Norvane.Core/Errors.h"

#include "Support/RecordingConfigService.h"

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

class ToolbarFixture : public testing::Test
{
protected:
    std::shared_ptr<RecordingConfigService> config = std::make_shared<RecordingConfigService>();
    ToolbarService toolbar { config };

    // Refers to the live list in the settings, not to what the service reports, so it is empty
    // while the defaults are only being shown.
    const QList<ToolbarButtonConfig>& Stored() { return config->Current().Toolbar(); }
    int Saves() { return config->Recorder().Saves; }
};

// Sets only the kind and the action id and leaves the other fields at their initial values, so
// comparing with it also checks that those were not filled.
ToolbarButtonConfig Button(const char* kind, const char* actionId)
{
    ToolbarButtonConfig button;
    button.Kind = QString::fromUtf8(kind);
    button.ActionId = QString::fromUtf8(actionId);
    return button;
}

TEST_F(ToolbarFixture, FreshSettingsShowTheFifteenDefaultsWithoutStoringThem)
{
    const auto buttons = toolbar.Buttons();
    ASSERT_EQ(buttons.size(), 15);
    EXPECT_EQ(buttons.at(0), Button("action", "file.view"));
    EXPECT_EQ(buttons.at(3), Button("separator", ""));
    EXPECT_EQ(buttons.at(14), Button("action", "tools.synchronize"));
    // Twelve of the fifteen defaults give an action id; the other three, such as the separator at
    // index 3, are left out.
    EXPECT_EQ(toolbar.ButtonActionIds(),
        (QStringList { "file.view", "file.edit", "file.filterLines", "file.copy", "file.move", "file.makeDirectory",
            "file.delete", "archive.pack", "archive.unpack", "search.files", "net.connect", "tools.synchronize" }));
    EXPECT_TRUE(toolbar.Contains(QStringLiteral("file.copy")));
    EXPECT_FALSE(toolbar.Contains(QStringLiteral("File.Copy")));
    EXPECT_TRUE(Stored().isEmpty());
}

TEST_F(ToolbarFixture, AddingAPresentOrEmptyIdSavesNothing)
{
    toolbar.Add(QStringLiteral("file.copy"));
    toolbar.Add(QString());
    EXPECT_EQ(Saves(), 0);
    EXPECT_TRUE(Stored().isEmpty());
}

TEST_F(ToolbarFixture, TheFirstChangeStoresTheDefaultsPlusTheChange)
{
    toolbar.Add(QStringLiteral("tools.checksum"));
    EXPECT_EQ(Saves(), 1);
    // The fifteen defaults plus the added button give 16; had the defaults not been copied first,
    // the list would hold one entry and the toolbar would lose the rest.
    ASSERT_EQ(Stored().size(), 16);
    EXPECT_EQ(config->Recorder().SavedToolbar, Stored());
    EXPECT_EQ(Stored().last(), Button("action", "tools.checksum"));
    EXPECT_EQ(Stored().mid(0, 15), ToolbarService::DefaultButtons());

    toolbar.AddSeparator();
    EXPECT_EQ(Stored().size(), 17);
    EXPECT_EQ(Stored().last(), Button("separator", ""));
    toolbar.RemoveAt(0);
    EXPECT_EQ(Stored().size(), 16);
    EXPECT_EQ(Stored().first(), Button("action", "file.edit"));
    // One save each for Add, AddSeparator and RemoveAt.
    EXPECT_EQ(Saves(), 3);
}

TEST_F(ToolbarFixture, RemovingOutOfRangeCopiesTheDefaultsInButSavesNothing)
{
    toolbar.RemoveAt(99);
    // Index 15 is the first one past the fifteen defaults, and -1 the first one below them.
    toolbar.RemoveAt(15);
    toolbar.RemoveAt(-1);
    EXPECT_EQ(Stored().size(), 15);
    EXPECT_EQ(Saves(), 0);
}

TEST_F(ToolbarFixture, CommandButtonsAreTrimmedAndFilledWithDefaults)
{
    // A missing label falls back to the trimmed command, and a blank icon to a default one.
    toolbar.AddCommand(QString(), QStringLiteral("  /usr/bin/gitk  "), QString(), QStringLiteral(" "));
    toolbar.AddCommand(
        QStringLiteral(" Term "), QStringLiteral("xterm"), QStringLiteral(" -e top "), QStringLiteral(" T "));
    // A command that is blank after trimming adds nothing, even with a label, which leaves two
    // saves and 15 + 2 = 17 buttons.
    toolbar.AddCommand(QStringLiteral("Nothing"), QStringLiteral("   "), QString(), QString());
    EXPECT_EQ(Saves(), 2);
    ASSERT_EQ(Stored().size(), 17);
    const ToolbarButtonConfig& gitk = Stored().at(15);
    EXPECT_EQ(gitk.Kind, QStringLiteral("command"));
    EXPECT_EQ(gitk.Command, QStringLiteral("/usr/bin/gitk"));
    EXPECT_EQ(gitk.Label, QStringLiteral("/usr/bin/gitk"));
    EXPECT_EQ(gitk.Arguments, QString());
    // Compared as UTF-32 because this code point lies above 0xFFFF and takes two QChar units in a
    // QString.
    EXPECT_EQ(gitk.Icon->toUcs4(), QList<uint> { 0x1F680 });
    EXPECT_EQ(gitk.ActionId, QString());
    const ToolbarButtonConfig& term = Stored().at(16);
    EXPECT_EQ(term.Label, QStringLiteral("Term"));
    EXPECT_EQ(term.Arguments, QStringLiteral("-e top"));
    EXPECT_EQ(term.Icon, QStringLiteral("T"));
    // Command buttons are not action buttons.
    EXPECT_EQ(toolbar.ButtonActionIds().size(), 12);
}

TEST_F(ToolbarFixture, OnlyKindsEmptyAndActionWithAnIdCountAsActionButtons)
{
    // Held by reference so that the size check at the end sees what Add appended.
    auto& stored = config->Current().Toolbar();
    ToolbarButtonConfig noKind = Button("", "a.none");
    // An absent kind differs from an empty one: "a.empty" is reported below, "a.none" is not.
    noKind.Kind = std::nullopt;
    stored = { Button("", "a.empty"), Button("action", "a.action"), Button("Action", "a.upper"),
        Button("command", "a.command"), Button("separator", "a.separator"), Button("action", ""), noKind };
    EXPECT_EQ(toolbar.ButtonActionIds(), (QStringList { "a.empty", "a.action" }));
    EXPECT_TRUE(toolbar.Contains(QStringLiteral("a.empty")));
    EXPECT_FALSE(toolbar.Contains(QStringLiteral("a.command")));
    // The id is present only on a command button, which does not count, so Add appends an action
    // button and seven entries become eight.
    toolbar.Add(QStringLiteral("a.command"));
    EXPECT_EQ(stored.size(), 8);
}

TEST(ToolbarService, NeedsTheSettings)
{
    try {
        ToolbarService service(nullptr);
        ADD_FAILURE();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.ParamName(), QStringLiteral("config"));
    }
}

} // namespace

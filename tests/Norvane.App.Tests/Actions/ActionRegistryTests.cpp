/*
 * Checks the building blocks beneath the invoker: definitions and contexts that refuse missing
 * parts, a registry that keeps order and unique ids, and the glyph chosen for each action id.
 * Refusals are checked by the parameter name carried in the ArgumentError, which shows that the
 * right argument was rejected and not merely that something was thrown.
 */
#include "Norvane.App/Actions/ActionContext.h"
#include "Norvane.App/Actions/ActionGlyphs.h"
#include "Norvane.App/Actions/ActionRegistry.h"
#include "Norvane.Core/Errors.h"

#include "Support/ActionTestDoubles.h"

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Returns the parameter named by the ArgumentError that fn throws. Other exception types pass
// through and fail the test; without an exception the marker text comes back, which matches none
// of the expected names.
QString ParamNameOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const ArgumentError& error) {
        return error.ParamName();
    }
    return QStringLiteral("<no error>");
}

TEST(ActionDefinition, RefusesAnEmptyIdOrNameAndMissingWork)
{
    // This work is valid, so each case below has exactly one bad argument and the reported name
    // can only be that one's.
    const ActionWork work = [](const ActionContext&) { return NullShellView::Done(); };
    EXPECT_EQ(ParamNameOf([&] { ActionDefinition(QString(), QStringLiteral("N"), ActionCategory::Panel, 0, work); }),
        QStringLiteral("id"));
    EXPECT_EQ(ParamNameOf([&] { ActionDefinition(QStringLiteral("a"), QString(), ActionCategory::Panel, 0, work); }),
        QStringLiteral("name"));
    EXPECT_EQ(
        ParamNameOf([&] { ActionDefinition(QStringLiteral("a"), QStringLiteral("N"), ActionCategory::Panel, 0, {}); }),
        QStringLiteral("execute"));
}

TEST(ActionContext, NeedsBothTheModelAndTheShell)
{
    NullShellView shell;
    EXPECT_EQ(ParamNameOf([&] { ActionContext(nullptr, &shell); }), QStringLiteral("main"));
    EXPECT_EQ(ParamNameOf([&] { ActionContext(StandInModel(), nullptr); }), QStringLiteral("shell"));
    const ActionContext context(StandInModel(), &shell);
    EXPECT_EQ(&context.Shell(), &shell);
    // Compares addresses, so it relies on StandInModel giving the same pointer on each call.
    EXPECT_EQ(&context.Main(), StandInModel());
}

TEST(ActionRegistry, KeepsTheGivenOrderAndFindsIdsCaseSensitively)
{
    // The ids are deliberately out of alphabetical order: sorted, "a.first" would be at index 0,
    // not at 1 as checked below.
    const ActionRegistry registry({ MakeAction(QStringLiteral("file.copy")), MakeAction(QStringLiteral("a.first")),
        MakeAction(QStringLiteral("z")) });
    ASSERT_EQ(registry.All().size(), 3);
    EXPECT_EQ(registry.All().at(1).Id(), QStringLiteral("a.first"));
    ASSERT_NE(registry.Find(QStringLiteral("file.copy")), nullptr);
    EXPECT_EQ(registry.Find(QStringLiteral("file.copy"))->Name(), QStringLiteral("file.copy name"));
    EXPECT_EQ(registry.Find(QStringLiteral("File.Copy")), nullptr);
    // The trailing space counts: ids are not trimmed before the lookup.
    EXPECT_EQ(registry.Find(QStringLiteral("file.copy ")), nullptr);
    EXPECT_EQ(registry.Find(QString()), nullptr);
}

TEST(ActionRegistry, RefusesTwoActionsWithOneId)
{
    // The two equal ids have another between them, so comparing neighbours alone would miss the
    // duplicate.
    EXPECT_EQ(ParamNameOf([] {
        ActionRegistry(
            { MakeAction(QStringLiteral("a")), MakeAction(QStringLiteral("b")), MakeAction(QStringLiteral("a")) });
    }),
        QStringLiteral("actions"));
    // Ids that differ in case are two actions.
    EXPECT_NO_THROW(ActionRegistry({ MakeAction(QStringLiteral("a")), MakeAction(QStringLiteral("A")) }));
}

TEST(ActionGlyphs, AreSingleCodePointsWithoutVariationSelectors)
{
    const std::pair<const char*, char32_t> cases[] = {
        { "file.copy", 0x1F4CB },
        { "file.move", 0x27A1 },
        { "file.delete", 0x1F5D1 },
        { "file.edit", 0x270F },
        { "file.properties", 0x2139 },
        { "tools.split", 0x2702 },
        { "tools.compareDirectories", 0x2696 },
        { "macro.record", 0x23FA },
        { "panel.back", 0x25C0 },
        { "panel.editPath", 0x1F589 },
        { "view.commandPalette", 0x2328 },
        { "view.quickView", 0x1F441 },
        { "view.settings", 0x2699 },
        { "help.about", 0x2753 },
        // Shared glyphs.
        { "net.connect", 0x1F310 },
        { "net.connections", 0x1F310 },
        { "panel.driveLeft", 0x1F4BD },
        { "panel.driveRight", 0x1F4BD },
        { "panel.refresh", 0x1F504 },
        { "tools.synchronize", 0x1F504 },
        { "panel.newTab", 0x2795 },
        { "mark.selectByMask", 0x2795 },
        { "macro.play", 0x25B6 },
        { "panel.forward", 0x25B6 },
        // No entry: the bullet.
        { "mark.toggle", 0x2022 },
        { "mark.toggleWithSize", 0x2022 },
        { "panel.enter", 0x2022 },
        { "cursor.up", 0x2022 },
        { "no.such.action", 0x2022 },
        { "File.Copy", 0x2022 },
        { "", 0x2022 },
    };
    for (const auto& [id, codePoint] : cases) {
        // Counting in UCS-4 makes a surrogate pair one element: 0x1F4CB takes two UTF-16 units but
        // counts as one. A variation selector after the glyph would make the size 2.
        const QList<uint> ucs4 = ActionGlyphs::For(QString::fromUtf8(id)).toUcs4();
        ASSERT_EQ(ucs4.size(), 1) << id;
        EXPECT_EQ(ucs4.first(), codePoint) << id;
    }
    // A null string gets the bullet too, like the empty one in the table.
    EXPECT_EQ(ActionGlyphs::For(QString()), QStringLiteral("\u2022"));
    // Byte-exact: the clipboard is four UTF-8 bytes, nothing after it.
    EXPECT_EQ(ActionGlyphs::For(QStringLiteral("file.copy")).toUtf8(), QByteArray("\xF0\x9F\x93\x8B"));
    // 0x27A1 lies below 0x10000, so it takes three bytes where the clipboard takes four.
    EXPECT_EQ(ActionGlyphs::For(QStringLiteral("file.move")).toUtf8(), QByteArray("\xE2\x9E\xA1"));
}

} // namespace

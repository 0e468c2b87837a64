/*
 * Checks what the function key row and the main menu show for a given registry, key map and
 * language. Both builders are called as static functions that take plain pointers, so a test can
 * leave out a collaborator by passing null and look at the fallback. The function key bar accepts
 * a missing registry, while the menu bar insists on one. Results are compared as values, which
 * makes ids, captions, order and enabled flags part of the contract.
 */
#include "Norvane.App/Actions/ActionRegistry.h"
#include "Norvane.App/Actions/FunctionKeyBar.h"
#include "Norvane.App/Actions/MenuBar.h"
#include "Norvane.App/Input/DefaultKeymap.h"
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.Core/Errors.h"

#include "Support/ActionTestDoubles.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Knows a few texts; every other key falls back as the real service does.
class FewTexts final : public ILocalizationService
{
public:
    QHash<QString, QString> Texts;
    Event<> Changed;

    QList<LanguageInfo> Languages() const override { return {}; }
    QString Translate(const QString& key, const std::optional<QString>& fallback) const override
    {
        // Without a stored text the caller's fallback is returned, and without a fallback the key
        // itself, so a missing translation shows up as readable text and not as an empty caption.
        return Texts.value(key, fallback.value_or(key));
    }
    QString Format(const QString& key, const QVariantList&) const override { return Translate(key, std::nullopt); }
    void SetLanguage(const QString&) override { }
    Event<>& LanguageChanged() override { return Changed; }
};

// Flattens a row to "key:action:caption" per item, with ":off" added for disabled ones, so that
// one string comparison covers order and content. An empty slot has neither id nor caption: F3
// then prints as "F3:::off".
QString Keys(const QList<FunctionKeyItem>& items)
{
    QStringList keys;
    for (const auto& item : items)
        keys << item.Key + QLatin1Char(':') + item.ActionId + QLatin1Char(':') + item.Caption
                + (item.IsEnabled ? QString() : QStringLiteral(":off"));
    return keys.join(QLatin1Char(' '));
}

TEST(FunctionKeyBar, WithoutRegistryOrLanguageEveryKeyIsEnabledWithItsEnglishCaption)
{
    // With no registry to ask, an action counts as available; with no language service the
    // built-in captions are used.
    EXPECT_EQ(Keys(FunctionKeyBar::Build(nullptr, 0, nullptr)),
        QStringLiteral("F3:file.view:View F4:file.edit:Edit F5:file.copy:Copy F6:file.move:Move "
                       "F7:file.makeDirectory:NewFolder F8:file.delete:Delete"));
}

TEST(FunctionKeyBar, LayersOneAndTwoHaveTheirOwnKeysAndEmptySlots)
{
    // An empty slot stays in the row as a disabled item, so the remaining keys keep their places.
    // Even without a registry such a slot is off, because it has no action to run.
    EXPECT_EQ(Keys(FunctionKeyBar::Build(nullptr, 1, nullptr)),
        QStringLiteral("F3:::off F4:file.createFile:Create File F5:::off F6:file.rename:Rename F7:::off "
                       "F8:file.deletePermanently:Destroy"));
    EXPECT_EQ(Keys(FunctionKeyBar::Build(nullptr, 2, nullptr)),
        QStringLiteral("F1:panel.driveLeft:Left Drive F2:panel.driveRight:Right Drive F5:archive.pack:Pack "
                       "F6:archive.unpack:Unpack F7:search.files:Find F8:::off"));
    // Layers outside the known range fall back to layer 0, on the high side (7) as well as below
    // zero (-1).
    EXPECT_EQ(FunctionKeyBar::Build(nullptr, 7, nullptr), FunctionKeyBar::Build(nullptr, 0, nullptr));
    EXPECT_EQ(FunctionKeyBar::Build(nullptr, -1, nullptr), FunctionKeyBar::Build(nullptr, 0, nullptr));
}

TEST(FunctionKeyBar, AnActionTheRegistryLacksIsDisabledButKeepsCaptionAndId)
{
    // Only two of the six actions of layer 0 exist here. F4 and F5 must therefore be enabled,
    // while F3 (item 0) and F6 (item 3) must be off.
    const ActionRegistry registry({ MakeAction(QStringLiteral("file.edit")), MakeAction(QStringLiteral("file.copy")) });
    FewTexts texts;
    texts.Texts.insert(QStringLiteral("fkey.view"), QStringLiteral("Ansicht"));
    const auto items = FunctionKeyBar::Build(&registry, 0, &texts);
    ASSERT_EQ(items.size(), 6);
    // The caption comes from "fkey.view", although the action is missing: translation does not
    // depend on the registry. F4 has no text of its own in the table and falls back to "Edit".
    EXPECT_EQ(items.at(0), (FunctionKeyItem { "F3", "Ansicht", "file.view", false }));
    EXPECT_EQ(items.at(1), (FunctionKeyItem { "F4", "Edit", "file.edit", true }));
    EXPECT_EQ(items.at(2).IsEnabled, true);
    EXPECT_EQ(items.at(3).IsEnabled, false);
}

TEST(MenuBar, GroupsInMenuActionsBySectionInRegistryOrder)
{
    const auto work = ActionWork {};
    // The Help action is registered first on purpose of the order check: its section still comes
    // last, so sections have an order of their own, while the entries inside a section follow the
    // registry. The final false keeps "panel.enter" out of the menus.
    const ActionRegistry registry({
        MakeAction(QStringLiteral("help.about"), ActionCategory::Help),
        MakeAction(QStringLiteral("file.copy"), ActionCategory::FileOperations),
        MakeAction(QStringLiteral("panel.enter"), ActionCategory::Navigation, work, 1, false),
        MakeAction(QStringLiteral("panel.back"), ActionCategory::Navigation),
        MakeAction(QStringLiteral("file.delete"), ActionCategory::FileOperations),
        MakeAction(QStringLiteral("panel.newTab"), ActionCategory::Panel),
    });
    FewTexts texts;
    texts.Texts.insert(QStringLiteral("menu.files"), QStringLiteral("Dateien"));
    texts.Texts.insert(QStringLiteral("action.file.copy"), QStringLiteral("Kopieren"));
    const Keymap keymap = DefaultKeymap::Build();

    const auto sections = MenuBar::Build(&registry, &keymap, &texts);
    ASSERT_EQ(sections.size(), 4);
    // The title is looked up as "menu.files" and the entry as "action.file.copy". "file.delete"
    // has no text in the table, so the action's own name is shown. The gestures come from the
    // default key map.
    EXPECT_EQ(sections.at(0),
        (MenuSection { "Dateien",
            { MenuEntry { "file.copy", "Kopieren", QStringLiteral("F5") },
                MenuEntry { "file.delete", "file.delete name", QStringLiteral("F8") } } }));
    // Navigation holds one entry, since "panel.enter" is not meant for menus.
    EXPECT_EQ(sections.at(1),
        (MenuSection { "Navigation", { MenuEntry { "panel.back", "panel.back name", QStringLiteral("Alt+Left") } } }));
    EXPECT_EQ(sections.at(2).Title, QStringLiteral("Panel"));
    EXPECT_EQ(sections.at(3).Title, QStringLiteral("Help"));
    // An action without a binding has no gesture at all, which is different from an empty string.
    EXPECT_EQ(sections.at(3).Entries.at(0).Gesture, std::nullopt);

    // Without key map and language: English names, no gestures.
    const auto plain = MenuBar::Build(&registry, nullptr, nullptr);
    EXPECT_EQ(plain.at(0).Title, QStringLiteral("Files"));
    EXPECT_EQ(plain.at(0).Entries.at(0), (MenuEntry { "file.copy", "file.copy name", std::nullopt }));
}

TEST(MenuBar, LeavesOutASectionWhoseActionsAreNotInMenusAndNeedsARegistry)
{
    // Help has a single action and that one is kept out of menus, so the whole section must go
    // instead of appearing empty.
    const ActionRegistry registry({ MakeAction(QStringLiteral("help.about"), ActionCategory::Help, {}, 0, false),
        MakeAction(QStringLiteral("view.settings"), ActionCategory::View) });
    const auto sections = MenuBar::Build(&registry, nullptr, nullptr);
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections.at(0).Title, QStringLiteral("View"));
    try {
        MenuBar::Build(nullptr, nullptr, nullptr);
        // Reached only if Build returns normally, so a missing exception fails the test too.
        ADD_FAILURE();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.ParamName(), QStringLiteral("registry"));
    }
}

} // namespace

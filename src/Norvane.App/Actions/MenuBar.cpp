/*
 * Builds the main menu as plain data from the registered actions. For each row of a fixed section
 * table it walks the whole registry, keeps the actions of that category that belong in a menu, and
 * adds a translated label and the gesture from the key map.
 */
#include "Norvane.App/Actions/MenuBar.h"

#include "Norvane.App/Actions/IActionRegistry.h"
#include "Norvane.App/Input/Keymap.h"
#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.Core/Errors.h"

#include <array>

namespace Norvane {

namespace {

struct Section
{
    const char* Key;
    const char* Title;
    ActionCategory Category;
};

// The row order is the menu order. An action whose category has no row here appears in no menu, so
// a new category needs its own row and a larger array size.
constexpr std::array<Section, 8> Sections { {
    { "files", "Files", ActionCategory::FileOperations },
    { "mark", "Mark", ActionCategory::Selection },
    { "navigation", "Navigation", ActionCategory::Navigation },
    { "tools", "Tools", ActionCategory::Tools },
    { "bookmarks", "Bookmarks", ActionCategory::Bookmarks },
    { "view", "View", ActionCategory::View },
    { "panel", "Panel", ActionCategory::Panel },
    { "help", "Help", ActionCategory::Help },
} };

} // namespace

QList<MenuSection> MenuBar::Build(
    const IActionRegistry* registry, const Keymap* keymap, const ILocalizationService* localization)
{
    if (!registry)
        throw ArgumentError(QStringLiteral("registry"));
    QList<MenuSection> sections;
    for (const Section& section : Sections) {
        QList<MenuEntry> entries;
        for (const ActionDefinition& action : registry->All()) {
            if (!action.ShowInMenu() || action.Category() != section.Category)
                continue;
            // The text key is made from the id: "file.copy" is looked up as "action.file.copy",
            // with the action's own name as the fallback.
            entries.append(
                MenuEntry { action.Id(), Tr(localization, QStringLiteral("action.") + action.Id(), action.Name()),
                    keymap ? keymap->GetPrimaryGesture(action.Id()) : std::nullopt });
        }
        if (entries.isEmpty())
            continue;
        const QString title = QString::fromLatin1(section.Title);
        sections.append(MenuSection {
            Tr(localization, QStringLiteral("menu.") + QString::fromLatin1(section.Key), title), std::move(entries) });
    }
    return sections;
}

} // namespace Norvane

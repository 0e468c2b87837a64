/*
 * Turns three fixed tables of six keys into the items the function-key bar shows. Build picks one
 * table by layer number and passes each of its slots either to Make, which translates the caption
 * and asks the registry whether the action exists, or to Empty. Nothing is kept between calls, so
 * another layer or language needs a new Build.
 */
#include "Norvane.App/Actions/FunctionKeyBar.h"

#include "Norvane.App/Actions/IActionRegistry.h"
#include "Norvane.App/Localization/LocalizationExtensions.h"

#include <array>

namespace Norvane {

namespace {

// One slot of a layer; a slot without an action id is an empty key.
struct Slot
{
    const char* Key;
    // These three are either all set or all null in a slot; Build tests only ActionId before it
    // uses them.
    const char* LocalizationKey;
    const char* Caption;
    const char* ActionId;
};

using Layer = std::array<Slot, 6>;

constexpr Layer PlainLayer { {
    { "F3", "fkey.view", "View", "file.view" },
    { "F4", "fkey.edit", "Edit", "file.edit" },
    { "F5", "fkey.copy", "Copy", "file.copy" },
    { "F6", "fkey.move", "Move", "file.move" },
    { "F7", "fkey.newFolder", "NewFolder", "file.makeDirectory" },
    { "F8", "fkey.delete", "Delete", "file.delete" },
} };

constexpr Layer ShiftLayer { {
    { "F3", nullptr, nullptr, nullptr },
    { "F4", "fkey.createFile", "Create File", "file.createFile" },
    { "F5", nullptr, nullptr, nullptr },
    { "F6", "fkey.rename", "Rename", "file.rename" },
    { "F7", nullptr, nullptr, nullptr },
    { "F8", "fkey.destroy", "Destroy", "file.deletePermanently" },
} };

// F1 and F2 take the places that F3 and F4 have on the other layers, so F5 to F8 keep their
// positions when Alt is pressed.
constexpr Layer AltLayer { {
    { "F1", "fkey.driveLeft", "Left Drive", "panel.driveLeft" },
    { "F2", "fkey.driveRight", "Right Drive", "panel.driveRight" },
    { "F5", "fkey.pack", "Pack", "archive.pack" },
    { "F6", "fkey.unpack", "Unpack", "archive.unpack" },
    { "F7", "fkey.find", "Find", "search.files" },
    { "F8", nullptr, nullptr, nullptr },
} };

} // namespace

QList<FunctionKeyItem> FunctionKeyBar::Build(
    const IActionRegistry* registry, int layer, const ILocalizationService* localization)
{
    const Layer& keys = layer == 1 ? ShiftLayer : layer == 2 ? AltLayer : PlainLayer;
    QList<FunctionKeyItem> items;
    items.reserve(qsizetype(keys.size()));
    for (const Slot& slot : keys) {
        const QString key = QString::fromLatin1(slot.Key);
        items.append(slot.ActionId ? Make(key, QString::fromLatin1(slot.LocalizationKey),
                         QString::fromLatin1(slot.Caption), QString::fromLatin1(slot.ActionId), registry, localization)
                                   : Empty(key));
    }
    return items;
}

FunctionKeyItem FunctionKeyBar::Make(const QString& key, const QString& localizationKey, const QString& caption,
    const QString& actionId, const IActionRegistry* registry, const ILocalizationService* localization)
{
    // Find compares ids exactly, so a table id that differs only in case from the registered one
    // gives a disabled key. Such a key still has its caption and id, unlike one from Empty.
    return FunctionKeyItem { key, Tr(localization, localizationKey, caption), actionId,
        !registry || registry->Find(actionId) != nullptr };
}

FunctionKeyItem FunctionKeyBar::Empty(const QString& key)
{
    return FunctionKeyItem { key, QString(), QString(), false };
}

} // namespace Norvane

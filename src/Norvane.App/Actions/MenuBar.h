#pragma once

#include "Norvane.App/Actions/MenuSection.h"

#include <QList>

namespace Norvane {

class IActionRegistry;
class ILocalizationService;
class Keymap;

// The main menu: one section per action category in a fixed order, each with the in-menu
// actions of that category in registry order; sections without entries are left out.
class MenuBar
{
public:
    // A missing registry fails with ArgumentError naming "registry". Without a key map the
    // entries have no gesture; without a localisation service the texts are English.
    static QList<MenuSection> Build(
        const IActionRegistry* registry, const Keymap* keymap, const ILocalizationService* localization);
};

} // namespace Norvane

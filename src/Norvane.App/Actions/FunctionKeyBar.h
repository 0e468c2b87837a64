#pragma once

#include "Norvane.App/Actions/FunctionKeyItem.h"

#include <QList>
#include <QString>

namespace Norvane {

class IActionRegistry;
class ILocalizationService;

// The six captioned function keys along the bottom of the main window, in three layers:
// 0 plain, 1 Shift held, 2 Alt held.
class FunctionKeyBar
{
public:
    // Exactly six items: F3 to F8 on layers 0 and 1; F1, F2, F5 to F8 on layer 2. Any other
    // layer is layer 0. Without a registry every action counts as known; without a
    // localisation service the captions are English.
    static QList<FunctionKeyItem> Build(
        const IActionRegistry* registry, int layer, const ILocalizationService* localization);

    static FunctionKeyItem Make(const QString& key, const QString& localizationKey, const QString& caption,
        const QString& actionId, const IActionRegistry* registry, const ILocalizationService* localization);
    static FunctionKeyItem Empty(const QString& key);
};

} // namespace Norvane

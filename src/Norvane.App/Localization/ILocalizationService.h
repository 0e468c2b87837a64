#pragma once

#include "Norvane.App/Localization/LanguageInfo.h"
#include "Norvane.Core/Event.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

namespace Norvane {

// Every text the user sees, looked up by a dotted key ("conn.failed", "action.file.copy").
// Translate and Format may be called from any thread.
class ILocalizationService
{
public:
    virtual ~ILocalizationService() = default;

    // "en" first, then the others by English name ignoring case.
    virtual QList<LanguageInfo> Languages() const = 0;

    // The key's text in the current language, else in English, else the fallback, else the
    // key itself. An empty key gives the fallback, or "" without one.
    virtual QString Translate(const QString& key, const std::optional<QString>& fallback = std::nullopt) const = 0;

    // Translate(key) without fallback, its "{0}" items filled with the arguments in the
    // current culture. A text whose items do not fit the arguments comes back unformatted.
    virtual QString Format(const QString& key, const QVariantList& arguments) const = 0;

    // Switches to a loaded language (codes compare ignoring case) and raises
    // LanguageChanged; a blank, unknown or current code does nothing.
    virtual void SetLanguage(const QString& code) = 0;

    // Raised on the thread that called SetLanguage, after the switch.
    virtual Event<>& LanguageChanged() = 0;
};

} // namespace Norvane

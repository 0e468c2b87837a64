#pragma once

#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.Core/Text/TextFormat.h"

#include <QLocale>
#include <QVariant>

#include <memory>

namespace Norvane {

// The lookups every model uses. They accept a missing service so that models built without
// one still show their English texts.

// Without a service: the fallback; else the service's Translate(key, fallback).
inline QString Tr(const ILocalizationService* service, const QString& key, const QString& fallback)
{
    if (!service)
        return fallback;
    return service->Translate(key, fallback);
}

inline QString Tr(const std::shared_ptr<ILocalizationService>& service, const QString& key, const QString& fallback)
{
    return Tr(service.get(), key, fallback);
}

// With a service: its Format(key, arguments), the fallback unused. Without one: the fallback
// formatted in the invariant culture. Either way a text whose items do not fit the
// arguments comes back unformatted.
template <typename... Args>
QString TrFormat(
    const ILocalizationService* service, const QString& key, const QString& fallback, const Args&... arguments)
{
    const QVariantList list { QVariant::fromValue(arguments)... };
    if (service)
        return service->Format(key, list);
    return TextFormat::FormatOrPattern(QLocale::c(), fallback, list);
}

template <typename... Args>
QString TrFormat(const std::shared_ptr<ILocalizationService>& service, const QString& key, const QString& fallback,
    const Args&... arguments)
{
    return TrFormat(service.get(), key, fallback, arguments...);
}

} // namespace Norvane

#pragma once

#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.Core/Event.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Norvane {

// How views show translated texts that follow a change of language. The start-up makes the
// one proxy over the localisation service (after the theme, before the main window); views
// then bind a widget property to a key (TrBinding) or observe a key. Before the proxy exists
// a binding shows the bare key.
class LocalizationProxy : public QObject
{
    Q_OBJECT
public:
    // Creates the process-wide proxy on the first call; later calls do nothing.
    static void Initialize(std::shared_ptr<ILocalizationService> service);
    // The proxy, or nullptr before Initialize.
    static LocalizationProxy* Instance();
    // The proxy's service for Tr and TrFormat, or nullptr before Initialize (they then give
    // the English text).
    static const ILocalizationService* CurrentService();

    // The text of a key: the current language, then English, else the key itself.
    QString Text(const QString& key) const { return m_service->Translate(key); }
    const std::shared_ptr<ILocalizationService>& Service() const { return m_service; }

    // Calls `observer` with the key's text now and again after every change of language,
    // until the subscription is reset (resetting twice detaches once).
    Subscription Observe(const QString& key, std::function<void(const QString&)> observer);

signals:
    // Every translated text may have changed.
    void TextsChanged();

private:
    explicit LocalizationProxy(std::shared_ptr<ILocalizationService> service);

    std::shared_ptr<ILocalizationService> m_service;
    Subscription m_languageChanged;
};

// Binds a property of a widget (or action) to a translation key: "text" of a label or button,
// "windowTitle", "toolTip", "placeholderText", … The binding lives as long as the target.
class TrBinding
{
public:
    static void Bind(QObject* target, const char* property, const QString& key);
};

} // namespace Norvane

/*
 * Keeps shown texts in step with the current language. The service's change event is passed on as
 * the TextsChanged signal, which carries no text: each binding or observer keeps its key and looks
 * the text up again. The one proxy is shared through an atomic pointer, and Initialize has to run
 * before a Bind that should follow the language.
 */
#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include "Norvane.Core/Errors.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariant>

#include <atomic>

namespace Norvane {

namespace {
std::atomic<LocalizationProxy*> g_instance { nullptr };
} // namespace

void LocalizationProxy::Initialize(std::shared_ptr<ILocalizationService> service)
{
    if (!service)
        throw ArgumentError(QStringLiteral("service"));
    if (g_instance.load())
        return;
    // Lives as long as the application; it stays subscribed to the service for the process.
    auto* proxy = new LocalizationProxy(std::move(service));
    proxy->setParent(QCoreApplication::instance());
    LocalizationProxy* expected = nullptr;
    // Two threads may both get past the check above; the exchange lets one win and the other
    // deletes its own proxy. Only the winner gets the handler that clears the pointer, so deleting
    // the loser cannot wipe out the winner.
    if (!g_instance.compare_exchange_strong(expected, proxy))
        delete proxy;
    else
        QObject::connect(proxy, &QObject::destroyed, [] { g_instance.store(nullptr); });
}

const ILocalizationService* LocalizationProxy::CurrentService()
{
    const LocalizationProxy* proxy = Instance();
    return proxy ? proxy->Service().get() : nullptr;
}

LocalizationProxy* LocalizationProxy::Instance()
{
    return g_instance.load();
}

LocalizationProxy::LocalizationProxy(std::shared_ptr<ILocalizationService> service)
    : m_service(std::move(service))
{
    m_languageChanged = m_service->LanguageChanged().Subscribe([this] { emit TextsChanged(); });
}

Subscription LocalizationProxy::Observe(const QString& key, std::function<void(const QString&)> observer)
{
    if (!observer)
        throw ArgumentError(QStringLiteral("observer"));
    auto connection = std::make_shared<QMetaObject::Connection>(
        connect(this, &LocalizationProxy::TextsChanged, this, [this, key, observer] { observer(Text(key)); }));
    observer(Text(key));
    return Subscription([connection] { QObject::disconnect(*connection); });
}

void TrBinding::Bind(QObject* target, const char* property, const QString& key)
{
    if (!target)
        throw ArgumentError(QStringLiteral("target"));
    LocalizationProxy* proxy = LocalizationProxy::Instance();
    // No connection is made in this case, so the bare key stays, even after a later Initialize,
    // until Bind is called again.
    if (!proxy) {
        target->setProperty(property, key);
        return;
    }
    // The name is copied because the lambda below runs long after this call, when the caller's
    // characters may be gone.
    const QByteArray name(property);
    target->setProperty(property, proxy->Text(key));
    // The target is the connection's context: the binding ends when the target goes.
    QObject::connect(proxy, &LocalizationProxy::TextsChanged, target,
        [target, name, key, proxy] { target->setProperty(name.constData(), proxy->Text(key)); });
}

} // namespace Norvane

#include "Norvane.Core/Connections/ConnectionService.h"

#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Connections/ConnectionHost.h"
#include "Norvane.Core/Diagnostics/ISessionLog.h"
#include "Norvane.Core/Diagnostics/NullSessionLog.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/Security/ISecretStore.h"

#include <QCryptographicHash>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>
#include <utility>

namespace Norvane {

namespace {

const QChar kEmDash(0x2014);

QString Server(const NetworkConnectionConfig& c)
{
    return c.Host.value_or(QString()) + QLatin1Char(':') + QString::number(c.Port);
}

QString ShortTypeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

// A server may echo what it was sent; whatever it says, the password never reaches a log
// line or an error text.
QString WithoutSecret(QString text, const std::optional<QString>& password)
{
    if (password && !password->isEmpty())
        text.replace(*password, QStringLiteral("********"));
    return text;
}

// Server texts reach the log: a line break or control character from a server must not
// start a line of its own that reads like one of ours, nor drive a terminal.
QString Escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x{%1}").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The failure kept inside the outer one, with the same kind and the password cleaned from
// its text like the outer message; the original when there was nothing to clean.
std::exception_ptr CleanedInner(const std::exception& e, const QString& cleaned)
{
    const auto* known = dynamic_cast<const NorvaneError*>(&e);
    if (known && known->Message() == cleaned)
        return std::current_exception();
    if (const auto* c = dynamic_cast<const ConnectionException*>(&e))
        return std::make_exception_ptr(ConnectionException(cleaned, c->Inner()));
    if (dynamic_cast<const AuthenticationFailedError*>(&e))
        return std::make_exception_ptr(AuthenticationFailedError(cleaned));
    if (dynamic_cast<const AccessDeniedError*>(&e))
        return std::make_exception_ptr(AccessDeniedError(cleaned));
    if (dynamic_cast<const TimeoutError*>(&e))
        return std::make_exception_ptr(TimeoutError(cleaned));
    if (dynamic_cast<const FileNotFoundError*>(&e))
        return std::make_exception_ptr(FileNotFoundError(cleaned));
    if (dynamic_cast<const InvalidDataError*>(&e))
        return std::make_exception_ptr(InvalidDataError(cleaned));
    if (dynamic_cast<const InvalidOperationError*>(&e))
        return std::make_exception_ptr(InvalidOperationError(cleaned));
    return std::make_exception_ptr(IoError(cleaned));
}

// What a stored password is bound to. A record whose protocol, host, port or user changed
// (an edit, an imported settings file) no longer matches, so its password is never sent to
// a server it was not typed for.
QString Binding(const NetworkConnectionConfig& c)
{
    const QString text = c.Protocol.value_or(QString()).toLower() + QChar(0) + c.Host.value_or(QString()).toLower()
        + QChar(0) + QString::number(c.Port) + QChar(0) + c.Username.value_or(QString());
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

const QString kBoundPrefix = QStringLiteral("bound:");

} // namespace

ConnectionService::ConnectionService(std::shared_ptr<IConfigService> config, std::shared_ptr<ISecretStore> secrets,
    std::vector<std::shared_ptr<RemoteFileSystemProvider>> providers, std::shared_ptr<ISessionLog> log)
    : m_config(std::move(config))
    , m_secrets(std::move(secrets))
    , m_providers(std::move(providers))
    , m_log(log ? std::move(log) : NullSessionLog::Instance())
{
    if (!m_config)
        throw ArgumentError(QStringLiteral("config"));
    if (!m_secrets)
        throw ArgumentError(QStringLiteral("secrets"));
    for (const auto& provider : m_providers) {
        if (!provider)
            throw ArgumentError(QStringLiteral("providers"));
    }
}

ConnectionService::~ConnectionService() = default;

QString ConnectionService::SchemeFor(const std::optional<QString>& protocol)
{
    const QString p = protocol.value_or(QString()).toLower();
    if (p == QLatin1String("ftp") || p == QLatin1String("ftps"))
        return QStringLiteral("ftp");
    if (p == QLatin1String("sftp"))
        return QStringLiteral("sftp");
    if (p == QLatin1String("webdav") || p == QLatin1String("webdavs"))
        return QStringLiteral("webdav");
    throw NotSupportedError(
        QStringLiteral("Protocol '%1' is not supported yet (FTP/FTPS/SFTP/WebDAV).").arg(protocol.value_or(QString())));
}

IConfigService& ConnectionService::Config()
{
    return *m_config;
}

std::shared_ptr<ISecretStore> ConnectionService::Secrets() const
{
    return m_secrets;
}

const QList<NetworkConnectionConfig>& ConnectionService::Connections()
{
    return m_config->Current().Connections();
}

void ConnectionService::Save(const NetworkConnectionConfig& connection)
{
    if (connection.Id.value_or(QString()).isEmpty())
        throw ArgumentError(QStringLiteral("connection.Id"));
    auto& live = m_config->Current().Connections();
    QList<NetworkConnectionConfig> updated = live;
    updated.removeIf([&](const NetworkConnectionConfig& c) { return c.Id == connection.Id; });
    updated.append(connection);
    SaveList(std::move(updated));
}

void ConnectionService::SaveList(QList<NetworkConnectionConfig> list)
{
    // The store writes the live object, so the new list goes in first; a failed write puts
    // the old one back, or the next unrelated settings save would write the refused change.
    auto& live = m_config->Current().Connections();
    QList<NetworkConnectionConfig> previous = std::exchange(live, std::move(list));
    try {
        m_config->Store().Save(m_config->Current());
    } catch (const NorvaneError&) {
        m_config->Current().Connections() = std::move(previous);
        throw;
    }
}

QFuture<void> ConnectionService::RemoveAsync(const QString& id)
{
    if (id.isEmpty())
        return QtFuture::makeReadyFuture();
    QList<NetworkConnectionConfig> remaining = m_config->Current().Connections();
    const bool found
        = remaining.removeIf([&](const NetworkConnectionConfig& c) { return c.Id.value_or(QString()) == id; }) > 0;
    std::exception_ptr failure;
    if (found) {
        try {
            SaveList(std::move(remaining));
        } catch (const NorvaneError&) {
            failure = std::current_exception();
        }
    }
    // The password goes whatever the settings write did: a kept record only asks for it
    // again, while a password without its record would stay in the store for good.
    try {
        m_secrets->Delete(id);
    } catch (const NorvaneError&) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        return FailedFuture<void>(failure);
    auto providers = m_providers;
    return RunAsync(ThreadPools::Network(), [providers, id] {
        for (const auto& provider : providers)
            provider->Disconnect(id);
    });
}

bool ConnectionService::IsConnected(const QString& id) const
{
    if (id.isEmpty())
        return false;
    for (const auto& provider : m_providers) {
        if (provider->IsConnected(id))
            return true;
    }
    return false;
}

QFuture<VfsPath> ConnectionService::ConnectAsync(
    const NetworkConnectionConfig& connection, const std::optional<QString>& password, CancellationToken token)
{
    auto self = shared_from_this();
    return RunAsync(ThreadPools::Network(),
        [self, connection, password, token] { return self->Connect(connection, password, token); });
}

VfsPath ConnectionService::Connect(
    const NetworkConnectionConfig& connection, const std::optional<QString>& password, CancellationToken token)
{
    const QString scheme = SchemeFor(connection.Protocol);
    std::shared_ptr<RemoteFileSystemProvider> provider;
    for (const auto& candidate : m_providers) {
        if (candidate->Scheme() == scheme) {
            provider = candidate;
            break;
        }
    }
    if (!provider)
        throw NotSupportedError(QStringLiteral("No provider is registered for protocol '%1'.")
                                    .arg(connection.Protocol.value_or(QString())));

    const QString host = connection.Host.value_or(QString());
    // A record from an older settings file or another program may carry "user@host" or
    // "host:port" as its host: a URL would send the log-in to another server than shown.
    if (!IsValidConnectionHost(host))
        throw ConnectionException(
            QStringLiteral("Could not connect to '%1': it is not a host name or an address.").arg(Escaped(host)));
    const QString user = connection.Anonymous ? QStringLiteral("anonymous") : connection.Username.value_or(QString());
    m_log->Write(QStringLiteral("connect"),
        Escaped(connection.Protocol.value_or(QString()) + QStringLiteral("://") + user + QLatin1Char('@')
            + Server(connection) + QLatin1Char(' ') + kEmDash + QStringLiteral(" connecting")));

    std::optional<QString> used = password;
    try {
        if (!used)
            used = StoredPassword(connection);
        else if (provider->IsConnected(connection.Id))
            // The open session would be reused without a word to the server: a password typed
            // for it is tried in a log-in of its own, so that nobody keeps one that never worked.
            provider->TryLogIn(connection, used, token);
        VfsPath root = provider->Connect(connection, used, token);
        m_log->Write(
            QStringLiteral("connect"), Server(connection) + QLatin1Char(' ') + kEmDash + QStringLiteral(" connected"));
        return root;
    } catch (const HostKeyUnverifiedException& e) {
        m_log->Write(QStringLiteral("trust"),
            Server(connection) + QLatin1Char(' ') + kEmDash
                + QStringLiteral(" host key %1 (%2)")
                      .arg(e.Status() == HostKeyStatus::Changed ? QStringLiteral("Changed") : QStringLiteral("Unknown"),
                          e.Identity().Fingerprint));
        throw;
    } catch (const CertificateUnverifiedException& e) {
        m_log->Write(QStringLiteral("trust"),
            Server(connection) + QLatin1Char(' ') + kEmDash
                + QStringLiteral(" certificate %1 (%2)")
                      .arg(e.Status() == CertificateTrustStatus::Changed ? QStringLiteral("Changed")
                                                                         : QStringLiteral("Unknown"),
                          e.Identity().Fingerprint));
        throw;
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const NotSupportedError&) {
        throw;
    } catch (const std::exception& e) {
        const NorvaneError* known = dynamic_cast<const NorvaneError*>(&e);
        const QString message = WithoutSecret(known ? known->Message() : QString::fromUtf8(e.what()), used);
        m_log->Write(QStringLiteral("error"),
            Escaped(Server(connection) + QLatin1Char(' ') + kEmDash + QLatin1Char(' ') + ShortTypeName(typeid(e))
                + QStringLiteral(": ") + message));
        throw ConnectionException(
            QStringLiteral("Could not connect to '%1': %2").arg(host, message), CleanedInner(e, message));
    }
}

QFuture<void> ConnectionService::DisconnectAsync(const QString& id)
{
    if (id.isEmpty())
        return QtFuture::makeReadyFuture();
    auto self = shared_from_this();
    return RunAsync(ThreadPools::Network(), [self, id] { self->Disconnect(id); });
}

void ConnectionService::Disconnect(const QString& id)
{
    if (id.isEmpty())
        return;
    for (const auto& provider : m_providers)
        provider->Disconnect(id);
    m_log->Write(QStringLiteral("connect"), id + QLatin1Char(' ') + kEmDash + QStringLiteral(" disconnected"));
}

std::optional<QString> ConnectionService::StoredPassword(const NetworkConnectionConfig& connection)
{
    const QString id = connection.Id.value_or(QString());
    const std::optional<QString> stored = m_secrets->Get(id);
    if (!stored)
        return std::nullopt;
    // "bound:" + 64 hex digits + ":" + password; anything else was not stored by this service
    // and is never sent.
    const QString expected = kBoundPrefix + Binding(connection) + QLatin1Char(':');
    if (!stored->startsWith(expected))
        return std::nullopt;
    return stored->mid(expected.size());
}

void ConnectionService::StorePassword(const NetworkConnectionConfig& connection, const std::optional<QString>& password)
{
    const QString id = connection.Id.value_or(QString());
    if (!password || password->isEmpty()) {
        m_secrets->Set(id, std::nullopt);
        return;
    }
    m_secrets->Set(id, kBoundPrefix + Binding(connection) + QLatin1Char(':') + *password);
}

} // namespace Norvane

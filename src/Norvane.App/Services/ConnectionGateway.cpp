#include "Norvane.App/Services/ConnectionGateway.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Core/Diagnostics/ISessionLog.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/IHostKeyStore.h"
#include "Norvane.Core/FileSystem/Remote/ITlsTrustStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"

namespace Norvane {

namespace {

using Result = std::optional<VfsPath>;

const QChar kEmDash(0x2014);

bool IsLoginRefused(const ConnectionException& error)
{
    if (!error.Inner())
        return false;
    try {
        std::rethrow_exception(error.Inner());
    } catch (const AuthenticationFailedError&) {
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool UsesNoPassword(const NetworkConnectionConfig& record)
{
    return record.Anonymous || !record.PrivateKeyPath.value_or(QString()).isEmpty();
}

// What a trust question is about: the server and the key or certificate it showed.
QString TrustKey(const QString& host, int port, const QString& fingerprint)
{
    return host + QLatin1Char(':') + QString::number(port) + QLatin1Char('|') + fingerprint;
}

// How the password of one attempt was come by, and so what success or a refusal means.
enum class PasswordSource {
    // Anonymous, a key file, or the stored password: nothing is asked or stored.
    Stored,
    // Typed at the prompt; kept only once the log-in worked.
    Typed,
    // Typed after the stored one was refused; replaces (or, unsaved, drops) the stored one.
    Replacement,
    // Typed in the connection's form with the wish to keep it: kept once the log-in worked;
    // a refusal asks again.
    Handed,
};

} // namespace

// One attempt: owns what its continuations use, so they never touch a gateway that died.
// The typed password lives here, and so only as long as the attempt.
struct ConnectionGateway::Attempt : std::enable_shared_from_this<Attempt>
{
    std::shared_ptr<IConnectionService> Connections;
    std::shared_ptr<IDialogService> Dialogs;
    std::shared_ptr<ILocalizationService> Localization;
    std::shared_ptr<IHostKeyStore> HostKeys;
    std::shared_ptr<ITlsTrustStore> Certificates;
    std::shared_ptr<ISessionLog> Log;
    NetworkConnectionConfig Record;

    std::optional<QString> Password;
    bool Save = false;
    PasswordSource Source = PasswordSource::Stored;
    // The key or certificate the user trusted right before the latest try.
    QString JustTrusted;

    QFuture<Result> Start()
    {
        if (!ConnectionGateway::NeedsPasswordPrompt(*Connections, Record))
            return Connect();
        return Ask(PasswordSource::Typed);
    }

    // ---- the password ----

    // `refused`: the password of the previous try was refused, and the prompt says so.
    QFuture<Result> Ask(PasswordSource source, bool refused = false)
    {
        const QString title = Tr(Localization, QStringLiteral("conn.passwordTitle"), QStringLiteral("Password"));
        const QString message = refused
            ? TrFormat(Localization, QStringLiteral("conn.passwordRefused"),
                QStringLiteral("The server refused the previous password.\nPassword for {0}@{1}:"),
                Record.Username.value_or(QString()), Record.Host.value_or(QString()))
            : TrFormat(Localization, QStringLiteral("conn.passwordFor"), QStringLiteral("Password for {0}@{1}:"),
                Record.Username.value_or(QString()), Record.Host.value_or(QString()));
        // Saving is offered only where it outlives the process.
        const bool offerSave = !dynamic_cast<InMemorySecretStore*>(Connections->Secrets().get());
        auto self = shared_from_this();
        return Dialogs->PromptPasswordAsync(title, message, offerSave)
            .then([self, source](const std::optional<PasswordPromptResult>& answer) -> QFuture<Result> {
                if (!answer)
                    return QtFuture::makeReadyFuture(Result());
                self->Password = answer->Password;
                self->Save = answer->Save;
                self->Source = source;
                return self->Connect();
            })
            .unwrap();
    }

    // Only a password that worked is kept. A store that cannot be written does not undo the
    // connection: the password is asked for next time.
    void KeepPassword()
    {
        if (Source == PasswordSource::Stored || !(Save || Source == PasswordSource::Replacement))
            return;
        try {
            Connections->StorePassword(Record, Save ? Password : std::nullopt);
        } catch (const IoError&) {
        }
    }

    // ---- connecting ----

    QFuture<Result> Connect()
    {
        auto self = shared_from_this();
        // The service reads a stored password itself when none is given.
        return Connections->ConnectAsync(Record, Password, {})
            .then([self](QFuture<VfsPath> done) -> QFuture<Result> {
                try {
                    const VfsPath root = done.result();
                    self->KeepPassword();
                    return QtFuture::makeReadyFuture(Result(root));
                } catch (const ConnectionException& e) {
                    if (!UsesNoPassword(self->Record) && IsLoginRefused(e)) {
                        if (self->Source == PasswordSource::Stored)
                            return self->Ask(PasswordSource::Replacement, true);
                        if (self->Source == PasswordSource::Handed)
                            return self->Ask(PasswordSource::Typed, true);
                    }
                    return self->Fail(e.Message());
                } catch (const NotSupportedError& e) {
                    return self->Fail(e.Message());
                } catch (const HostKeyUnverifiedException& e) {
                    return self->AskHostKey(e);
                } catch (const CertificateUnverifiedException& e) {
                    return self->AskCertificate(e);
                }
            })
            .unwrap();
    }

    QFuture<Result> Fail(const QString& message)
    {
        return Dialogs
            ->ShowErrorAsync(
                Tr(Localization, QStringLiteral("conn.failed"), QStringLiteral("Connection failed")), message)
            .then([] { return Result(); });
    }

    // A refusal that cannot be put to the user as a question (nothing to verify, no store to
    // keep the answer) or that came back for the very key the user just trusted is reported:
    // never a silent end, never the same question in a loop.
    bool Unaskable(const QString& host, int port, const QString& fingerprint, bool haveStore) const
    {
        return fingerprint.isEmpty() || host.isEmpty() || !haveStore
            || TrustKey(host, port, fingerprint) == JustTrusted;
    }

    // ---- trust questions ----

    QFuture<Result> AskHostKey(const HostKeyUnverifiedException& error)
    {
        const HostKeyIdentity identity = error.Identity();
        if (Unaskable(identity.Host, identity.Port, identity.Fingerprint, HostKeys != nullptr))
            return Fail(error.Message());
        const bool changed = error.Status() == HostKeyStatus::Changed;
        const QString title = changed
            ? Tr(Localization, QStringLiteral("conn.hostKeyChangedTitle"), QStringLiteral("Host key CHANGED"))
            : Tr(Localization, QStringLiteral("conn.hostKeyNewTitle"), QStringLiteral("Unknown host key"));
        const QString message = changed
            ? TrFormat(Localization, QStringLiteral("conn.hostKeyChanged"),
                QStringLiteral("WARNING: the host key for {0}:{1} has changed since you last trusted it %1 this can "
                               "mean the connection is being intercepted.\n\nKey type: {2}\nFingerprint: "
                               "{3}\n\nTrust this new key and continue?")
                    .arg(kEmDash),
                identity.Host, identity.Port, identity.KeyType, identity.Fingerprint)
            : TrFormat(Localization, QStringLiteral("conn.hostKeyNew"),
                QStringLiteral("The server {0}:{1} is not known yet. Verify its fingerprint before trusting "
                               "it.\n\nKey type: {2}\nFingerprint: {3}\n\nTrust this host and continue?"),
                identity.Host, identity.Port, identity.KeyType, identity.Fingerprint);
        auto self = shared_from_this();
        return Confirm(title, message, [self, identity] {
            self->HostKeys->Trust(identity);
            self->Trusted(identity.Host, identity.Port, QStringLiteral("host key"), identity.Fingerprint);
        });
    }

    QFuture<Result> AskCertificate(const CertificateUnverifiedException& error)
    {
        const CertificateIdentity identity = error.Identity();
        if (Unaskable(identity.Host, identity.Port, identity.Fingerprint, Certificates != nullptr))
            return Fail(error.Message());
        const bool changed = error.Status() == CertificateTrustStatus::Changed;
        const QString title = changed
            ? Tr(Localization, QStringLiteral("conn.certChangedTitle"), QStringLiteral("Certificate CHANGED"))
            : Tr(Localization, QStringLiteral("conn.certNewTitle"), QStringLiteral("Untrusted certificate"));
        const QString message = changed
            ? TrFormat(Localization, QStringLiteral("conn.certChanged"),
                QStringLiteral("WARNING: the TLS certificate for {0}:{1} has changed since you last trusted it %1 "
                               "this can mean the connection is being intercepted.\n\nSubject: {2}\nIssuer: "
                               "{3}\nFingerprint: {4}\nProblem: {5}\n\nTrust this new certificate and continue?")
                    .arg(kEmDash),
                identity.Host, identity.Port, identity.Subject, identity.Issuer, identity.Fingerprint,
                error.PolicyErrors())
            : TrFormat(Localization, QStringLiteral("conn.certNew"),
                QStringLiteral("The certificate for {0}:{1} is not trusted by the system ({5}). Verify its "
                               "fingerprint before trusting it.\n\nSubject: {2}\nIssuer: {3}\nFingerprint: "
                               "{4}\n\nTrust this certificate and continue?"),
                identity.Host, identity.Port, identity.Subject, identity.Issuer, identity.Fingerprint,
                error.PolicyErrors());
        auto self = shared_from_this();
        return Confirm(title, message, [self, identity] {
            self->Certificates->Trust(identity);
            self->Trusted(identity.Host, identity.Port, QStringLiteral("certificate"), identity.Fingerprint);
        });
    }

    // Yes: `trust` records the answer, then the whole attempt runs again with the same
    // password. No: the attempt ends quietly. A store that cannot keep the answer is reported.
    QFuture<Result> Confirm(const QString& title, const QString& message, std::function<void()> trust)
    {
        auto self = shared_from_this();
        // Enter never trusts: a password typed with Enter, or a held key, must not accept an
        // intercepting server for good.
        return Dialogs->ConfirmRiskyAsync(title, message)
            .then([self, trust = std::move(trust)](bool yes) -> QFuture<Result> {
                if (!yes)
                    return QtFuture::makeReadyFuture(Result());
                try {
                    trust();
                } catch (const NorvaneError& e) {
                    return self->Fail(e.Message());
                }
                return self->Connect();
            })
            .unwrap();
    }

    void Trusted(const QString& host, int port, const QString& what, const QString& fingerprint)
    {
        JustTrusted = TrustKey(host, port, fingerprint);
        if (Log)
            Log->Write(QStringLiteral("trust"),
                host + QLatin1Char(':') + QString::number(port) + QLatin1Char(' ') + kEmDash + QLatin1Char(' ') + what
                    + QStringLiteral(" trusted by user (") + fingerprint + QLatin1Char(')'));
    }
};

ConnectionGateway::ConnectionGateway(std::shared_ptr<IConnectionService> connections,
    std::shared_ptr<IDialogService> dialogs, std::shared_ptr<ILocalizationService> localization,
    std::shared_ptr<IHostKeyStore> hostKeys, std::shared_ptr<ITlsTrustStore> certificates,
    std::shared_ptr<ISessionLog> log)
    : m_connections(std::move(connections))
    , m_dialogs(std::move(dialogs))
    , m_localization(std::move(localization))
    , m_hostKeys(std::move(hostKeys))
    , m_certificates(std::move(certificates))
    , m_log(std::move(log))
{
    if (!m_connections)
        throw ArgumentError(QStringLiteral("connections"));
    if (!m_dialogs)
        throw ArgumentError(QStringLiteral("dialogs"));
}

ConnectionGateway::~ConnectionGateway() = default;

bool ConnectionGateway::NeedsPasswordPrompt(IConnectionService& connections, const NetworkConnectionConfig& connection)
{
    if (UsesNoPassword(connection))
        return false;
    return connections.StoredPassword(connection).value_or(QString()).isEmpty();
}

QFuture<std::optional<VfsPath>> ConnectionGateway::OpenAsync(const QString& id)
{
    if (id.isEmpty())
        return QtFuture::makeReadyFuture(Result());
    for (const NetworkConnectionConfig& c : m_connections->Connections()) {
        if (c.Id.value_or(QString()) == id)
            return ConnectWithTrustPromptsAsync(c);
    }
    return QtFuture::makeReadyFuture(Result());
}

QFuture<std::optional<VfsPath>> ConnectionGateway::OpenWithPasswordAsync(const QString& id, const QString& password)
{
    if (id.isEmpty())
        return QtFuture::makeReadyFuture(Result());
    for (const NetworkConnectionConfig& c : m_connections->Connections()) {
        if (c.Id.value_or(QString()) != id)
            continue;
        if (password.isEmpty() || UsesNoPassword(c))
            return ConnectWithTrustPromptsAsync(c);
        auto attempt = MakeAttempt(c);
        attempt->Password = password;
        attempt->Save = true;
        attempt->Source = PasswordSource::Handed;
        return attempt->Connect();
    }
    return QtFuture::makeReadyFuture(Result());
}

QFuture<std::optional<VfsPath>> ConnectionGateway::ConnectWithTrustPromptsAsync(
    const NetworkConnectionConfig& connection)
{
    return MakeAttempt(connection)->Start();
}

std::shared_ptr<ConnectionGateway::Attempt> ConnectionGateway::MakeAttempt(
    const NetworkConnectionConfig& connection) const
{
    auto attempt = std::make_shared<Attempt>();
    attempt->Connections = m_connections;
    attempt->Dialogs = m_dialogs;
    attempt->Localization = m_localization;
    attempt->HostKeys = m_hostKeys;
    attempt->Certificates = m_certificates;
    attempt->Log = m_log;
    attempt->Record = connection;
    return attempt;
}

} // namespace Norvane

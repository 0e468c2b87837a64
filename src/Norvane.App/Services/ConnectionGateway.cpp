#include "Norvane.App/Services/ConnectionGateway.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"

namespace Norvane {

namespace {

using Result = std::optional<VfsPath>;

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

// How the password of one attempt was come by, and so what success or a refusal means.
enum class PasswordSource {
    // Anonymous, a key file, or the stored password: nothing is asked or stored.
    Stored,
    // Typed at the prompt; kept only once the log-in worked.
    Typed,
    // Typed after the stored one was refused; replaces (or, unsaved, drops) the stored one.
    Replacement,
};

// One OpenAsync: owns what its continuations use, so they never touch a gateway that died.
struct Attempt : std::enable_shared_from_this<Attempt>
{
    std::shared_ptr<IConnectionService> Connections;
    std::shared_ptr<IDialogService> Dialogs;
    std::shared_ptr<ILocalizationService> Localization;
    NetworkConnectionConfig Record;

    QString FailedTitle() const
    {
        return Tr(Localization, QStringLiteral("conn.failed"), QStringLiteral("Connection failed"));
    }

    QFuture<Result> Fail(const QString& message)
    {
        return Dialogs->ShowErrorAsync(FailedTitle(), message).then([] { return Result(); });
    }

    QFuture<Result> Ask(PasswordSource source)
    {
        const QString title = Tr(Localization, QStringLiteral("conn.passwordTitle"), QStringLiteral("Password"));
        const QString message
            = TrFormat(Localization, QStringLiteral("conn.passwordFor"), QStringLiteral("Password for {0}@{1}:"),
                Record.Username.value_or(QString()), Record.Host.value_or(QString()));
        // Saving is offered only where it outlives the process.
        const bool offerSave = !dynamic_cast<InMemorySecretStore*>(Connections->Secrets().get());
        auto self = shared_from_this();
        return Dialogs->PromptPasswordAsync(title, message, offerSave)
            .then([self, source](const std::optional<PasswordPromptResult>& answer) -> QFuture<Result> {
                if (!answer)
                    return QtFuture::makeReadyFuture(Result());
                return self->Connect(answer->Password, answer->Save, source);
            })
            .unwrap();
    }

    QFuture<Result> Connect(const std::optional<QString>& password, bool save, PasswordSource source)
    {
        auto self = shared_from_this();
        return Connections->ConnectAsync(Record, password, {})
            .then([self, password, save, source](QFuture<VfsPath> done) -> QFuture<Result> {
                try {
                    const VfsPath root = done.result();
                    // Only a password that worked is kept. A store that cannot be written
                    // does not undo the connection: the password is asked for next time.
                    if (source != PasswordSource::Stored && (save || source == PasswordSource::Replacement)) {
                        try {
                            self->Connections->StorePassword(self->Record, save ? password : std::nullopt);
                        } catch (const IoError&) {
                        }
                    }
                    return QtFuture::makeReadyFuture(Result(root));
                } catch (const ConnectionException& e) {
                    if (source == PasswordSource::Stored && !self->UsesNoPassword() && IsLoginRefused(e))
                        return self->Ask(PasswordSource::Replacement);
                    return self->Fail(e.Message());
                } catch (const NotSupportedError& e) {
                    return self->Fail(e.Message());
                } catch (const HostKeyUnverifiedException&) {
                    return self->FailUnverified();
                } catch (const CertificateUnverifiedException&) {
                    return self->FailUnverified();
                }
            })
            .unwrap();
    }

    QFuture<Result> FailUnverified()
    {
        return Fail(Tr(Localization, QStringLiteral("conn.trustViaDialog"),
            QStringLiteral("This server must be verified first. Open the connection manager and press Connect.")));
    }

    bool UsesNoPassword() const { return Record.Anonymous || !Record.PrivateKeyPath.value_or(QString()).isEmpty(); }
};

} // namespace

ConnectionGateway::ConnectionGateway(std::shared_ptr<IConnectionService> connections,
    std::shared_ptr<IDialogService> dialogs, std::shared_ptr<ILocalizationService> localization)
    : m_connections(std::move(connections))
    , m_dialogs(std::move(dialogs))
    , m_localization(std::move(localization))
{
    if (!m_connections)
        throw ArgumentError(QStringLiteral("connections"));
    if (!m_dialogs)
        throw ArgumentError(QStringLiteral("dialogs"));
}

ConnectionGateway::~ConnectionGateway() = default;

QFuture<std::optional<VfsPath>> ConnectionGateway::OpenAsync(const QString& id)
{
    if (id.isEmpty())
        return QtFuture::makeReadyFuture(Result());
    auto attempt = std::make_shared<Attempt>();
    bool found = false;
    for (const NetworkConnectionConfig& c : m_connections->Connections()) {
        if (c.Id.value_or(QString()) == id) {
            attempt->Record = c;
            found = true;
            break;
        }
    }
    if (!found)
        return QtFuture::makeReadyFuture(Result());
    attempt->Connections = m_connections;
    attempt->Dialogs = m_dialogs;
    attempt->Localization = m_localization;
    if (attempt->UsesNoPassword())
        return attempt->Connect(std::nullopt, false, PasswordSource::Stored);
    // The service reads the stored password again itself, so none is passed.
    if (!m_connections->StoredPassword(attempt->Record).value_or(QString()).isEmpty())
        return attempt->Connect(std::nullopt, false, PasswordSource::Stored);
    return attempt->Ask(PasswordSource::Typed);
}

} // namespace Norvane

/*
 * Opens saved connections through the gateway and checks what the user is asked, what is stored
 * and what is reported. Dialog answers are scripted ahead and every prompt, question and error is
 * recorded, so a test sets answers, opens a record by id and then inspects the recordings.
 * Password rules run against an FTP server and host key rules against an SSH server, and these
 * tests are skipped when the server is absent. Refusals that need exact errors use a fake
 * connection service.
 */
#include "FileSystem/Remote/SshTestServer.h"
#include "Norvane.App/Services/ConnectionGateway.h"
#include "Norvane.Core/Platform/UserKeySecretProtector.h"
#include "Norvane.Core/Security/FileSecretStore.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"
#include "Support/ConnectionTestBed.h"
#include "Support/RecordingConfigService.h"
#include "Support/ScriptedDialogService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Norvane {
namespace {

using Testing::ConnectionTestBed;
using Testing::ScriptedDialogService;

// One fixed value, so that TearDown can search the log for it after every test.
const QString kWrong = QStringLiteral("n0t-the-Password");

// The gateway over the plain FTP server, with the secrets file in a temporary folder.
class ConnectionGatewayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
        m_connection = Testing::ServerConnection(Testing::kServerKinds[0], QStringLiteral("g1"));
        m_bed.Service->Save(m_connection);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, when there is no server whose settings could
        // be read.
        if (IsSkipped())
            return;
        // No password ever reaches the session log.
        const QByteArray log = m_bed.LogText();
        EXPECT_FALSE(log.contains(Password().toUtf8())) << log.constData();
        EXPECT_FALSE(log.contains(kWrong.toUtf8())) << log.constData();
    }

    QString Password() const { return Testing::ServerSetting(QStringLiteral("FTP_PASSWORD")); }
    std::optional<VfsPath> Open(const QString& id) { return m_gateway->OpenAsync(id).result(); }
    std::optional<QString> Stored() { return m_bed.Service->StoredPassword(m_connection); }
    void Disconnect() { m_bed.Service->DisconnectAsync(*m_connection.Id).waitForFinished(); }

    QTemporaryDir m_dir;
    // Members are built in the order they are declared: the folder before the secrets inside it,
    // the secrets before the bed, and the bed and dialogs before the gateway that takes both.
    // Reordering them would use members not yet built.
    std::shared_ptr<FileSecretStore> m_secrets = std::make_shared<FileSecretStore>(
        m_dir.path(), std::make_shared<UserKeySecretProtector>(m_dir.filePath(QStringLiteral("data/secret.key"))));
    ConnectionTestBed m_bed { m_secrets };
    std::shared_ptr<ScriptedDialogService> m_dialogs = std::make_shared<ScriptedDialogService>();
    std::shared_ptr<ConnectionGateway> m_gateway = std::make_shared<ConnectionGateway>(m_bed.Service, m_dialogs);
    NetworkConnectionConfig m_connection;
};

TEST_F(ConnectionGatewayTest, APasswordIsKeptOnlyAfterItWorked)
{
    // Cancelled: nothing connects, nothing is stored.
    EXPECT_EQ(Open(QStringLiteral("g1")), std::nullopt);
    // No answer was scripted, and the dialog then behaves as if the user had cancelled.
    ASSERT_EQ(m_dialogs->Prompts().size(), 1);
    const auto prompt = m_dialogs->Prompts()[0];
    EXPECT_EQ(prompt.Title, QStringLiteral("Password"));
    EXPECT_EQ(prompt.Message, QStringLiteral("Password for %1@127.0.0.1:").arg(*m_connection.Username));
    EXPECT_TRUE(prompt.OfferSave) << "the secrets file outlives the run";
    EXPECT_FALSE(m_bed.LogText().contains("connecting"));

    // A wrong password that the user asked to save: refused, reported, not kept.
    m_dialogs->ScriptPasswords({ PasswordPromptResult { kWrong, true } });
    EXPECT_EQ(Open(QStringLiteral("g1")), std::nullopt);
    ASSERT_EQ(m_dialogs->Errors().size(), 1);
    EXPECT_EQ(m_dialogs->Errors()[0].Title, QStringLiteral("Connection failed"));
    EXPECT_TRUE(m_dialogs->Errors()[0].Message.startsWith(QStringLiteral("Could not connect to '127.0.0.1': ")));
    // The message is shown on screen, so it must not repeat what was typed.
    EXPECT_FALSE(m_dialogs->Errors()[0].Message.contains(kWrong));
    EXPECT_EQ(Stored(), std::nullopt);
    // Looks past the service into the secrets store, where an entry the service merely declines to
    // return would still show.
    EXPECT_EQ(m_secrets->Get(QStringLiteral("g1")), std::nullopt);

    // The right one, saved: connected, then kept, and the next open asks nothing.
    m_dialogs->Clear();
    m_dialogs->ScriptPasswords({ PasswordPromptResult { Password(), true } });
    const auto root = Open(QStringLiteral("g1"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Authority(), QStringLiteral("g1"));
    EXPECT_EQ(Stored(), Password());
    // Ends the session so that the next open has to log in again, this time with the stored
    // password.
    Disconnect();
    m_dialogs->Clear();
    EXPECT_TRUE(Open(QStringLiteral("g1")));
    EXPECT_TRUE(m_dialogs->Prompts().isEmpty());
    EXPECT_TRUE(m_dialogs->Errors().isEmpty());

    // Unknown and empty ids open nothing and show nothing.
    EXPECT_EQ(Open(QStringLiteral("nope")), std::nullopt);
    EXPECT_EQ(Open(QString()), std::nullopt);
    EXPECT_TRUE(m_dialogs->Prompts().isEmpty());
}

TEST_F(ConnectionGatewayTest, ARefusedStoredPasswordIsAskedAgainAndReplaced)
{
    struct Case
    {
        const char* Name;
        bool SaveNew;
        std::optional<QString> StoredAfter;
    };
    // Both rounds start with a refused password in the store and type the right one. Saving
    // replaces the stored one; not saving leaves nothing, so the refused password is dropped
    // either way.
    const Case cases[] = { { "saved again", true, Password() }, { "not saved", false, std::nullopt } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        m_dialogs->Clear();
        m_bed.Service->StorePassword(m_connection, kWrong);
        m_dialogs->ScriptPasswords({ PasswordPromptResult { Password(), c.SaveNew } });
        EXPECT_TRUE(Open(QStringLiteral("g1")));
        EXPECT_EQ(m_dialogs->Prompts().size(), 1);
        // The refusal of the stored password is not reported, because the prompt that follows
        // gives the user a way on.
        EXPECT_TRUE(m_dialogs->Errors().isEmpty());
        EXPECT_EQ(Stored(), c.StoredAfter);
        // Without this the second round would find a live session and never try its stored
        // password.
        Disconnect();
    }
    // Refused again after asking: reported once, the stored one left as it was.
    m_dialogs->Clear();
    m_bed.Service->StorePassword(m_connection, kWrong);
    m_dialogs->ScriptPasswords({ PasswordPromptResult { QStringLiteral("also-wrong"), true } });
    EXPECT_EQ(Open(QStringLiteral("g1")), std::nullopt);
    EXPECT_EQ(m_dialogs->Prompts().size(), 1);
    EXPECT_EQ(m_dialogs->Errors().size(), 1);
    // The typed password failed too, so it is not kept despite the wish to save, and the old entry
    // is removed only once another one has worked.
    EXPECT_EQ(Stored(), kWrong);
}

TEST_F(ConnectionGatewayTest, AStoredPasswordIsNotSentAfterTheServerChanged)
{
    m_bed.Service->StorePassword(m_connection, Password());
    // An edit (or imported settings) points the record at another server.
    NetworkConnectionConfig moved = m_connection;
    // The id stays the same, so a lookup by id alone would still find the password that was stored
    // for the first host.
    moved.Host = QStringLiteral("127.0.0.2");
    m_bed.Service->Save(moved);
    EXPECT_EQ(Open(QStringLiteral("g1")), std::nullopt);
    EXPECT_EQ(m_dialogs->Prompts().size(), 1) << "asked instead of sending the stored password";
    // The prompt had no scripted answer and counts as cancelled, so no connection may be started
    // to the new host.
    EXPECT_FALSE(m_bed.LogText().contains("connecting"));
}

TEST_F(ConnectionGatewayTest, AnonymousAndKeyRecordsAreNeverAskedFor)
{
    NetworkConnectionConfig anonymous = m_connection;
    anonymous.Id = QStringLiteral("anon");
    anonymous.Anonymous = true;
    m_bed.Service->Save(anonymous);
    // The result is left unchecked, since the point is how the attempt is made: without a prompt,
    // and logged under the anonymous user.
    Open(QStringLiteral("anon"));
    EXPECT_TRUE(m_dialogs->Prompts().isEmpty());
    EXPECT_TRUE(m_bed.LogText().contains("ftp://anonymous@127.0.0.1"));
}

// The gateway over the loopback sshd, with the bed's trust stores and log.
class ConnectionGatewayTrust : public ::testing::Test
{
protected:
    // The check must come first: m_server is empty when no SSH server was found, and the lines
    // below read through it.
    void SetUp() override
    {
        NORVANE_REQUIRE_SSH_SERVER(m_server);
        m_record.Id = QStringLiteral("s1");
        m_record.Protocol = QStringLiteral("sftp");
        m_record.Host = m_server->Host;
        m_record.Port = m_server->Port;
        m_record.Username = m_server->User;
        m_record.PrivateKeyPath = m_server->KeyPath;
        m_bed.Service->Save(m_record);
    }

    std::optional<VfsPath> Open(const QString& id) { return m_gateway->OpenAsync(id).result(); }
    void Disconnect(const QString& id) { m_bed.Service->DisconnectAsync(id).waitForFinished(); }
    // A file that does not exist yet reads as empty, so tests can search it before anything was
    // trusted.
    QByteArray KnownHosts() const
    {
        QFile file(m_bed.Folder() + QStringLiteral("/known_hosts.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::optional<Testing::SshTestServer> m_server = Testing::FindSshTestServer();
    // Passwords in this store end with the process, which is why the prompt must not offer to save
    // them.
    ConnectionTestBed m_bed { std::make_shared<InMemorySecretStore>() };
    std::shared_ptr<ScriptedDialogService> m_dialogs = std::make_shared<ScriptedDialogService>();
    // The gateway gets the bed's own trust stores and log, so a key trusted through a dialog
    // counts for the bed's service and shows in its files.
    std::shared_ptr<ConnectionGateway> m_gateway = std::make_shared<ConnectionGateway>(
        m_bed.Service, m_dialogs, nullptr, m_bed.HostKeys, m_bed.Certificates, m_bed.Log);
    NetworkConnectionConfig m_record;
};

TEST_F(ConnectionGatewayTrust, AnUnknownHostKeyIsAskedTrustedLoggedAndNotAskedAgain)
{
    // No: nothing trusted, nothing shown, no session.
    EXPECT_EQ(Open(QStringLiteral("s1")), std::nullopt);
    // An unscripted question is answered with no.
    ASSERT_EQ(m_dialogs->Questions().size(), 1);
    const auto question = m_dialogs->Questions()[0];
    EXPECT_EQ(question.Title, QStringLiteral("Unknown host key"));
    EXPECT_TRUE(question.Message.startsWith(
        QStringLiteral("The server %1:%2 is not known yet.").arg(m_server->Host).arg(m_server->Port)));
    EXPECT_TRUE(question.Message.contains(QStringLiteral("\nKey type: ssh-ed25519\nFingerprint: SHA256:")));
    EXPECT_TRUE(m_dialogs->Errors().isEmpty());
    EXPECT_TRUE(m_dialogs->Prompts().isEmpty()) << "a key record is not asked for a password";
    EXPECT_FALSE(KnownHosts().contains(m_server->Host.toUtf8()));
    EXPECT_FALSE(m_bed.Service->IsConnected(QStringLiteral("s1")));

    // A password record: asked once, the key trusted once, and the retry after the yes uses
    // the password already typed.
    if (!m_server->Password.isEmpty()) {
        NetworkConnectionConfig withPassword = m_record;
        withPassword.Id = QStringLiteral("s2");
        withPassword.PrivateKeyPath = QString();
        m_bed.Service->Save(withPassword);
        m_dialogs->Clear();
        m_dialogs->ScriptPasswords({ PasswordPromptResult { m_server->Password, false } });
        // Just one yes is scripted: a second question would be answered with no and the open would
        // fail.
        m_dialogs->ScriptConfirms({ true });
        ASSERT_TRUE(Open(QStringLiteral("s2")));
        // There were two attempts, before and after the key was trusted, but the password was
        // typed once.
        EXPECT_EQ(m_dialogs->Prompts().size(), 1);
        EXPECT_FALSE(m_dialogs->Prompts()[0].OfferSave) << "passwords live in memory only here";
        EXPECT_EQ(m_dialogs->Questions().size(), 1);
        Disconnect(QStringLiteral("s2"));
    } else {
        m_dialogs->Clear();
        m_dialogs->ScriptConfirms({ true });
        ASSERT_TRUE(Open(QStringLiteral("s1")));
        Disconnect(QStringLiteral("s1"));
    }
    EXPECT_TRUE(KnownHosts().contains(m_server->Host.toUtf8()));
    const QByteArray log = m_bed.LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("[trust] %1:%2 \u2014 host key trusted by user (SHA256:")
                                 .arg(m_server->Host)
                                 .arg(m_server->Port)
                                 .toUtf8()))
        << log.constData();

    // Trusted now: the next connection asks nothing.
    m_dialogs->Clear();
    // Trust belongs to the host and port, not to the record: s1 opens without a question even when
    // the key was accepted through s2.
    EXPECT_TRUE(Open(QStringLiteral("s1")));
    EXPECT_TRUE(m_dialogs->Questions().isEmpty());
    EXPECT_TRUE(m_dialogs->Errors().isEmpty());
}

TEST_F(ConnectionGatewayTrust, AChangedHostKeyWarnsAndNoKeepsTheOldTrust)
{
    // What the user trusted before is another key for the same host and port.
    m_bed.HostKeys->Trust(HostKeyIdentity { m_server->Host, m_server->Port, QStringLiteral("ssh-ed25519"),
        QStringLiteral("SHA256:c29tZSBvdGhlciBrZXkgdGhhdCB3YXMgdHJ1c3RlZCBiZWZvcmU") });
    // Taken after the other key was trusted, so the comparison below shows that the no left the
    // file exactly as it was.
    const QByteArray before = KnownHosts();
    m_dialogs->ScriptConfirms({ false });
    EXPECT_EQ(Open(QStringLiteral("s1")), std::nullopt);
    ASSERT_EQ(m_dialogs->Questions().size(), 1);
    EXPECT_EQ(m_dialogs->Questions()[0].Title, QStringLiteral("Host key CHANGED"));
    EXPECT_TRUE(m_dialogs->Questions()[0].Message.startsWith(
        QStringLiteral("WARNING: the host key for %1:%2 has changed").arg(m_server->Host).arg(m_server->Port)));
    // Declining is the user's own answer, so it is not reported as a failure.
    EXPECT_TRUE(m_dialogs->Errors().isEmpty());
    EXPECT_EQ(KnownHosts(), before);
    EXPECT_FALSE(m_bed.Service->IsConnected(QStringLiteral("s1")));
}

// A connection service whose every attempt fails with the scripted error, for the refusals
// no real server produces on demand.
class RefusingConnections final : public IConnectionService
{
public:
    // Has to be set before the first ConnectAsync, since calling an empty std::function throws an
    // error of its own. It is expected to throw.
    std::function<void()> Refuse;
    int Attempts = 0;

    IConfigService& Config() override { return m_config; }
    std::shared_ptr<ISecretStore> Secrets() const override { return m_secrets; }
    const QList<NetworkConnectionConfig>& Connections() override { return m_config.Current().Connections(); }
    void Save(const NetworkConnectionConfig& c) override { m_config.Current().Connections().append(c); }
    QFuture<void> RemoveAsync(const QString&) override { return QtFuture::makeReadyFuture(); }
    bool IsConnected(const QString&) const override { return false; }
    QFuture<VfsPath> ConnectAsync(
        const NetworkConnectionConfig&, const std::optional<QString>&, CancellationToken) override
    {
        // Counted before the refusal, so failed attempts are included.
        ++Attempts;
        return RunInline([this]() -> VfsPath {
            Refuse();
            // Reached only if Refuse returns; it gives the lambda its result type.
            return VfsPath(QStringLiteral("ftp"), QStringLiteral("/"));
        });
    }
    QFuture<void> DisconnectAsync(const QString&) override { return QtFuture::makeReadyFuture(); }
    // With nothing stored, no attempt can come from a remembered password.
    std::optional<QString> StoredPassword(const NetworkConnectionConfig&) override { return std::nullopt; }
    void StorePassword(const NetworkConnectionConfig&, const std::optional<QString>&) override { }

private:
    Testing::RecordingConfigService m_config;
    std::shared_ptr<ISecretStore> m_secrets = std::make_shared<InMemorySecretStore>();
};

// Trusts nothing for good: the same key comes back refused after every yes.
class ForgetfulHostKeys final : public IHostKeyStore
{
public:
    int Trusted = 0;
    // Stays Unknown even after Trust, so only a limit in the gateway can stop the asking.
    HostKeyStatus Check(const HostKeyIdentity&) override { return HostKeyStatus::Unknown; }
    void Trust(const HostKeyIdentity&) override { ++Trusted; }
};

TEST(ConnectionGatewayRefusals, ARefusalThatCannotBeAskedIsReportedNeverLoopedOrSilent)
{
    const HostKeyIdentity key { QStringLiteral("h.example"), 22, QStringLiteral("ssh-ed25519"),
        QStringLiteral("SHA256:abc") };
    const CertificateIdentity noCertificate { QStringLiteral("h.example"), 990, QString(), QString(), QString() };
    // The last three fields are the expected counts of questions shown, keys trusted and
    // connection attempts.
    struct Case
    {
        const char* Name;
        std::function<void()> Refuse;
        int Questions;
        int Trusted;
        int Attempts;
    };
    // In the first case the attempt fails, the user says yes, the key is trusted, and the second
    // attempt fails the same way: 1 question, 1 trust, 2 attempts. The other two carry no
    // fingerprint or identity to show, so nothing is asked and the single attempt is final.
    const Case cases[] = {
        { "a key asked for, trusted, and refused again",
            [key] { throw HostKeyUnverifiedException(key, HostKeyStatus::Unknown); }, 1, 1, 2 },
        { "a key without fingerprint",
            [] { throw HostKeyUnverifiedException(HostKeyIdentity {}, HostKeyStatus::Unknown); }, 0, 0, 1 },
        { "a certificate without identity",
            [noCertificate] {
                throw CertificateUnverifiedException(
                    noCertificate, CertificateTrustStatus::Unknown, QStringLiteral("self-signed"));
            },
            0, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto connections = std::make_shared<RefusingConnections>();
        connections->Refuse = c.Refuse;
        NetworkConnectionConfig record;
        record.Id = QStringLiteral("r1");
        record.Host = QStringLiteral("h.example");
        // An anonymous record needs no password, which keeps prompts out of the counts.
        record.Anonymous = true;
        connections->Save(record);
        auto hostKeys = std::make_shared<ForgetfulHostKeys>();
        auto dialogs = std::make_shared<ScriptedDialogService>();
        // More yeses than any case needs, so a gateway that kept asking would show up as extra
        // questions and attempts.
        dialogs->ScriptConfirms({ true, true, true });
        ConnectionGateway gateway(connections, dialogs, nullptr, hostKeys, nullptr, nullptr);
        EXPECT_EQ(gateway.OpenAsync(QStringLiteral("r1")).result(), std::nullopt);
        EXPECT_EQ(dialogs->Questions().size(), c.Questions);
        EXPECT_EQ(hostKeys->Trusted, c.Trusted);
        EXPECT_EQ(connections->Attempts, c.Attempts);
        // Each case ends in exactly one report: none would leave the user without a reason, and
        // more would repeat it.
        ASSERT_EQ(dialogs->Errors().size(), 1);
        EXPECT_EQ(dialogs->Errors()[0].Title, QStringLiteral("Connection failed"));
        EXPECT_TRUE(dialogs->Errors()[0].Message.startsWith(QStringLiteral("The ")))
            << dialogs->Errors()[0].Message.toStdString();
    }
}

TEST(ConnectionGatewayRefusals, NeedsAServiceAndADialogService)
{
    auto connections = std::make_shared<RefusingConnections>();
    auto dialogs = std::make_shared<ScriptedDialogService>();
    // The constructor itself refuses a null service or dialog service, so the mistake shows before
    // anything is opened.
    EXPECT_THROW(ConnectionGateway(nullptr, dialogs), ArgumentError);
    EXPECT_THROW(ConnectionGateway(connections, nullptr), ArgumentError);
}

} // namespace
} // namespace Norvane

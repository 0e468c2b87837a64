#include "FileSystem/Remote/SshTestServer.h"
#include "Norvane.App/Services/ConnectionGateway.h"
#include "Norvane.Core/Platform/UserKeySecretProtector.h"
#include "Norvane.Core/Security/FileSecretStore.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"
#include "Support/ConnectionTestBed.h"
#include "Support/ScriptedDialogService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Norvane {
namespace {

using Testing::ConnectionTestBed;
using Testing::ScriptedDialogService;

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
    EXPECT_FALSE(m_dialogs->Errors()[0].Message.contains(kWrong));
    EXPECT_EQ(Stored(), std::nullopt);
    EXPECT_EQ(m_secrets->Get(QStringLiteral("g1")), std::nullopt);

    // The right one, saved: connected, then kept, and the next open asks nothing.
    m_dialogs->Clear();
    m_dialogs->ScriptPasswords({ PasswordPromptResult { Password(), true } });
    const auto root = Open(QStringLiteral("g1"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Authority(), QStringLiteral("g1"));
    EXPECT_EQ(Stored(), Password());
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
    const Case cases[] = { { "saved again", true, Password() }, { "not saved", false, std::nullopt } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        m_dialogs->Clear();
        m_bed.Service->StorePassword(m_connection, kWrong);
        m_dialogs->ScriptPasswords({ PasswordPromptResult { Password(), c.SaveNew } });
        EXPECT_TRUE(Open(QStringLiteral("g1")));
        EXPECT_EQ(m_dialogs->Prompts().size(), 1);
        EXPECT_TRUE(m_dialogs->Errors().isEmpty());
        EXPECT_EQ(Stored(), c.StoredAfter);
        Disconnect();
    }
    // Refused again after asking: reported once, the stored one left as it was.
    m_dialogs->Clear();
    m_bed.Service->StorePassword(m_connection, kWrong);
    m_dialogs->ScriptPasswords({ PasswordPromptResult { QStringLiteral("also-wrong"), true } });
    EXPECT_EQ(Open(QStringLiteral("g1")), std::nullopt);
    EXPECT_EQ(m_dialogs->Prompts().size(), 1);
    EXPECT_EQ(m_dialogs->Errors().size(), 1);
    EXPECT_EQ(Stored(), kWrong);
}

TEST_F(ConnectionGatewayTest, AStoredPasswordIsNotSentAfterTheServerChanged)
{
    m_bed.Service->StorePassword(m_connection, Password());
    // An edit (or imported settings) points the record at another server.
    NetworkConnectionConfig moved = m_connection;
    moved.Host = QStringLiteral("127.0.0.2");
    m_bed.Service->Save(moved);
    EXPECT_EQ(Open(QStringLiteral("g1")), std::nullopt);
    EXPECT_EQ(m_dialogs->Prompts().size(), 1) << "asked instead of sending the stored password";
    EXPECT_FALSE(m_bed.LogText().contains("connecting"));
}

TEST_F(ConnectionGatewayTest, AnonymousAndKeyRecordsAreNeverAskedFor)
{
    NetworkConnectionConfig anonymous = m_connection;
    anonymous.Id = QStringLiteral("anon");
    anonymous.Anonymous = true;
    m_bed.Service->Save(anonymous);
    Open(QStringLiteral("anon"));
    EXPECT_TRUE(m_dialogs->Prompts().isEmpty());
    EXPECT_TRUE(m_bed.LogText().contains("ftp://anonymous@127.0.0.1"));
}

TEST(ConnectionGatewayTrust, AnUnverifiedServerIsSentToTheConnectionManager)
{
    const auto server = Testing::FindSshTestServer();
    NORVANE_REQUIRE_SSH_SERVER(server);
    auto secrets = std::make_shared<InMemorySecretStore>();
    ConnectionTestBed bed(secrets);
    NetworkConnectionConfig c;
    c.Id = QStringLiteral("s1");
    c.Protocol = QStringLiteral("sftp");
    c.Host = server->Host;
    c.Port = server->Port;
    c.Username = server->User;
    c.PrivateKeyPath = server->KeyPath;
    bed.Service->Save(c);
    auto dialogs = std::make_shared<ScriptedDialogService>();
    ConnectionGateway gateway(bed.Service, dialogs);
    EXPECT_EQ(gateway.OpenAsync(QStringLiteral("s1")).result(), std::nullopt);
    EXPECT_TRUE(dialogs->Prompts().isEmpty()) << "a key record is not asked for a password";
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_EQ(dialogs->Errors()[0].Message,
        QStringLiteral("This server must be verified first. Open the connection manager and press Connect."));
    EXPECT_TRUE(bed.LogText().contains("host key Unknown"));

    // With the in-memory store, saving is not offered.
    NetworkConnectionConfig withPassword = c;
    withPassword.Id = QStringLiteral("s2");
    withPassword.PrivateKeyPath = QString();
    bed.Service->Save(withPassword);
    gateway.OpenAsync(QStringLiteral("s2")).waitForFinished();
    ASSERT_EQ(dialogs->Prompts().size(), 1);
    EXPECT_FALSE(dialogs->Prompts()[0].OfferSave);
    EXPECT_THROW(ConnectionGateway(nullptr, dialogs), ArgumentError);
    EXPECT_THROW(ConnectionGateway(bed.Service, nullptr), ArgumentError);
}

} // namespace
} // namespace Norvane

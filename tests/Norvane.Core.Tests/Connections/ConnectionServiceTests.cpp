/*
 * Exercises ConnectionService from saved record to open session: the list in the settings,
 * passwords in the secret store, connecting, and what reaches the log. Rules that need no server
 * run against in-memory secrets and temporary settings. The server tests connect to local servers,
 * where an unknown identity must first be trusted before a second attempt succeeds. The last tests
 * cover refused hosts, unreachable servers and a fake session that echoes the password, since no
 * error text or log line may reveal it.
 */
#include "Norvane.Core/Connections/ConnectionService.h"
#include "Norvane.Core/Connections/ConnectionsFileSystemProvider.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/IRemoteSession.h"
#include "Norvane.Core/FileSystem/Remote/IRemoteSessionFactory.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"
#include "Support/ConnectionTestBed.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Norvane {
namespace {

using Testing::ConnectionTestBed;
using Testing::kServerKinds;
using Testing::ServerConnection;
using Testing::ServerKind;

// Leaves Protocol and Port at their defaults, so tests that depend on either set it themselves.
NetworkConnectionConfig Record(
    const QString& id, const QString& name = QString(), const QString& host = QStringLiteral("h"))
{
    NetworkConnectionConfig c;
    c.Id = id;
    c.Name = name;
    c.Host = host;
    c.Username = QStringLiteral("u");
    return c;
}

// Keeps the list order, which the save test relies on. A record without an id shows up as an empty
// string instead of being dropped.
QStringList Ids(const QList<NetworkConnectionConfig>& list)
{
    QStringList ids;
    for (const auto& c : list)
        ids << c.Id.value_or(QString());
    return ids;
}

TEST(ConnectionServiceRules, ProtocolsMapToSchemesAndOthersAreRefusedWithoutALogLine)
{
    // Case does not matter, and the encrypted form shares the scheme of the plain one: "FTPS"
    // gives "ftp" and "WebDAVs" gives "webdav".
    const std::pair<const char*, const char*> cases[] = { { "ftp", "ftp" }, { "FTPS", "ftp" }, { "sftp", "sftp" },
        { "SFtp", "sftp" }, { "webdav", "webdav" }, { "WebDAVs", "webdav" } };
    for (const auto& [protocol, scheme] : cases)
        EXPECT_EQ(ConnectionService::SchemeFor(QString::fromLatin1(protocol)), QString::fromLatin1(scheme)) << protocol;
    // Covers an unknown name, an empty one and none at all. The last two produce the same message,
    // with nothing between the quotes.
    for (const std::optional<QString>& protocol : { std::optional<QString>(QStringLiteral("scp")),
             std::optional<QString>(QString()), std::optional<QString>() }) {
        try {
            ConnectionService::SchemeFor(protocol);
            ADD_FAILURE();
        } catch (const NotSupportedError& e) {
            EXPECT_EQ(e.Message(),
                QStringLiteral("Protocol '%1' is not supported yet (FTP/FTPS/SFTP/WebDAV).")
                    .arg(protocol.value_or(QString())));
        }
    }

    ConnectionTestBed bed(std::make_shared<InMemorySecretStore>());
    NetworkConnectionConfig scp = Record(QStringLiteral("x"));
    scp.Protocol = QStringLiteral("scp");
    // The error travels in the future, and waitForFinished rethrows it here.
    EXPECT_THROW(bed.Service->ConnectAsync(scp, QStringLiteral("pw"), {}).waitForFinished(), NotSupportedError);
    // The protocol is refused before the attempt is logged, so not even a "connecting" line
    // appears.
    EXPECT_TRUE(bed.LogText().isEmpty());
    EXPECT_THROW(ConnectionService(nullptr, std::make_shared<InMemorySecretStore>(), {}), ArgumentError);
    EXPECT_THROW(ConnectionService(bed.Config, nullptr, {}), ArgumentError);
}

TEST(ConnectionServiceRules, SaveMovesARecordToTheEndAndRemoveClearsItsPassword)
{
    auto secrets = std::make_shared<InMemorySecretStore>();
    ConnectionTestBed bed(secrets);
    const QString settingsFile = bed.Config->Store().FilePath();

    // A password can exist without a matching record. Removing that id must still clear the
    // password, yet leave the settings file unwritten because the list did not change.
    secrets->Set(QStringLiteral("ghost"), QStringLiteral("pw"));
    bed.Service->RemoveAsync(QStringLiteral("ghost")).waitForFinished();
    EXPECT_EQ(secrets->Get(QStringLiteral("ghost")), std::nullopt);
    EXPECT_FALSE(QFile::exists(settingsFile)) << "nothing removed, nothing saved";

    bed.Service->Save(Record(QStringLiteral("a")));
    bed.Service->Save(Record(QStringLiteral("b")));
    // Saving "a" again replaces the first record and moves it behind "b", so the order becomes b,
    // a and not a, b, a.
    bed.Service->Save(Record(QStringLiteral("a"), QStringLiteral("edited")));
    EXPECT_EQ(Ids(bed.Service->Connections()), (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
    EXPECT_EQ(bed.Service->Connections().last().Name, QStringLiteral("edited"));
    // Loads the file anew, which shows that Save wrote the list to disk as well as changing it in
    // memory.
    EXPECT_EQ(Ids(bed.Config->Store().Load()->Connections()), Ids(bed.Service->Connections()));
    // The id ties a record to its password and its session, so a record with an empty one is
    // refused.
    EXPECT_THROW(bed.Service->Save(Record(QString())), ArgumentError);

    bed.Service->StorePassword(Record(QStringLiteral("a")), QStringLiteral("pw"));
    // The password is stored for a record with no name while the saved one is called "edited";
    // removal goes by id, so both disappear.
    bed.Service->RemoveAsync(QStringLiteral("a")).waitForFinished();
    EXPECT_EQ(Ids(bed.Service->Connections()), QStringList { QStringLiteral("b") });
    EXPECT_EQ(secrets->Get(QStringLiteral("a")), std::nullopt);
    EXPECT_FALSE(bed.Service->IsConnected(QString()));
}

// A settings folder that cannot be made (its parent is a file): every settings save fails,
// as it does on a full or read-only disk.
TEST(ConnectionServiceRules, AFailedSettingsSaveLeavesTheLiveListAsItWasAndRemovalStillDeletesThePassword)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    {
        // The inner scope closes the file at once. An ordinary file at this path means that no
        // folder can be made below it, even by root.
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto config = std::make_shared<ConfigService>(std::make_shared<JsonConfigStore>(blocker + QStringLiteral("/cfg")));
    auto secrets = std::make_shared<InMemorySecretStore>();
    // No providers are passed, as this test never connects.
    auto service = std::make_shared<ConnectionService>(
        config, secrets, std::vector<std::shared_ptr<RemoteFileSystemProvider>> {});
    // Put straight into the live list, because Save cannot succeed with this store.
    config->Current().Connections().append(Record(QStringLiteral("kept")));
    // Passwords live in the secret store, so this works although the settings cannot be written.
    service->StorePassword(Record(QStringLiteral("kept")), QStringLiteral("pw"));

    // Save: the refused record is not live, so no later settings save can write it.
    EXPECT_ANY_THROW(service->Save(Record(QStringLiteral("new"))));
    // A refused edit has to be undone as well: the old record must return with its empty name, not
    // stay as "renamed" or vanish.
    EXPECT_ANY_THROW(service->Save(Record(QStringLiteral("kept"), QStringLiteral("renamed"))));
    ASSERT_EQ(Ids(service->Connections()), QStringList { QStringLiteral("kept") });
    EXPECT_EQ(service->Connections().first().Name, QString());

    // Remove: a failed future, not a throw; the record stays, its password goes.
    QFuture<void> removal;
    ASSERT_NO_THROW(removal = service->RemoveAsync(QStringLiteral("kept")));
    // Waiting on the future is what brings the settings error out.
    EXPECT_ANY_THROW(removal.waitForFinished());
    EXPECT_EQ(Ids(service->Connections()), QStringList { QStringLiteral("kept") });
    // The password is deleted even though the record could not be, so a failed settings save does
    // not keep a secret the user asked to remove.
    EXPECT_EQ(secrets->Get(QStringLiteral("kept")), std::nullopt);
}

TEST(ConnectionServiceRules, AStoredPasswordOnlyServesTheServerItWasSavedFor)
{
    auto secrets = std::make_shared<InMemorySecretStore>();
    ConnectionTestBed bed(secrets);
    NetworkConnectionConfig saved = Record(QStringLiteral("a"), QString(), QStringLiteral("files.example"));
    saved.Port = 21;
    bed.Service->StorePassword(saved, QStringLiteral("pw"));

    // Each case starts from a fresh copy of the saved record and changes one field, so a differing
    // answer can be traced to that field alone.
    auto edited = [&](auto change) {
        NetworkConnectionConfig c = saved;
        change(c);
        return c;
    };
    struct Case
    {
        const char* Name;
        NetworkConnectionConfig Connection;
        std::optional<QString> Expected;
    };
    // The name is a mere label and host names ignore case, so those edits keep the password. User
    // names are case-sensitive, so "U" does not match "u". A change of host, port, protocol or id
    // means a different destination or entry and yields nothing.
    const Case cases[] = {
        { "unchanged", saved, QStringLiteral("pw") },
        { "renamed", edited([](auto& c) { c.Name = QStringLiteral("new name"); }), QStringLiteral("pw") },
        { "host in capitals", edited([](auto& c) { c.Host = QStringLiteral("FILES.example"); }), QStringLiteral("pw") },
        { "other host", edited([](auto& c) { c.Host = QStringLiteral("evil.example"); }), std::nullopt },
        { "other port", edited([](auto& c) { c.Port = 2121; }), std::nullopt },
        { "other user", edited([](auto& c) { c.Username = QStringLiteral("U"); }), std::nullopt },
        { "other protocol", edited([](auto& c) { c.Protocol = QStringLiteral("sftp"); }), std::nullopt },
        { "TLS dropped", edited([](auto& c) { c.Protocol = QStringLiteral("ftps"); }), std::nullopt },
        { "other id", edited([](auto& c) { c.Id = QStringLiteral("b"); }), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(bed.Service->StoredPassword(c.Connection), c.Expected) << c.Name;

    // A password put in the store by anything else is never sent.
    secrets->Set(QStringLiteral("a"), QStringLiteral("raw"));
    // The id matches, but the entry was not written by StorePassword and so does not say which
    // server it belongs to.
    EXPECT_EQ(bed.Service->StoredPassword(saved), std::nullopt);
    // Storing an empty password deletes the entry instead of keeping an empty one.
    bed.Service->StorePassword(saved, QString());
    EXPECT_EQ(secrets->Get(QStringLiteral("a")), std::nullopt);
}

class ConnectionServiceServerTest : public ::testing::TestWithParam<ServerKind>
{
protected:
    // Without the server the test is skipped, unless servers are required, in which case it fails.
    // Either way GoogleTest does not run the test body.
    void SetUp() override
    {
        if (Testing::ServerSetting(QString::fromLatin1(GetParam().PortKey)).isEmpty()) {
            if (Testing::ServersRequired())
                FAIL() << "The test server for " << GetParam().PortKey << " is not running";
            GTEST_SKIP() << "No test server for " << GetParam().PortKey;
        }
    }

    QString Password() const { return Testing::KindSetting(GetParam(), "PASSWORD"); }
};

// A first connection meets the server's key or certificate as unknown: logged under "trust"
// and passed on unchanged; trusted, the next attempt connects.
TEST_P(ConnectionServiceServerTest, ConnectsListsAndDisconnectsWithEveryLineLogged)
{
    const ServerKind kind = GetParam();
    auto secrets = std::make_shared<InMemorySecretStore>();
    ConnectionTestBed bed(secrets);
    const NetworkConnectionConfig connection = ServerConnection(kind, QStringLiteral("c1"));
    bed.Service->Save(connection);
    bed.Service->StorePassword(connection, Password());
    // Log lines name the server as host and port, so this text is the part shared by the expected
    // lines below.
    const QString server = QStringLiteral("127.0.0.1:%1").arg(connection.Port);
    const QString dash = QString(QChar(0x2014));

    // True for every kind but plain FTP and WebDAV, so it includes SFTP, whose identity is a host
    // key and not a certificate. Wrapping the literal in std::string compares the text and not
    // pointers.
    const bool tls = kind.Name != std::string("ftp") && kind.Name != std::string("webdav");
    if (tls) {
        try {
            // The identity check has to stop this attempt even though a correct password is
            // stored.
            bed.Service->ConnectAsync(connection, std::nullopt, {}).waitForFinished();
            ADD_FAILURE() << "an unknown server identity was accepted";
        } catch (const HostKeyUnverifiedException& e) {
            EXPECT_EQ(e.Status(), HostKeyStatus::Unknown);
            EXPECT_TRUE(bed.LogText().contains(
                (QStringLiteral("[trust] %1 %2 host key Unknown (%3)").arg(server, dash, e.Identity().Fingerprint))
                    .toUtf8()));
            // Trusting exactly the identity carried by the exception is what lets the next attempt
            // through.
            bed.HostKeys->Trust(e.Identity());
        } catch (const CertificateUnverifiedException& e) {
            EXPECT_EQ(e.Status(), CertificateTrustStatus::Unknown);
            EXPECT_TRUE(bed.LogText().contains(
                (QStringLiteral("[trust] %1 %2 certificate Unknown (%3)").arg(server, dash, e.Identity().Fingerprint))
                    .toUtf8()));
            // The certificate counterpart of the host key branch; which of the two runs depends on
            // the protocol.
            bed.Certificates->Trust(e.Identity());
        }
    }
    // No password given: the stored one is read.
    const VfsPath root = bed.Service->ConnectAsync(connection, std::nullopt, {}).result();
    // The root path uses the scheme and not the protocol, so an "ftps" connection gets an "ftp"
    // path, and the id "c1" tells it apart from others with that scheme.
    EXPECT_EQ(root,
        VfsPath(ConnectionService::SchemeFor(connection.Protocol), QStringLiteral("/"), std::nullopt,
            QStringLiteral("c1")));
    EXPECT_TRUE(bed.Service->IsConnected(QStringLiteral("c1")));
    const QString user = connection.Username.value_or(QString());
    EXPECT_TRUE(bed.LogText().contains((QStringLiteral("[connect] %1://%2@%3 %4 connecting")
                                            .arg(connection.Protocol.value_or(QString()), user, server, dash))
                                           .toUtf8()));
    EXPECT_TRUE(bed.LogText().contains(QStringLiteral("[connect] %1 %2 connected").arg(server, dash).toUtf8()));

    // The saved connections as the "net" file system.
    auto net = std::make_shared<ConnectionsFileSystemProvider>(bed.Service);
    // One record was saved, so one entry is listed. It shows the connection's name, while its path
    // is built from the id.
    const auto entries = net->Enumerate(ConnectionsFileSystemProvider::Root(), {});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Name, QString::fromLatin1(kind.Name));
    EXPECT_EQ(entries[0].Path, ConnectionsFileSystemProvider::NodePath(QStringLiteral("c1")));

    bed.Service->DisconnectAsync(QStringLiteral("c1")).waitForFinished();
    EXPECT_FALSE(bed.Service->IsConnected(QStringLiteral("c1")));
    // The disconnect line names the connection id, unlike the connect lines, which name host and
    // port.
    EXPECT_TRUE(bed.LogText().contains(QStringLiteral("[connect] c1 %1 disconnected").arg(dash).toUtf8()));

    // A refused log-in: logged under "error" and raised as ConnectionException carrying the
    // session's error; the password appears nowhere. An empty password is used as it is. A
    // password given while the connection is open is tried all the same, and the open session
    // stays.
    const QString wrong = QStringLiteral("Wr0ng-pa55word");
    // The first round starts disconnected, after the step above. The second opens a good session
    // first, so a refused attempt could wrongly close it.
    for (const bool open : { false, true }) {
        if (open)
            bed.Service->ConnectAsync(connection, std::nullopt, {}).waitForFinished();
        // The empty string is a given password and must be refused by the server. If it were
        // treated like std::nullopt, the stored password would be used and the log-in would
        // succeed.
        for (const QString& password : { wrong, QString() }) {
            SCOPED_TRACE(password.toStdString() + (open ? " while open" : ""));
            try {
                bed.Service->ConnectAsync(connection, password, {}).waitForFinished();
                ADD_FAILURE() << "connected with a wrong password";
            } catch (const ConnectionException& e) {
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Could not connect to '127.0.0.1': "))) << e.what();
                EXPECT_FALSE(e.Message().contains(wrong));
                ASSERT_TRUE(e.Inner());
                // Rethrowing the inner error is how its type is checked, since an exception_ptr
                // cannot be inspected directly.
                EXPECT_THROW(std::rethrow_exception(e.Inner()), AuthenticationFailedError);
            }
            // A refused attempt leaves the state as it was: still closed in the first round, still
            // open in the second.
            EXPECT_EQ(bed.Service->IsConnected(QStringLiteral("c1")), open);
        }
    }
    // The connection is still open from the second round, so this shows that a correct password is
    // accepted then too.
    EXPECT_NO_THROW(bed.Service->ConnectAsync(connection, Password(), {}).waitForFinished());
    const QByteArray log = bed.LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("[error] %1 %2 AuthenticationFailedError: ").arg(server, dash).toUtf8()))
        << log.constData();
    EXPECT_FALSE(log.contains(wrong.toUtf8()));
    // Covers the correct password as well, which was used both from the store and as an argument.
    EXPECT_FALSE(log.contains(Password().toUtf8()));
}

// The kind's name becomes the test name suffix, so a failure shows which server it concerns.
INSTANTIATE_TEST_SUITE_P(Servers, ConnectionServiceServerTest, ::testing::ValuesIn(kServerKinds),
    [](const auto& info) { return std::string(info.param.Name); });

// "name@address" as a host: curl would read "name" as the user and send the log-in to the
// address, here the real FTP and WebDAV servers, which would accept it.
TEST(ConnectionServiceFailures, AHostThatIsNotOneServerIsRefusedBeforeAnythingIsSent)
{
    for (const ServerKind& kind : kServerKinds) {
        // Only the unencrypted kinds are tried. With the others, an unknown key or certificate
        // could stop the attempt and hide whether the host was refused.
        if (QString::fromLatin1(kind.Protocol).toLower() != QLatin1String("ftp")
            && QString::fromLatin1(kind.Protocol) != QLatin1String("webdav"))
            continue;
        SCOPED_TRACE(kind.Name);
        if (Testing::ServerSetting(QString::fromLatin1(kind.PortKey)).isEmpty()) {
            if (Testing::ServersRequired())
                FAIL() << "The test server for " << kind.PortKey << " is not running (NORVANE_REQUIRE_SERVERS=1)";
            GTEST_SKIP() << "No test server for " << kind.PortKey;
        }
        ConnectionTestBed bed(std::make_shared<InMemorySecretStore>());
        NetworkConnectionConfig connection = ServerConnection(kind, QStringLiteral("c1"));
        // The first host hides the real address behind user information, and the second carries a
        // port that belongs in its own field.
        for (const QString& host : { QStringLiteral("files.corp.example@127.0.0.1"), QStringLiteral("127.0.0.1:21") }) {
            connection.Host = host;
            try {
                // The right password is given, so a host that slipped through could really log in
                // and the test would notice.
                bed.Service->ConnectAsync(connection, Testing::KindSetting(kind, "PASSWORD"), {}).waitForFinished();
                ADD_FAILURE() << "connected to " << host.toStdString();
            } catch (const ConnectionException& e) {
                // The whole message is compared, which separates a refusal of the host text from
                // an error reported by a server.
                EXPECT_EQ(e.Message(),
                    QStringLiteral("Could not connect to '%1': it is not a host name or an address.").arg(host));
            }
            EXPECT_FALSE(bed.Service->IsConnected(QStringLiteral("c1")));
        }
    }
}

TEST(ConnectionServiceFailures, AnUnreachableServerIsAConnectionExceptionNamingTheHost)
{
    ConnectionTestBed bed(std::make_shared<InMemorySecretStore>());
    NetworkConnectionConfig c = Record(QStringLiteral("down"), QString(), QStringLiteral("127.0.0.1"));
    c.Port = 1; // nothing listens there
    try {
        bed.Service->ConnectAsync(c, QStringLiteral("secret-pw"), {}).waitForFinished();
        ADD_FAILURE();
    } catch (const ConnectionException& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Could not connect to '127.0.0.1': "))) << e.what();
    }
    // The log gives host and port, whereas the exception message names just the host.
    EXPECT_TRUE(bed.LogText().contains("[error] 127.0.0.1:1 "));
    EXPECT_FALSE(bed.LogText().contains("secret-pw"));
}

// A server that echoes the password it was sent inside a multi-line refusal with control
// characters, as a hostile or careless one may.
class EchoingSession final : public IRemoteSession
{
public:
    // Keeps the password so that Connect can put it into its error, as a server reply might.
    explicit EchoingSession(std::optional<QString> password)
        : m_password(std::move(password))
    {
    }
    // Fails every time. The text holds the password, a line break followed by a made-up
    // "[connect]" entry, and the escape sequence that clears a terminal, so one message tests both
    // masking and escaping.
    void Connect(CancellationToken) override
    {
        throw AuthenticationFailedError(
            QStringLiteral("530 no user with password %1\r\n[connect] x \u2014 connected\x1b[2J")
                .arg(m_password.value_or(QString())));
    }
    // This and the members below just complete the interface with empty answers, because Connect
    // fails before there is anything to list or open.
    QList<RemoteEntry> List(const QString&, CancellationToken) override { return {}; }
    std::optional<RemoteEntry> GetEntry(const QString&, CancellationToken) override { return std::nullopt; }
    bool Exists(const QString&, CancellationToken) override { return false; }
    std::unique_ptr<ReadStream> OpenRead(const QString&, CancellationToken) override { return nullptr; }
    std::unique_ptr<WriteStream> OpenWrite(const QString&, bool, CancellationToken) override { return nullptr; }
    void CreateDirectory(const QString&, CancellationToken) override { }
    void DeleteFile(const QString&, CancellationToken) override { }
    void DeleteDirectory(const QString&, CancellationToken) override { }
    void Rename(const QString&, const QString&, CancellationToken) override { }
    void Dispose() override { }

private:
    std::optional<QString> m_password;
};

// Stands in for the real SFTP factory, so the service and provider run their normal path with no
// network, and passes on the password it is given.
class EchoingFactory final : public IRemoteSessionFactory
{
public:
    QString Scheme() const override { return QStringLiteral("sftp"); }
    std::shared_ptr<IRemoteSession> Create(
        const NetworkConnectionConfig&, const std::optional<QString>& password) override
    {
        return std::make_shared<EchoingSession>(password);
    }
};

TEST(ConnectionServiceFailures, AServerTextKeepsNoPasswordAndCannotForgeALogLine)
{
    ConnectionTestBed bed(std::make_shared<InMemorySecretStore>());
    auto provider = std::make_shared<RemoteFileSystemProvider>(std::make_shared<EchoingFactory>());
    // A separate service is built around the echoing provider, sharing the bed's settings and log
    // so that LogText shows what it wrote.
    ConnectionService service(bed.Config, std::make_shared<InMemorySecretStore>(), { provider }, bed.Log);
    NetworkConnectionConfig c = Record(QStringLiteral("echo"), QString(), QStringLiteral("127.0.0.1"));
    c.Protocol = QStringLiteral("sftp");
    c.Port = 22;
    const QString secret = QStringLiteral("s3cret-Pa55");
    try {
        // The direct call throws in place, with no future to wait on.
        service.Connect(c, secret, {});
        ADD_FAILURE();
    } catch (const ConnectionException& e) {
        EXPECT_FALSE(e.Message().contains(secret));
        ASSERT_TRUE(e.Inner());
        // The inner error is looked at as well, because a caller can unwrap it and show its text.
        // There the password is replaced by eight asterisks, while the error keeps its type.
        try {
            std::rethrow_exception(e.Inner());
        } catch (const AuthenticationFailedError& inner) {
            EXPECT_FALSE(inner.Message().contains(secret)) << inner.what();
            EXPECT_TRUE(inner.Message().contains(QStringLiteral("********")));
        }
    }
    const QByteArray log = bed.LogText();
    EXPECT_FALSE(log.contains(secret.toUtf8()));
    // One line per event: the server's line break and escape arrive as text.
    EXPECT_EQ(log.count("\r\n"), 2) << log.constData();
    EXPECT_FALSE(log.contains('\x1b'));
    // The harmful characters are made visible rather than dropped: the line break appears as \r\n
    // in plain letters and the escape character as \x{1b}, so the log still shows what the server
    // sent.
    EXPECT_TRUE(log.contains("\\r\\n[connect] x")) << log.constData();
    EXPECT_TRUE(log.contains("\\x{1b}[2J")) << log.constData();
}

} // namespace
} // namespace Norvane

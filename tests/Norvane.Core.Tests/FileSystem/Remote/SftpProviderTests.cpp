/*
 * Drives an SFTP provider against a live SSH server whose test folder is also reachable as a local
 * directory, so an action taken through one side is checked through the other. A test makes a
 * connection config, connects to get a root path whose authority is the connection id, derives its
 * file paths from that root, and passes them back to the provider, which finds the open session by
 * that authority. Connecting therefore comes before any file or command call, except where the
 * refusal itself is tested. The provider, the known-hosts store, the server details and the folder
 * are inherited from the base fixture and shared by the helpers and tests.
 */
#include "FileSystem/Remote/SshServerTest.h"
#include "Support/Signal.h"

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/SftpSession.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include "Support/ScriptedResolver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Adds the helpers that give one item its two names: a VfsPath for calls through the provider, and
// a plain local path for setting up or checking the same item without it.
class SftpProviderTest : public SshServerTest
{
protected:
    SftpProviderTest()
        : SshServerTest(QStringLiteral("t-"))
    {
    }

    NetworkConnectionConfig Connection(const QString& id = QStringLiteral("c1")) const
    {
        // The id becomes the authority of the paths the connection yields and the key under which
        // its session is found. A test that needs a second session at the same time has to pass
        // another id.
        NetworkConnectionConfig c;
        c.Id = id;
        c.Protocol = QStringLiteral("sftp");
        c.Host = m_server->Host;
        c.Port = m_server->Port;
        c.Username = m_server->User;
        // An empty key path selects password log-in; KeyConnection fills it in to select the key
        // file instead.
        c.PrivateKeyPath = QString();
        return c;
    }

    // The key-file log-in works as root and as any other user that runs the tests.
    NetworkConnectionConfig KeyConnection(const QString& id = QStringLiteral("c1")) const
    {
        NetworkConnectionConfig c = Connection(id);
        c.PrivateKeyPath = m_server->KeyPath;
        return c;
    }

    // Connects with the fixture's known-hosts store at hand, so tests that are not about host keys
    // need not handle the HostKeyUnverifiedException that a plain Connect throws for an unknown
    // key.
    VfsPath ConnectTrusted(const NetworkConnectionConfig& connection, std::optional<QString> password = std::nullopt)
    {
        return ConnectTrustingHostKey(*m_provider, *m_store, connection, password);
    }

    // Opens session "c1" and returns "/" on the server, not the test folder. Tests pass the result
    // through At before touching files, or they would work on the server's top folder.
    VfsPath Root() { return ConnectTrusted(KeyConnection()); }
    QString ServerPath(const QString& relative) const
    {
        // An empty relative path gives the folder itself with no slash at the end, while
        // "docs/a.bin" gives the folder followed by "/docs/a.bin".
        return m_folder + (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }
    VfsPath At(const VfsPath& root, const QString& relative) const
    {
        // Only the scheme and the authority are taken from root; its own path is dropped, since
        // ServerPath is already absolute.
        return VfsPath(root.Scheme(), ServerPath(relative), std::nullopt, root.Authority());
    }
    // The server runs on this machine and sees the same file tree, so the server path works
    // locally unchanged.
    QString Local(const QString& relative) const { return ServerPath(relative); }
    // Puts a file in place without the provider, as another program would. A failed ASSERT leaves
    // only this helper, not the calling test, so the test goes on with the failure recorded.
    void WriteLocal(const QString& relative, const QByteArray& content) const
    {
        QFile file(Local(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        Own(Local(relative));
    }
    // The target is stored in the link as given and need not exist, which is how the tests make
    // dangling links.
    void SymlinkLocal(const QString& target, const QString& relative) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Local(relative)).constData()), 0);
        Own(Local(relative));
    }

    // The refusal of an existing file can come from OpenWrite or, when the file turns up later,
    // from Close. Close also puts the finished file in place, so an upload counts only once it has
    // returned.
    void Upload(const VfsPath& path, const QByteArray& content, bool overwrite = false)
    {
        auto stream = m_provider->OpenWrite(path, overwrite, {});
        stream->Write(content);
        stream->Close();
    }
    QByteArray Download(const VfsPath& path) { return m_provider->OpenRead(path, {})->ReadAll(); }
};

// Gets the expected fingerprint from a second source, ssh-keygen, instead of the code under test.
// Its output has the form "256 SHA256:... comment (ED25519)", so field 1 is the fingerprint. If
// the tool can't run, the output is empty and value(1) gives an empty string, which fails the
// comparison without reading past the list.
QString HostKeyFingerprint(const QString& keyPath)
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
        { QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"), keyPath });
    keygen.waitForFinished();
    return QString::fromUtf8(keygen.readAllStandardOutput()).split(QLatin1Char(' ')).value(1);
}

TEST_F(SftpProviderTest, UnknownHostKeyIsRefusedUntilTrustedAndAChangedKeyIsReported)
{
    HostKeyIdentity seen;
    try {
        m_provider->Connect(KeyConnection(), std::nullopt, {});
        FAIL() << "an unknown key was accepted";
    } catch (const HostKeyUnverifiedException& e) {
        EXPECT_EQ(e.Status(), HostKeyStatus::Unknown);
        seen = e.Identity();
    }
    EXPECT_EQ(seen.Host, m_server->Host);
    EXPECT_EQ(seen.Port, m_server->Port);
    EXPECT_EQ(seen.KeyType, QStringLiteral("ssh-ed25519"));
    // "SHA256:" takes 7 characters, and the 32 bytes of the hash take 43 in base64 without
    // padding: 7 + 43 = 50.
    EXPECT_EQ(seen.Fingerprint.size(), 50);
    EXPECT_EQ(seen.Fingerprint,
        HostKeyFingerprint(QFileInfo(m_server->KeyPath).path() + QStringLiteral("/host_ed25519.pub")));
    // A refused host key must not leave a half-open session in the provider's table.
    EXPECT_FALSE(m_provider->IsConnected(QStringLiteral("c1")));

    // The identity carried by the exception is all that is needed to trust the server: storing it
    // as it came lets the same Connect succeed.
    m_store->Trust(seen);
    const VfsPath root = m_provider->Connect(KeyConnection(), std::nullopt, {});
    EXPECT_EQ(root, VfsPath(QStringLiteral("sftp"), QStringLiteral("/"), std::nullopt, QStringLiteral("c1")));
    EXPECT_TRUE(m_provider->IsConnected(QStringLiteral("c1")));

    // A fingerprint of the right form, 43 characters after the prefix, but of another key, stored
    // for the same host, port and key type. The server's true key now differs from the trusted
    // one.
    HostKeyIdentity other = seen;
    other.Fingerprint = QStringLiteral("SHA256:") + QString(43, QLatin1Char('A'));
    m_store->Trust(other);
    try {
        // A new id is needed here: "c1" is still open, and connecting it again would return that
        // session without looking at the host key.
        m_provider->Connect(KeyConnection(QStringLiteral("c2")), std::nullopt, {});
        FAIL() << "a changed key was accepted";
    } catch (const HostKeyUnverifiedException& e) {
        EXPECT_EQ(e.Status(), HostKeyStatus::Changed);
        // The exception carries the key the server offered, not the one in the store, so a caller
        // can show or trust what is really there.
        EXPECT_EQ(e.Identity(), seen);
        EXPECT_EQ(e.Message(), QStringLiteral("The host key for %1:%2 is changed.").arg(seen.Host).arg(seen.Port));
    }
    EXPECT_FALSE(m_provider->IsConnected(QStringLiteral("c2")));
}

TEST_F(SftpProviderTest, PasswordAndKeyLogInsAndRefusals)
{
    if (m_server->Password.isEmpty())
        GTEST_SKIP() << "password log-in needs the test user that start-sshd.sh makes as root";
    // One log-in attempt. A missing password and an empty one are separate inputs, which is why
    // the field is optional.
    struct Case
    {
        const char* name;
        QString keyPath;
        std::optional<QString> password;
        bool succeeds;
    };
    // A key path of white space only counts as no key, so the second row must log in by password.
    // The fourth row checks that an empty password beside a key without a pass phrase does no
    // harm.
    const Case cases[] = {
        { "password", QString(), m_server->Password, true },
        { "white-space key path means password", QStringLiteral("  \t"), m_server->Password, true },
        { "key without pass phrase", m_server->KeyPath, std::nullopt, true },
        { "key with an empty password", m_server->KeyPath, QString(), true },
        { "wrong password", QString(), QStringLiteral("not-the-password"), false },
        { "no password", QString(), std::nullopt, false },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own id. With a shared one, the session opened by the first row would
        // be reused and the wrong password would seem to work.
        NetworkConnectionConfig connection = Connection(QStringLiteral("login%1").arg(index++));
        connection.PrivateKeyPath = c.keyPath;
        if (c.succeeds) {
            const VfsPath root = ConnectTrusted(connection, c.password);
            EXPECT_TRUE(m_provider->Exists(At(root, {}), {}));
        } else {
            try {
                ConnectTrusted(connection, c.password);
                ADD_FAILURE() << "log-in succeeded";
            } catch (const AccessDeniedError& e) {
                // The message has to name the user, so that the failure can be understood, but
                // must not show the password that was tried.
                EXPECT_FALSE(e.Message().contains(QStringLiteral("not-the-password")));
                EXPECT_TRUE(e.Message().contains(m_server->User));
            }
            EXPECT_FALSE(m_provider->IsConnected(*connection.Id));
        }
    }
    // An open connection is reused whatever password comes next.
    EXPECT_NO_THROW(m_provider->Connect(Connection(QStringLiteral("login0")), QStringLiteral("wrong"), {}));
}

TEST_F(SftpProviderTest, LookupAndArgumentFailures)
{
    // Two ways to have no session: an authority that was not connected, and no authority at all,
    // which the message shows as "(none)".
    const VfsPath noSession(QStringLiteral("sftp"), QStringLiteral("/x"), std::nullopt, QStringLiteral("abc"));
    const VfsPath noAuthority(QStringLiteral("sftp"), QStringLiteral("/x"));
    try {
        m_provider->Exists(noSession, {});
        FAIL();
    } catch (const InvalidOperationError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No open sftp connection for 'abc'. Connect first."));
    }
    try {
        m_provider->Enumerate(noAuthority, {});
        FAIL();
    } catch (const InvalidOperationError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No open sftp connection for '(none)'. Connect first."));
    }
    try {
        // The false asks for the recycle bin. The path has no session either, yet the error is
        // about the bin, so that check comes before the session lookup.
        m_provider->Delete(noSession, false, {});
        FAIL();
    } catch (const NotSupportedError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Remote hosts have no recycle bin; delete permanently instead."));
    }
    // Asking about commands and disconnecting are harmless without a session: the first answers
    // false and the second does nothing, where file calls throw.
    EXPECT_FALSE(m_provider->CanExecuteCommands(noSession));
    EXPECT_NO_THROW(m_provider->Disconnect(QStringLiteral("abc")));
    NetworkConnectionConfig noId = KeyConnection();
    // The id is present but empty. It could not serve as an authority to find the session again,
    // so Connect refuses it.
    noId.Id = QString();
    EXPECT_THROW(m_provider->Connect(noId, std::nullopt, {}), ArgumentError);
    NetworkConnectionConfig port0 = KeyConnection();
    port0.Port = 0;
    // Port 0 stands for the SSH default, 22. The session is only constructed here, not connected,
    // so no server has to listen on that port.
    EXPECT_EQ(SftpSession(port0, std::nullopt, nullptr).Port(), 22);
}

TEST_F(SftpProviderTest, DisconnectReleasesTheConnections)
{
    const VfsPath root = Root();
    // This first round is a warm-up: descriptors that the libraries open once and keep are then
    // part of the count taken below and don't look like a leak.
    m_provider->Execute(root, QStringLiteral("true"), {}, {});
    m_provider->Disconnect(QStringLiteral("c1"));
    // Counts this process's open descriptors. QDir::System is needed because sockets and pipes are
    // not regular files and would be left out by QDir::Files alone. The descriptor used for the
    // listing itself is in both counts, so it cancels out.
    const auto openFiles
        = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    const qsizetype before = openFiles();
    for (int i = 0; i < 3; ++i) {
        const VfsPath again = ConnectTrusted(KeyConnection());
        // Runs a command as well as a file request, so that whatever either kind of use opens has
        // to be released by Disconnect. Three rounds make a leak of even one descriptor per round
        // add up.
        m_provider->Execute(again, QStringLiteral("true"), {}, {});
        EXPECT_TRUE(m_provider->Exists(At(again, {}), {}));
        m_provider->Disconnect(QStringLiteral("c1"));
    }
    EXPECT_LE(openFiles(), before);
}

TEST_F(SftpProviderTest, FilesAndFoldersRoundTrip)
{
    const VfsPath root = Root();
    const VfsPath docs = At(root, QStringLiteral("docs"));
    m_provider->CreateDirectory(docs, {});
    // Creating a folder that exists is accepted, but a missing parent is an error and is not
    // created on the way.
    EXPECT_NO_THROW(m_provider->CreateDirectory(docs, {}));
    EXPECT_ANY_THROW(m_provider->CreateDirectory(At(root, QStringLiteral("missing/child")), {}));

    // 600,000 bytes that mix letters with the values 0 to 250, so NUL and line ends are among them
    // and a text conversion would show. The two cycles, 26 and 251, share no factor, so the
    // pattern repeats only every 13,052 bytes and a lost or swapped block is unlikely to match by
    // chance.
    QByteArray content;
    for (int i = 0; i < 300000; ++i)
        content.append(char('a' + i % 26)).append(char(i % 251));
    const VfsPath file = At(root, QStringLiteral("docs/a.bin"));
    Upload(file, content);
    EXPECT_EQ(Download(file), content);
    // The size on disk is read without the provider, so an error made alike in upload and download
    // can't hide.
    EXPECT_EQ(QFileInfo(Local(QStringLiteral("docs/a.bin"))).size(), content.size());
    const auto entry = m_provider->GetEntry(file, {});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Size, content.size());
    EXPECT_FALSE(entry->IsDirectory);
    EXPECT_EQ(entry->Path, file);

    try {
        Upload(file, "other");
        FAIL();
    } catch (const IoError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The remote file '%1' already exists.").arg(file.Path()));
    }
    // The new content is shorter than the old. Getting exactly "replaced" back shows that no tail
    // of the first upload is left.
    Upload(file, "replaced", true);
    EXPECT_EQ(Download(file), QByteArray("replaced"));
    Upload(At(root, QStringLiteral("docs/empty")), {});
    EXPECT_EQ(Download(At(root, QStringLiteral("docs/empty"))), QByteArray());

    // An aborted upload leaves neither the file nor its temporary copy.
    {
        auto stream = m_provider->OpenWrite(At(root, QStringLiteral("docs/aborted")), false, {});
        stream->Write(content);
        stream->Abort();
    }
    const QList<FileSystemEntry> listing = m_provider->Enumerate(docs, {});
    QStringList names;
    for (const FileSystemEntry& e : listing) {
        names.append(e.Name);
        // A listed path has to be the folder's path plus the name, with the authority kept;
        // without the authority it could not be passed back to the provider.
        EXPECT_EQ(e.Path, docs.AppendName(e.Name));
        EXPECT_EQ(e.Path.Authority(), root.Authority());
    }
    names.sort();
    EXPECT_EQ(names, QStringList({ QStringLiteral("a.bin"), QStringLiteral("empty") }));

    // Renames never replace, and never cross to another connection.
    Upload(At(root, QStringLiteral("b.txt")), "b");
    EXPECT_ANY_THROW(m_provider->Rename(At(root, QStringLiteral("b.txt")), file, {}));
    EXPECT_EQ(Download(file), QByteArray("replaced"));
    m_provider->Rename(At(root, QStringLiteral("b.txt")), At(root, QStringLiteral("docs/c.txt")), {});
    EXPECT_FALSE(m_provider->Exists(At(root, QStringLiteral("b.txt")), {}));
    EXPECT_EQ(Download(At(root, QStringLiteral("docs/c.txt"))), QByteArray("b"));
    // Same server folder, but another authority. "c2" has no session, and still the error is
    // NotSupportedError, not the one for a missing connection.
    const VfsPath elsewhere(
        QStringLiteral("sftp"), ServerPath(QStringLiteral("d.txt")), std::nullopt, QStringLiteral("c2"));
    EXPECT_THROW(m_provider->Rename(At(root, QStringLiteral("docs/c.txt")), elsewhere, {}), NotSupportedError);

    // A time in whole seconds, because SFTP servers may not carry fractions and the comparison
    // below asks for equality.
    const DateTimeOffset time = DateTimeOffset::FromTimeT(1700000000);
    m_provider->SetModifiedTime(file, time, {});
    EXPECT_EQ(m_provider->GetEntry(file, {})->Modified, time);
    EXPECT_EQ(QFileInfo(Local(QStringLiteral("docs/a.bin"))).lastModified().toSecsSinceEpoch(), 1700000000);

    // The folder still holds files, so this covers a recursive delete. Once it is gone, the
    // lookups answer "nothing there" without an error, while deleting it again or reading it
    // throws.
    m_provider->Delete(docs, true, {});
    EXPECT_FALSE(QFileInfo::exists(Local(QStringLiteral("docs"))));
    EXPECT_FALSE(m_provider->GetEntry(docs, {}));
    EXPECT_FALSE(m_provider->Exists(docs, {}));
    EXPECT_THROW(m_provider->Delete(docs, true, {}), FileNotFoundError);
    EXPECT_THROW(m_provider->OpenRead(docs, {}), FileNotFoundError);
}

// Far more than the server's channel window (2 MiB) and the writes kept in flight, in
// pieces that never line up with a write request; then a rename the server refuses.
TEST_F(SftpProviderTest, AnUploadLargerThanTheChannelWindowArrivesByteForByte)
{
    const VfsPath root = Root();
    // 25,178,169 bytes. Cut into pieces of 100,003 that makes 251 full pieces and a last one of
    // 77,416, which the std::min below provides. The fixed seed gives the same data in each run.
    QByteArray content(24 * 1024 * 1024 + 12345, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    const QByteArray expected = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    // Returns the stream with all data written but not yet closed, so the caller chooses what
    // happens between the last write and Close.
    const auto upload = [&](const VfsPath& path, bool overwrite) {
        auto stream = m_provider->OpenWrite(path, overwrite, {});
        constexpr qsizetype kPiece = 100003;
        for (qsizetype at = 0; at < content.size(); at += kPiece)
            stream->Write(content.constData() + at, std::min(kPiece, content.size() - at));
        return stream;
    };
    // Hashes the file on disk in a streaming read, without the provider. The check is an EXPECT
    // because an ASSERT can't be used in a lambda that returns a value.
    const auto serverHash = [&](const QString& relative) {
        QFile file(Local(relative));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return hash.result();
    };

    const VfsPath file = At(root, QStringLiteral("big.bin"));
    upload(file, false)->Close();
    EXPECT_EQ(serverHash(QStringLiteral("big.bin")), expected);
    // Swaps the file for a short one first. Otherwise the second upload could do nothing at all
    // and the hash would still match.
    WriteLocal(QStringLiteral("big.bin"), "old");
    upload(file, true)->Close();
    EXPECT_EQ(serverHash(QStringLiteral("big.bin")), expected);
    EXPECT_EQ(QCryptographicHash::hash(Download(file), QCryptographicHash::Sha256), expected);

    // A folder with content appears at the target meanwhile: the rename fails, the folder
    // stays as it is and no temporary file is left.
    auto stream = upload(At(root, QStringLiteral("late")), true);
    // Made after the data was sent and before Close, so the conflict can first show at the final
    // rename. Overwriting is allowed here, but a rename can't put a file over a folder.
    ASSERT_TRUE(QDir().mkpath(Local(QStringLiteral("late/inner"))));
    Own(Local(QStringLiteral("late")));
    Own(Local(QStringLiteral("late/inner")));
    EXPECT_THROW(stream->Close(), IoError);
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("late/inner"))).isDir());
    // The temporary file's removal is sent without waiting for its answer; the server answers
    // in order, so one more request on the session comes back after it is done.
    m_provider->GetEntry(At(root, QStringLiteral("late")), {});
    // Hidden entries are listed too, so a leftover temporary file would show even if its name
    // began with a dot.
    QStringList names = QDir(Local(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, QStringList({ QStringLiteral("big.bin"), QStringLiteral("late") }));
}

TEST_F(SftpProviderTest, AFolderIsRemovedOnlyWhenEmpty)
{
    const VfsPath root = Root();
    const VfsPath full = At(root, QStringLiteral("full"));
    m_provider->CreateDirectory(full, {});
    WriteLocal(QStringLiteral("full/kept.txt"), "kept");
    // A folder with content is an expected outcome, reported by false and not by an exception. The
    // file inside is then read back to show that nothing was removed before the refusal.
    EXPECT_FALSE(m_provider->DeleteEmptyDirectory(full, {}));
    EXPECT_EQ(Download(At(root, QStringLiteral("full/kept.txt"))), QByteArray("kept"));
    m_provider->CreateDirectory(At(root, QStringLiteral("empty")), {});
    EXPECT_TRUE(m_provider->DeleteEmptyDirectory(At(root, QStringLiteral("empty")), {}));
    EXPECT_FALSE(m_provider->Exists(At(root, QStringLiteral("empty")), {}));
    // A folder that is already gone counts as success, since the state asked for holds.
    EXPECT_TRUE(m_provider->DeleteEmptyDirectory(At(root, QStringLiteral("never-there")), {}));
}

// A link to a folder (such as /bin on many servers) shows as a link to a folder and opens as
// the folder, as a local one does; a link to a file has its file's size. Deleting one never
// reaches what it points to.
TEST_F(SftpProviderTest, LinksShowWhatTheyPointToAndAreDeletedAsLinks)
{
    const VfsPath root = Root();
    ASSERT_TRUE(QDir().mkpath(Local(QStringLiteral("target"))));
    Own(Local(QStringLiteral("target")));
    WriteLocal(QStringLiteral("target/keep.txt"), "keep");
    ASSERT_TRUE(QDir().mkpath(Local(QStringLiteral("tree"))));
    Own(Local(QStringLiteral("tree")));
    // This link leads out of the tree that is deleted later. If the recursive delete followed it,
    // target/keep.txt would be lost.
    SymlinkLocal(Local(QStringLiteral("target")), QStringLiteral("tree/link"));
    SymlinkLocal(Local(QStringLiteral("target")), QStringLiteral("folder-link"));
    SymlinkLocal(Local(QStringLiteral("target/keep.txt")), QStringLiteral("file-link"));
    SymlinkLocal(QStringLiteral("/nowhere/at/all"), QStringLiteral("dangling"));

    struct Expected
    {
        const char* Name;
        bool IsDirectory;
        bool IsSymlink;
        qint64 Size;
    };
    // Rows are in name order, as the listing is sorted before the two are compared by index. A
    // dangling link has no target to measure, so its size is that of the link itself: the 15
    // characters of the path it holds. The link to keep.txt has that file's 4 bytes, and folders
    // report 0.
    const Expected expected[] = {
        { "dangling", false, true, qint64(QByteArray("/nowhere/at/all").size()) },
        { "file-link", false, true, 4 },
        { "folder-link", true, true, 0 },
        { "target", true, false, 0 },
        { "tree", true, false, 0 },
    };
    QList<FileSystemEntry> listed = m_provider->Enumerate(At(root, QString()), {});
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    // An ASSERT, because the loop below uses the same index for both and must not run past the
    // table.
    ASSERT_EQ(listed.size(), std::size(expected));
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(listed[i].Name, QString::fromLatin1(e.Name));
        EXPECT_EQ(listed[i].IsDirectory, e.IsDirectory);
        EXPECT_EQ(listed[i].IsSymlink, e.IsSymlink);
        EXPECT_EQ(listed[i].Size, e.Size);
        // A single lookup has to agree with the listing. The two can get their data by different
        // requests, so links must be resolved alike in both.
        const auto entry = m_provider->GetEntry(listed[i].Path, {});
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->IsDirectory, e.IsDirectory);
        EXPECT_EQ(entry->IsSymlink, e.IsSymlink);
        EXPECT_EQ(entry->Size, e.Size);
    }
    const QList<FileSystemEntry> inside = m_provider->Enumerate(At(root, QStringLiteral("folder-link")), {});
    ASSERT_EQ(inside.size(), 1);
    EXPECT_EQ(inside[0].Name, QStringLiteral("keep.txt"));
    // The path goes on through the link's name and is not replaced by the target's, so going up
    // from it leads back to where the user came from.
    EXPECT_EQ(inside[0].Path.Path(), ServerPath(QStringLiteral("folder-link/keep.txt")));
    EXPECT_EQ(Download(At(root, QStringLiteral("file-link"))), QByteArray("keep"));
    // The link itself exists even though its target doesn't, so it can still be found and deleted.
    EXPECT_TRUE(m_provider->Exists(At(root, QStringLiteral("dangling")), {}));

    m_provider->Delete(At(root, QStringLiteral("folder-link")), true, {});
    m_provider->Delete(At(root, QStringLiteral("tree")), true, {});
    m_provider->Delete(At(root, QStringLiteral("dangling")), true, {});
    EXPECT_FALSE(QFileInfo::exists(Local(QStringLiteral("tree"))));
    // Asks isSymLink and not exists: exists follows links and would be false for a dangling link
    // that was still there.
    EXPECT_FALSE(QFileInfo(Local(QStringLiteral("folder-link"))).isSymLink());
    EXPECT_FALSE(QFileInfo(Local(QStringLiteral("dangling"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(Local(QStringLiteral("target/keep.txt"))));
}

TEST_F(SftpProviderTest, WritingThroughALinkKeepsTheLinkAndTheTargetsModeAndNewFilesAreNotOpen)
{
    const VfsPath root = Root();
    WriteLocal(QStringLiteral("secret"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(Local(QStringLiteral("secret"))).constData(), 0600), 0);
    SymlinkLocal(Local(QStringLiteral("secret")), QStringLiteral("link"));
    // Renaming a finished upload onto the link's own name would replace the link, so the content
    // has to land on the file the link points to.
    Upload(At(root, QStringLiteral("link")), "new", true);
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("link"))).isSymLink());
    EXPECT_EQ(QFileInfo(Local(QStringLiteral("link"))).symLinkTarget(), Local(QStringLiteral("secret")));
    QFile secret(Local(QStringLiteral("secret")));
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(secret.readAll(), QByteArray("new"));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(Local(QStringLiteral("secret"))).constData(), &st), 0);
    // The mask drops the file-type bits and keeps the permissions with the set-id and sticky bits.
    // The target must still be 0600, not the mode of a newly made file.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only the two items: the upload's temporary file went with its rename.
    EXPECT_EQ(
        QDir(Local({})).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System).size(), 2);

    // A dangling link is replaced by the file, which never takes the link's 0777.
    SymlinkLocal(QStringLiteral("/nowhere/at/all"), QStringLiteral("dangling"));
    Upload(At(root, QStringLiteral("dangling")), "d", true);
    // lstat looks at the item itself. With stat, a link that was still there would be followed and
    // the check would miss it. The mask 0022 covers the write bits of group and others.
    ASSERT_EQ(::lstat(QFile::encodeName(Local(QStringLiteral("dangling"))).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0022, 0u);

    // A private local file copied up stays private; a new file without a mode gets the
    // server's default, never one that others may write.
    QTemporaryDir local;
    const QString source = local.filePath(QStringLiteral("key"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("private");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0600), 0);
    // Goes through the copy operation and not a plain upload, as that is where the source file's
    // mode is known. The resolver gets an empty list of decisions because no conflict should come
    // up.
    auto job = std::make_shared<CopyOperation>(std::make_shared<LocalFileSystemProvider>(), m_provider,
        QList<VfsPath> { VfsPath::FromLocal(source) }, At(root, {}), 0, false, true);
    job->Run(std::make_shared<ScriptedResolver>(QList<ConflictDecision> {}), {});
    ASSERT_EQ(job->State(), OperationState::Completed) << job->ErrorMessage().toStdString();
    ASSERT_EQ(::stat(QFile::encodeName(Local(QStringLiteral("key"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    Upload(At(root, QStringLiteral("plain")), "p");
    ASSERT_EQ(::stat(QFile::encodeName(Local(QStringLiteral("plain"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u);
    // Besides not being writable by others, the new file must be readable by its owner, so a mode
    // of 0 would not pass.
    EXPECT_NE(st.st_mode & 0400, 0u);
}

TEST_F(SftpProviderTest, UploadsAndRenamesWithoutOverwriteNeverReplaceAFileMadeMeanwhile)
{
    const VfsPath root = Root();
    // No file of this name exists yet, so a check on opening finds nothing to refuse. Only a check
    // made when the upload is put in place can protect the file written below.
    auto stream = m_provider->OpenWrite(At(root, QStringLiteral("late.txt")), false, {});
    stream->Write(QByteArray(100 * 1024, 'u'));
    WriteLocal(QStringLiteral("late.txt"), "theirs");
    try {
        stream->Close();
        ADD_FAILURE() << "the upload replaced a file made meanwhile";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("already exists"))) << e.what();
    }
    EXPECT_EQ(Download(At(root, QStringLiteral("late.txt"))), QByteArray("theirs"));
    WriteLocal(QStringLiteral("mine.txt"), "mine");
    EXPECT_THROW(
        m_provider->Rename(At(root, QStringLiteral("mine.txt")), At(root, QStringLiteral("late.txt")), {}), IoError);
    EXPECT_EQ(Download(At(root, QStringLiteral("late.txt"))), QByteArray("theirs"));
    // Just late.txt and mine.txt: the refused upload took its temporary file with it, and the
    // refused rename left its source in place.
    EXPECT_EQ(QDir(Local({})).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(SftpProviderTest, NamesThatAreNotUtf8OrNotSafeAreKeptOrNamed)
{
    const VfsPath root = Root();
    // 0xE9 is an accented e in Latin-1, but followed by a dot it is not valid UTF-8.
    const QByteArray latin1Name = QByteArray("caf\xe9.txt");
    {
        // The folder is encoded first and the name is then added as raw bytes, so the file gets
        // exactly these bytes and no text conversion can change them.
        const QByteArray raw = QFile::encodeName(Local({})) + '/' + latin1Name;
        FILE* f = ::fopen(raw.constData(), "wb");
        ASSERT_TRUE(f);
        ::fputs("latin", f);
        ::fclose(f);
        // As root, handing the file to the server's user must work; any other user may not be
        // allowed to, and the result is then ignored.
        ASSERT_EQ(::lchown(raw.constData(), m_server->Uid, m_server->Gid) == 0 || getuid() != 0, true);
        // A backslash is an ordinary character in a Linux file name, but the provider must not
        // offer such a name as an entry. It goes to Unlisted, so a caller can still say that
        // something was left out.
        const QByteArray unsafe = QFile::encodeName(Local({})) + "/back\\slash";
        f = ::fopen(unsafe.constData(), "wb");
        ASSERT_TRUE(f);
        ::fclose(f);
    }
    const DirectoryListing listing = m_provider->EnumerateListing(At(root, {}), {});
    ASSERT_EQ(listing.Entries.size(), 1);
    // The decoded name has to turn back into the same bytes. The download below depends on that,
    // or it would ask the server for a file that doesn't exist.
    EXPECT_EQ(EncodeFileName(listing.Entries[0].Name), latin1Name);
    EXPECT_EQ(Download(listing.Entries[0].Path), QByteArray("latin"));
    ASSERT_EQ(listing.Unlisted.size(), 1);
    EXPECT_EQ(listing.Unlisted[0].Name, QStringLiteral("back\\slash"));
    // The plain listing gives the same entries and says nothing of the unlisted names; callers
    // that need those use EnumerateListing.
    EXPECT_EQ(m_provider->Enumerate(At(root, {}), {}), listing.Entries);
}

// A line break or NUL in a path could end a name early on the server: such paths are
// refused before any request, and nothing appears in the folder.
TEST_F(SftpProviderTest, PathsWithLineBreaksOrNulNeverReachTheServer)
{
    const VfsPath root = Root();
    WriteLocal(QStringLiteral("a"), "a");
    for (const QString& name :
        { QStringLiteral("x\r\ny"), QStringLiteral("x\ny"), QStringLiteral("x\ry"), QStringLiteral("x") + QChar(0) }) {
        // Percent-encoded, because a NUL would cut the trace text short and line breaks would
        // spread it over several lines.
        SCOPED_TRACE(name.toUtf8().toPercentEncoding().constData());
        const VfsPath bad(root.Scheme(), ServerPath(name), std::nullopt, root.Authority());
        EXPECT_THROW(m_provider->CreateDirectory(bad, {}), ArgumentError);
        EXPECT_THROW(m_provider->OpenWrite(bad, true, {}), ArgumentError);
        // The source exists, so the target's name is the only reason left for the refusal. The
        // final listing checks that "a" was not moved.
        EXPECT_THROW(m_provider->Rename(At(root, QStringLiteral("a")), bad, {}), ArgumentError);
        EXPECT_THROW(m_provider->Exists(bad, {}), ArgumentError);
        EXPECT_THROW(m_provider->Delete(bad, true, {}), ArgumentError);
    }
    EXPECT_EQ(QDir(Local({})).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("a") });
}

TEST_F(SftpProviderTest, CommandsStreamLinesAndTellFailureFromEmptyOutput)
{
    const VfsPath root = Root();
    EXPECT_TRUE(m_provider->CanExecuteCommands(root));

    QStringList lines;
    const RemoteCommandResult many = m_provider->Execute(root, QStringLiteral("seq 1 10000"),
        [&](const QString& line) {
            lines.append(line);
            // A slow reader: the command's output waits for it, nothing is dropped.
            if (lines.size() % 2500 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        },
        {});
    ASSERT_EQ(lines.size(), 10000);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(lines[i], QString::number(i + 1));
    EXPECT_EQ(many.ExitStatus, 0);
    EXPECT_EQ(many.LineCount, 10000);

    // The expected output and exit status of one command. "true" and "false" both print nothing,
    // so only the status tells success from failure.
    struct Case
    {
        const char* command;
        QStringList lines;
        std::optional<int> status;
        QString standardError;
    };
    // In the fourth row CR LF is one line end, a lone CR is one too, the empty line is kept, and
    // "last" arrives without a line end. In the fifth, octal 357 273 277 is the UTF-8 byte order
    // mark, which is dropped from the first line, and 303 251 is the two-byte form of the accented
    // e.
    const Case cases[] = {
        { "true", {}, 0, {} },
        { "false", {}, 1, {} },
        { "echo oops >&2; exit 3", {}, 3, QStringLiteral("oops\n") },
        { "printf 'a\\r\\nb\\rc\\n\\nlast'", { "a", "b", "c", "", "last" }, 0, {} },
        { "printf '\\357\\273\\277bom\\n\\303\\251'", { "bom", QStringLiteral("\u00e9") }, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        QStringList got;
        const RemoteCommandResult result = m_provider->Execute(
            root, QString::fromUtf8(c.command), [&](const QString& line) { got.append(line); }, {});
        EXPECT_EQ(got, c.lines);
        EXPECT_EQ(result.ExitStatus, c.status);
        EXPECT_EQ(result.StandardError, c.standardError);
        EXPECT_EQ(result.Succeeded(), c.status == 0);
    }
    // An empty command is refused as a bad argument. An empty callback is fine, as the calls to
    // "true" in the disconnect test show.
    EXPECT_THROW(m_provider->Execute(root, QString(), {}, {}), ArgumentError);
}

// 100 MB without a line end: the command ends with a clear error once one line passes the
// limit, long before its output is in memory, and the session runs the next command.
TEST_F(SftpProviderTest, AnEndlessOutputLineEndsTheCommandWithAClearError)
{
    const VfsPath root = Root();
    int lines = 0;
    try {
        m_provider->Execute(
            root, QStringLiteral("head -c 100000000 /dev/zero | tr '\\0' x"), [&](const QString&) { ++lines; }, {});
        ADD_FAILURE() << "the endless line was taken";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("wrote a line longer than 1 MiB"))) << e.what();
    }
    // The callback must not have been given a cut-off piece of the long line as though it were a
    // whole one.
    EXPECT_EQ(lines, 0);
    QStringList after;
    m_provider->Execute(root, QStringLiteral("echo ok"), [&](const QString& line) { after << line; }, {});
    EXPECT_EQ(after, QStringList { QStringLiteral("ok") });
}

TEST_F(SftpProviderTest, CancellingACommandReturnsAtOnce)
{
    const VfsPath root = Root();
    // The source and the signal are declared before the thread that uses them, so they outlive it:
    // the jthread is joined by its destructor first.
    CancellationSource source;
    Signal started;
    const auto begin = std::chrono::steady_clock::now();
    // Waits for the command's first line before it asks for the stop. The command is then known to
    // be running, and the test doesn't just cancel a request that has not started.
    std::jthread canceller([&] {
        if (started.Wait())
            source.request_stop();
    });
    EXPECT_THROW(
        m_provider->Execute(
            root, QStringLiteral("echo go; sleep 60"), [&](const QString&) { started.Set(); }, source.get_token()),
        OperationCanceledError);
    // The command would sleep for 60 seconds, so returning within 2 shows that Execute did not
    // wait for it to end.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    // The connection stays usable for the next command and for files.
    QStringList got;
    m_provider->Execute(root, QStringLiteral("echo again"), [&](const QString& line) { got.append(line); }, {});
    EXPECT_EQ(got, QStringList { QStringLiteral("again") });
    EXPECT_TRUE(m_provider->Exists(At(root, {}), {}));
}

TEST_F(SftpProviderTest, ADroppedConnectionIsReportedAsLost)
{
    if (getuid() != 0)
        GTEST_SKIP() << "ending the server's processes needs root";
    const VfsPath root = Root();
    ASSERT_TRUE(m_provider->Exists(At(root, {}), {}));
    // At least one process must have been ended. With none, the connection would still be up and
    // the rest of the test would prove nothing.
    ASSERT_GT(KillServerSideOfOwnConnections(m_server->Port), 0);
    const auto begin = std::chrono::steady_clock::now();
    try {
        m_provider->Enumerate(At(root, {}), {});
        FAIL() << "a listing succeeded on a dropped connection";
    } catch (const ConnectionLostError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("%1:%2").arg(m_server->Host).arg(m_server->Port)))
            << e.Message().toStdString();
    }
    // The loss has to be noticed from the closed connection; an error that came only after a long
    // time-out would not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    // The session left the table: later calls find none open, and the next connect makes a
    // new session instead of handing back the dead one.
    EXPECT_FALSE(m_provider->IsConnected(QStringLiteral("c1")));
    EXPECT_THROW(m_provider->Exists(At(root, {}), {}), NotConnectedError);
    // Connecting with the same config gives an equal root, so paths built before the loss work
    // again in the new session.
    EXPECT_EQ(m_provider->Connect(KeyConnection(), std::nullopt, {}), root);
    EXPECT_TRUE(m_provider->Exists(At(root, {}), {}));
}

// The server went away while nothing was asked of it: choosing the connection again must not
// hand back the dead session as connected.
TEST_F(SftpProviderTest, AConnectAfterTheServerEndedAnIdleSessionMakesANewOne)
{
    if (getuid() != 0)
        GTEST_SKIP() << "ending the server's processes needs root";
    const VfsPath root = Root();
    ASSERT_TRUE(m_provider->Exists(At(root, {}), {}));
    ASSERT_GT(KillServerSideOfOwnConnections(m_server->Port), 0);
    // No request was made since the server side ended, so no failed call has removed the session.
    // IsConnected has to find out for itself that the connection is dead.
    EXPECT_FALSE(m_provider->IsConnected(QStringLiteral("c1")));
    EXPECT_EQ(m_provider->Connect(KeyConnection(), std::nullopt, {}), root);
    EXPECT_TRUE(m_provider->IsConnected(QStringLiteral("c1")));
    EXPECT_TRUE(m_provider->Exists(At(root, {}), {}));
}

TEST_F(SftpProviderTest, ThreadsShareOneSession)
{
    const VfsPath root = Root();
    // The files differ only in their last character, the digit of their thread. Data that reached
    // the wrong thread would have the right length and still fail the comparison.
    QByteArray content(700000, 'x');
    for (int i = 0; i < 4; ++i)
        Upload(At(root, QStringLiteral("f%1").arg(i)), content + QByteArray::number(i));
    // Threads count their failures here, and the main thread checks the sum once they have ended.
    std::atomic<int> failures = 0;
    {
        // The inner block ends before the count is read: destroying the vector joins the threads,
        // so the check sees the failures of all of them.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is copied because the loop goes on changing t while the threads
            // run. The other variables are taken by reference and outlive the threads.
            threads.emplace_back([&, t] {
                for (int round = 0; round < 5; ++round) {
                    try {
                        if (Download(At(root, QStringLiteral("f%1").arg(t))) != content + QByteArray::number(t))
                            ++failures;
                        // Nothing is written while the threads run, so a listing must show exactly
                        // the four files however it interleaves with the downloads and commands.
                        if (m_provider->Enumerate(At(root, {}), {}).size() != 4)
                            ++failures;
                        QStringList got;
                        m_provider->Execute(
                            root, QStringLiteral("echo %1").arg(t), [&](const QString& line) { got.append(line); }, {});
                        if (got != QStringList { QString::number(t) })
                            ++failures;
                    } catch (const std::exception&) {
                        // An exception that left the thread's function would end the whole test
                        // program, so it is counted as a failure instead.
                        ++failures;
                    }
                }
            });
        }
    }
    EXPECT_EQ(failures, 0);
}

} // namespace

/*
 * Runs the FTP and WebDAV sessions against real servers on this machine, mostly through the remote
 * file system provider, and checks what the client reports as well as what the server's disk
 * holds. RemoteSessionTest repeats its tests for each server kind in a folder of its own; the
 * tests after it look at one protocol's details. Several put a relay before the FTP server to
 * count commands, answer them or act between two of them. Ports, log-ins and the servers' folders
 * come from settings, and files written straight into those folders create states a client could
 * not.
 */
#include "FtpRelay.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/CurlLane.h"
#include "Norvane.Core/FileSystem/Remote/FileTlsTrustStore.h"
#include "Norvane.Core/FileSystem/Remote/FtpSession.h"
#include "Norvane.Core/FileSystem/Remote/FtpSessionFactory.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/WebDavSession.h"
#include "Norvane.Core/FileSystem/Remote/WebDavSessionFactory.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Operations/DeleteOperation.h"
#include "Norvane.Core/Text/FileNameCodec.h"
#include "Support/RemoteTestServers.h"
#include "Support/ScriptedResolver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace Norvane {
namespace {

using Testing::ServerSetting;

// One kind of server to test. PortKey names the setting with its port, which is empty when that
// server does not run; Ftp chooses the session type and the group of settings, and Tls says that a
// first connection must be refused over its certificate.
struct Kind
{
    const char* Name;
    const char* Protocol;
    const char* PortKey;
    bool Ftp;
    bool Tls;
};

// Tests below pick entries by index: 0 for plain FTP, 2 for plain WebDAV and 3 for WebDAV over
// TLS, so the order must stay. "FTPS" is in capitals and must work like the lower-case names.
const Kind kKinds[] = {
    { "ftp", "ftp", "FTP_PLAIN_PORT", true, false },
    { "ftps", "FTPS", "FTP_PORT", true, true },
    { "webdav", "webdav", "WEBDAV_PORT", false, false },
    { "webdavs", "webdavs", "WEBDAV_TLS_PORT", false, true },
};

// The Id comes from the kind alone, so a test that wants a second, different connection sets
// another one. The password is not part of the configuration; Password gives it separately.
NetworkConnectionConfig Connection(const Kind& kind, const QString& host = QStringLiteral("127.0.0.1"))
{
    const QString prefix = kind.Ftp ? QStringLiteral("FTP_") : QStringLiteral("WEBDAV_");
    NetworkConnectionConfig connection;
    connection.Id = QStringLiteral("c-") + QString::fromLatin1(kind.Name);
    connection.Protocol = QString::fromLatin1(kind.Protocol);
    connection.Host = host;
    connection.Port = ServerSetting(QString::fromLatin1(kind.PortKey)).toInt();
    connection.Username = ServerSetting(prefix + QStringLiteral("USER"));
    return connection;
}

QString Password(const Kind& kind)
{
    return ServerSetting(kind.Ftp ? QStringLiteral("FTP_PASSWORD") : QStringLiteral("WEBDAV_PASSWORD"));
}

// Close is called here and not left to the destructor, so that an error it throws reaches the
// test.
QByteArray ReadAll(IFileSystemProvider& provider, const VfsPath& path)
{
    auto stream = provider.OpenRead(path, {});
    QByteArray data = stream->ReadAll();
    stream->Close();
    return data;
}

// Replaces whatever file is at the path. Close is the step that puts the new content in place; a
// stream dropped without it would leave the old file.
void WriteAll(IFileSystemProvider& provider, const VfsPath& path, const QByteArray& data)
{
    auto stream = provider.OpenWrite(path, true, {});
    stream->Write(data);
    stream->Close();
}

// The server's own folder of the test user, to plant names a client cannot make.
QString ServerHome(const Kind& kind)
{
    return ServerSetting(kind.Ftp ? QStringLiteral("FTP_HOME") : QStringLiteral("WEBDAV_ROOT"));
}

// A file the test plants belongs to the test's own user, and the server may then be unable to
// read, rename or remove it. The result of chown is dropped and an unknown user changes nothing,
// so a failure here shows only in the steps that follow.
void GiveToServer(const Kind& kind, const QByteArray& path)
{
    const QByteArray user = kind.Ftp ? ServerSetting(QStringLiteral("FTP_USER")).toUtf8() : QByteArray("www-data");
    if (const passwd* pw = getpwnam(user.constData()))
        (void)::chown(path.constData(), pw->pw_uid, pw->pw_gid);
}

// Each test gets its own trust store, provider and server folder. The two paths are optional
// because they exist only once SetUp has connected.
class RemoteSessionTest : public ::testing::TestWithParam<Kind>
{
protected:
    // Order matters: the trust store must exist before the provider that uses it, and the provider
    // must be connected before there is a root to make the folder in. A server that does not run
    // fails the test when servers are required and skips it otherwise.
    void SetUp() override
    {
        if (ServerSetting(QString::fromLatin1(GetParam().PortKey)).isEmpty()) {
            if (Testing::ServersRequired())
                FAIL() << "The test server for " << GetParam().PortKey << " is not running";
            GTEST_SKIP() << "No test server for " << GetParam().PortKey;
        }
        m_store = std::make_shared<FileTlsTrustStore>(m_settings.path());
        m_provider = MakeProvider();
        m_root = ConnectTrusting(*m_provider, Connection(GetParam()));
        // Twelve digits of a random UUID keep the folders of tests and runs apart, since all of
        // them work below the same server root. The path is set before the folder is made, so
        // TearDown also tries to delete it when the creation reports an error.
        m_folder = m_root->AppendName(QStringLiteral("t-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
        m_provider->CreateDirectory(*m_folder, {});
    }

    // GoogleTest calls this after a skipped or failed SetUp too, hence the check of both members.
    void TearDown() override
    {
        if (m_provider && m_folder) {
            // A failed clean-up must neither hide the test's own result nor keep Dispose from
            // running.
            try {
                m_provider->Delete(*m_folder, true, {});
            } catch (const std::exception&) {
            }
            m_provider->Dispose();
        }
    }

    // Each provider is new but shares m_store, so a second one knows the certificates the first
    // one trusted and none of its connections.
    std::shared_ptr<RemoteFileSystemProvider> MakeProvider()
    {
        if (GetParam().Ftp)
            return std::make_shared<RemoteFileSystemProvider>(std::make_shared<FtpSessionFactory>(m_store));
        return std::make_shared<RemoteFileSystemProvider>(std::make_shared<WebDavSessionFactory>(m_store));
    }

    // A TLS server's self-signed certificate is refused once, trusted, then accepted.
    VfsPath ConnectTrusting(RemoteFileSystemProvider& provider, const NetworkConnectionConfig& connection)
    {
        if (!GetParam().Tls)
            return provider.Connect(connection, Password(GetParam()), {});
        // The first attempt has to throw; returning normally is the failure. The exception carries
        // the identity (host, port and fingerprint) that is put into the store, and the second
        // attempt then passes on the strength of it.
        try {
            provider.Connect(connection, Password(GetParam()), {});
            ADD_FAILURE() << "a self-signed certificate was accepted without asking";
        } catch (const CertificateUnverifiedException& e) {
            EXPECT_EQ(e.Status(), CertificateTrustStatus::Unknown);
            EXPECT_EQ(e.PolicyErrors(), QStringLiteral("RemoteCertificateChainErrors"));
            EXPECT_EQ(e.Identity().Port, connection.Port);
            // "SHA256:" has 7 characters and the digest 64 hex digits, 71 together.
            EXPECT_EQ(e.Identity().Fingerprint.size(), 71);
            // A refused connection must leave nothing behind under its Id.
            EXPECT_FALSE(provider.IsConnected(connection.Id));
            m_store->Trust(e.Identity());
        }
        return provider.Connect(connection, Password(GetParam()), {});
    }

    // Members are destroyed in reverse order, so the settings folder goes last, after the provider
    // and the store that keeps its file there.
    QTemporaryDir m_settings;
    std::shared_ptr<FileTlsTrustStore> m_store;
    std::shared_ptr<RemoteFileSystemProvider> m_provider;
    std::optional<VfsPath> m_root;
    std::optional<VfsPath> m_folder;
};

// Takes one file and one folder through the provider's operations in order; each step relies on
// what the ones before it left.
TEST_P(RemoteSessionTest, FilesAndFoldersRoundTrip)
{
    auto& provider = *m_provider;
    // The names hold a blank, # and %, which have a meaning of their own in a URL. If they were
    // not encoded, a WebDAV request would name another path.
    const VfsPath sub = m_folder->AppendName(QStringLiteral("sub dir #1"));
    provider.CreateDirectory(sub, {});
    provider.CreateDirectory(sub, {}); // already there: nothing happens
    const VfsPath file = sub.AppendName(QStringLiteral("a b%c.txt"));
    WriteAll(provider, file, "hello");
    WriteAll(provider, file, "hello again"); // replaces
    EXPECT_EQ(ReadAll(provider, file), QByteArray("hello again"));

    const auto entry = provider.GetEntry(file, {});
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->Name, QStringLiteral("a b%c.txt"));
    EXPECT_EQ(entry->Size, 11);
    EXPECT_FALSE(entry->IsDirectory);
    // Ten minutes of slack allow for coarse server times, yet a time read in the wrong zone, an
    // hour or more off, still fails.
    EXPECT_LT(std::abs(entry->Modified.ToTimeT() - DateTimeOffset::UtcNow().ToTimeT()), 600);
    EXPECT_TRUE(provider.GetEntry(sub, {})->IsDirectory);
    EXPECT_TRUE(provider.Exists(sub, {}));
    EXPECT_FALSE(provider.Exists(sub.AppendName(QStringLiteral("missing")), {}));
    EXPECT_FALSE(provider.GetEntry(sub.AppendName(QStringLiteral("missing")), {}).has_value());

    const DirectoryListing listing = provider.EnumerateListing(*m_folder, {});
    // A listing holds direct children only: the file inside the folder must not show up here.
    ASSERT_EQ(listing.Entries.size(), 1);
    EXPECT_EQ(listing.Entries[0].Name, QStringLiteral("sub dir #1"));
    EXPECT_TRUE(listing.Entries[0].IsDirectory);
    EXPECT_TRUE(listing.IsComplete());

    // Rename never replaces another item.
    const VfsPath other = sub.AppendName(QStringLiteral("other.txt"));
    WriteAll(provider, other, "other");
    // The refusal has to come before anything is touched, so both files are expected unchanged
    // after it.
    EXPECT_THROW(provider.Rename(file, other, {}), IoError);
    EXPECT_EQ(ReadAll(provider, other), QByteArray("other"));
    const VfsPath renamed = m_folder->AppendName(QStringLiteral("renamed.txt"));
    // The two paths have different parents: a rename also moves between folders, and the content
    // goes along.
    provider.Rename(file, renamed, {});
    EXPECT_FALSE(provider.Exists(file, {}));
    EXPECT_EQ(ReadAll(provider, renamed), QByteArray("hello again"));

    // Without overwrite, a name that is taken is refused on opening, before any content is
    // written.
    EXPECT_THROW(provider.OpenWrite(renamed, false, {}), IoError);
    // An upload is moved over its target at the end: never over a folder.
    EXPECT_THROW(provider.OpenWrite(sub, true, {}), IoError);
    EXPECT_TRUE(provider.GetEntry(sub, {})->IsDirectory);
    EXPECT_THROW(provider.OpenRead(sub.AppendName(QStringLiteral("missing")), {}), FileNotFoundError);

    const DateTimeOffset stamp = DateTimeOffset::FromTimeT(1'600'000'000);
    // FTP sets the time and must return it to the second. WebDAV has to say that it cannot, rather
    // than ignore the request.
    if (GetParam().Ftp) {
        provider.SetModifiedTime(renamed, stamp, {});
        EXPECT_EQ(provider.GetEntry(renamed, {})->Modified, stamp);
    } else {
        EXPECT_THROW(provider.SetModifiedTime(renamed, stamp, {}), NotSupportedError);
    }

    // A folder with contents goes as a whole.
    provider.Delete(sub, true, {});
    EXPECT_FALSE(provider.Exists(sub, {}));
    provider.Delete(renamed, true, {});
    EXPECT_TRUE(provider.EnumerateListing(*m_folder, {}).Entries.isEmpty());
}

// The result says whether the folder is gone: false for one with content, which stays whole, and
// true both for one just removed and for one that never existed.
TEST_P(RemoteSessionTest, AFolderIsRemovedOnlyWhenEmpty)
{
    const VfsPath full = m_folder->AppendName(QStringLiteral("full"));
    m_provider->CreateDirectory(full, {});
    WriteAll(*m_provider, full.AppendName(QStringLiteral("kept.txt")), "kept");
    EXPECT_FALSE(m_provider->DeleteEmptyDirectory(full, {}));
    EXPECT_EQ(ReadAll(*m_provider, full.AppendName(QStringLiteral("kept.txt"))), QByteArray("kept"));
    const VfsPath empty = m_folder->AppendName(QStringLiteral("empty"));
    m_provider->CreateDirectory(empty, {});
    EXPECT_TRUE(m_provider->DeleteEmptyDirectory(empty, {}));
    EXPECT_FALSE(m_provider->Exists(empty, {}));
    EXPECT_TRUE(m_provider->DeleteEmptyDirectory(m_folder->AppendName(QStringLiteral("never-there")), {}));
}

// A folder that is not there is an error naming it, never an empty listing; an empty one that
// is there lists as empty.
TEST_P(RemoteSessionTest, AFolderThatIsNotThereIsNotListedAsEmpty)
{
    const VfsPath empty = m_folder->AppendName(QStringLiteral("empty"));
    m_provider->CreateDirectory(empty, {});
    EXPECT_TRUE(m_provider->EnumerateListing(empty, {}).Entries.isEmpty());
    // The second path lacks its parent as well, which must not lead to another kind of error.
    for (const VfsPath& missing : { m_folder->AppendName(QStringLiteral("missing")),
             empty.AppendName(QStringLiteral("missing")).AppendName(QStringLiteral("deeper")) }) {
        SCOPED_TRACE(missing.Path().toStdString());
        try {
            const DirectoryListing listing = m_provider->EnumerateListing(missing, {});
            ADD_FAILURE() << "listed with " << listing.Entries.size() << " items";
        } catch (const DirectoryNotFoundError& e) {
            EXPECT_TRUE(e.Message().contains(missing.Path())) << e.Message().toStdString();
        }
    }
}

// Three ways to end an upload early: Abort after 3 MiB, a stream dropped after 100 bytes, and a
// cancelled token. All must leave the old content, which works because the new bytes go to a
// temporary name until Close.
TEST_P(RemoteSessionTest, AnAbortedOrCancelledUploadLeavesTheServersCopy)
{
    auto& provider = *m_provider;
    const VfsPath file = m_folder->AppendName(QStringLiteral("keep.txt"));
    WriteAll(provider, file, "original");
    {
        auto stream = provider.OpenWrite(file, true, {});
        stream->Write(QByteArray(3 * 1024 * 1024, 'x'));
        stream->Abort();
    }
    {
        auto stream = provider.OpenWrite(file, true, {});
        stream->Write(QByteArray(100, 'y'));
        // Dropped without Close: the destructor aborts.
    }
    {
        CancellationSource cancel;
        auto stream = provider.OpenWrite(file, true, cancel.get_token());
        stream->Write(QByteArray(1024, 'z'));
        // The stop comes after the last Write, so Close is the only place left to notice it; it
        // must throw instead of committing.
        cancel.request_stop();
        EXPECT_THROW(stream->Close(), OperationCanceledError);
    }
    EXPECT_EQ(ReadAll(provider, file), QByteArray("original"));
    // No temporary file is left beside it.
    const DirectoryListing listing = provider.EnumerateListing(*m_folder, {});
    ASSERT_EQ(listing.Entries.size(), 1);
    EXPECT_EQ(listing.Entries[0].Name, QStringLiteral("keep.txt"));
}

// FTP commands end at a line break, so such a name would turn one command into two. Every
// operation tried must refuse the path with an ArgumentError, and the listing at the end shows
// that nothing was made or renamed.
TEST_P(RemoteSessionTest, PathsWithLineBreaksOrNulNeverReachTheServer)
{
    auto& provider = *m_provider;
    const VfsPath file = m_folder->AppendName(QStringLiteral("a"));
    WriteAll(provider, file, "a");
    for (const QString& name :
        { QStringLiteral("x\r\ny"), QStringLiteral("x\ny"), QStringLiteral("x\ry"), QStringLiteral("x") + QChar(0) }) {
        // Percent-encoded, the control characters can be read in a failure message.
        SCOPED_TRACE(name.toUtf8().toPercentEncoding().constData());
        // Built from its parts so that the name goes into the path exactly as it is.
        const VfsPath bad(
            m_folder->Scheme(), m_folder->Path() + QLatin1Char('/') + name, std::nullopt, m_folder->Authority());
        EXPECT_THROW(provider.CreateDirectory(bad, {}), ArgumentError);
        EXPECT_THROW(provider.OpenWrite(bad, true, {}), ArgumentError);
        EXPECT_THROW(provider.Rename(file, bad, {}), ArgumentError);
        // Even a question must throw: the answer "does not exist" would claim something the server
        // was never asked.
        EXPECT_THROW(provider.Exists(bad, {}), ArgumentError);
        EXPECT_THROW(provider.Delete(bad, true, {}), ArgumentError);
    }
    const DirectoryListing listing = provider.EnumerateListing(*m_folder, {});
    ASSERT_EQ(listing.Entries.size(), 1);
    EXPECT_EQ(listing.Entries[0].Name, QStringLiteral("a"));
    EXPECT_TRUE(listing.Unlisted.isEmpty());
}

// A plan, as synchronisation builds it, of local entries the server cannot take: a name
// with a line break and a link to a folder. Each used to end Completed with nothing sent.
TEST_P(RemoteSessionTest, APlanEntryTheServerCannotTakeFailsAndIsNamed)
{
    // Plans two entries that must fail and, after them, one that must succeed.
    QTemporaryDir local;
    const QString lineBreak = QStringLiteral("line\nbreak.txt");
    for (const QString& name : { lineBreak, QStringLiteral("plain.txt"), QStringLiteral("folder/inner.txt") }) {
        // The parent is made first, so that "folder/inner.txt" also creates the folder the link
        // will point to.
        QDir(local.path()).mkpath(QFileInfo(local.filePath(name)).path());
        QFile file(local.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // The relative target is resolved beside the link, so it means the folder made above.
    ASSERT_EQ(::symlink("folder", QFile::encodeName(local.filePath(QStringLiteral("link"))).constData()), 0);
    QList<CopyOperation::Placement> plan;
    for (const QString& name : { lineBreak, QStringLiteral("link"), QStringLiteral("plain.txt") })
        plan.append({ VfsPath::FromLocal(local.filePath(name)), *m_folder });

    CopyOperation job(std::make_shared<LocalFileSystemProvider>(), m_provider, plan, true);
    job.Run(std::make_shared<Testing::ScriptedResolver>(), {});

    EXPECT_EQ(job.State(), OperationState::Faulted);
    using Outcome = CopyOperation::PlacementOutcome;
    // Outcomes stand in the order of the plan. The good entry comes last, so its Completed shows
    // that a failed entry does not stop the ones after it, while the job as a whole still ends
    // Faulted.
    EXPECT_EQ(job.Outcomes(), (QList<Outcome> { Outcome::Failed, Outcome::Failed, Outcome::Completed }));
    QStringList leftOut;
    for (const UnlistedEntry& entry : job.LeftOut())
        leftOut.append(entry.Name);
    // The user has to learn which items stayed behind, so both are looked up by their display
    // text.
    EXPECT_TRUE(leftOut.contains(VfsPath::FromLocal(local.filePath(lineBreak)).ToDisplayText()))
        << leftOut.join(u',').toStdString();
    EXPECT_TRUE(leftOut.contains(VfsPath::FromLocal(local.filePath(QStringLiteral("link"))).ToDisplayText()))
        << leftOut.join(u',').toStdString();
    const DirectoryListing listing = m_provider->EnumerateListing(*m_folder, {});
    ASSERT_EQ(listing.Entries.size(), 1);
    EXPECT_EQ(listing.Entries[0].Name, QStringLiteral("plain.txt"));
}

// A job's stop callback aborts the upload from another thread while its writer may be
// discarding the same transfer; run many times so the sanitizer sees the interleavings.
TEST_P(RemoteSessionTest, AbortFromAnotherThreadWhileWritingIsSafe)
{
    auto& provider = *m_provider;
    const VfsPath file = m_folder->AppendName(QStringLiteral("keep.txt"));
    WriteAll(provider, file, "original");
    const QByteArray chunk(64 * 1024, 'x');
    // round % 4 is the number of chunks to wait for before aborting, from 0 to 3, so ten rounds
    // each abort at once or after one, two or three writes.
    for (int round = 0; round < 40; ++round) {
        auto stream = provider.OpenWrite(file, true, {});
        // Counts finished writes; -1 means that the writer has ended.
        std::atomic<int> written { 0 };
        std::thread writer([&] {
            try {
                // Only an exception ends this loop, so Abort must make a running or later Write
                // throw. An exception of a type not caught here would leave the thread and end the
                // whole process.
                for (;;) {
                    stream->Write(chunk);
                    written.fetch_add(1);
                    written.notify_all();
                }
            } catch (const OperationCanceledError&) {
            } catch (const InvalidOperationError&) {
                // Abort discarded the stream between two writes.
            }
            written.store(-1);
            written.notify_all();
        });
        // wait blocks only while the value still equals seen. The -1 of a writer that ended early
        // also ends the loop, so the test cannot hang on chunks that will never come.
        for (int seen = written.load(); seen >= 0 && seen < round % 4; seen = written.load())
            written.wait(seen);
        stream->Abort();
        // The writer uses the stream through a reference, so it must have ended before the stream
        // is destroyed.
        writer.join();
        stream.reset();
    }
    EXPECT_EQ(ReadAll(provider, file), QByteArray("original"));
}

// Small transfers one after another reuse the kept connection; an FTPS server that wants
// each data connection to resume the control session (vsftpd's default) must keep answering.
TEST_P(RemoteSessionTest, SmallUploadsAndListingsAlternateOnAKeptConnection)
{
    auto& provider = *m_provider;
    for (int i = 0; i < 20; ++i) {
        // Two digits padded with zero: f00.txt to f19.txt.
        const QString name = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        WriteAll(provider, m_folder->AppendName(name), name.toUtf8());
        const QList<FileSystemEntry> entries = provider.Enumerate(*m_folder, {});
        // Each listing must already show the file uploaded just before it, so after the upload of
        // f00.txt there is one entry and at the end there are twenty.
        ASSERT_EQ(entries.size(), i + 1) << name.toStdString();
    }
    EXPECT_EQ(ReadAll(provider, m_folder->AppendName(QStringLiteral("f07.txt"))), QByteArray("f07.txt"));
}

// A file that appears at the target while an upload without overwrite runs is kept: the
// upload fails at its end and leaves nothing of its own behind.
TEST_P(RemoteSessionTest, AnUploadWithoutOverwriteNeverReplacesAFileMadeMeanwhile)
{
    auto& provider = *m_provider;
    const VfsPath file = m_folder->AppendName(QStringLiteral("late.txt"));
    // The name is still free here, so opening passes; the conflict arises only while the upload is
    // under way.
    auto stream = provider.OpenWrite(file, false, {});
    stream->Write(QByteArray(100 * 1024, 'u'));
    // mid(1) drops the leading slash, because filePath would return an absolute path as it is:
    // "/t-1/late.txt" has to become "t-1/late.txt" below the server's folder.
    const QByteArray planted = QFile::encodeName(QDir(ServerHome(GetParam())).filePath(file.Path().mid(1)));
    {
        // The inner block closes the file, so its content is on disk before the upload tries to
        // take the name.
        QFile other(QString::fromUtf8(planted));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("theirs");
    }
    GiveToServer(GetParam(), planted);
    try {
        stream->Close();
        ADD_FAILURE() << "the upload replaced a file made meanwhile";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("already exists"))) << e.what();
    }
    EXPECT_EQ(ReadAll(provider, file), QByteArray("theirs"));
    const DirectoryListing listing = provider.EnumerateListing(*m_folder, {});
    ASSERT_EQ(listing.Entries.size(), 1);
    EXPECT_EQ(listing.Entries[0].Name, QStringLiteral("late.txt"));
    // With the file now in place, the same request fails on opening already.
    EXPECT_THROW(provider.OpenWrite(file, false, {}), IoError);
}

// A fixed seed gives the same bytes on each run, so a failure can be repeated; different seeds
// keep old and new content apart. The array may start uninitialised because the loop sets each
// byte.
QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& c : data)
        c = char(generator.bounded(256));
    return data;
}

// Sorted, so that a comparison does not depend on the order in which the server lists. A dot sorts
// before letters, which puts temporary names first.
QStringList NamesIn(IFileSystemProvider& provider, const VfsPath& folder)
{
    QStringList names;
    for (const FileSystemEntry& entry : provider.Enumerate(folder, {}))
        names.append(entry.Name);
    names.sort();
    return names;
}

// The vsftpd session (its process id) that ran each command on `path`, from the server's log.
QHash<QByteArray, QByteArray> FtpSessionsOf(const Kind& kind, const QByteArray& command, const QByteArray& pathPrefix)
{
    QFile log(ServerSetting(kind.Tls ? QStringLiteral("FTP_LOG") : QStringLiteral("FTP_PLAIN_LOG")));
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. An
    // unreadable log then gives an empty table.
    EXPECT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    QHash<QByteArray, QByteArray> sessions;
    // The log quotes each command after a comma. With the opening quote in the marker, the command
    // must stand at the start of the quoted text.
    const QByteArray marker = ", \"" + command + ' ' + pathPrefix;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const qsizetype at = line.indexOf(marker);
        const qsizetype pid = line.indexOf("[pid ");
        if (at < 0 || pid < 0)
            continue;
        // The path begins after comma, blank, quote, the command and another blank: command length
        // plus 4, so 8 for APPE. chopped(1) takes off the closing quote.
        const QByteArray path = line.mid(at + command.size() + 4).chopped(1);
        // The id stands between "[pid ", five characters long, and the next bracket.
        sessions.insert(path, line.mid(pid + 5, line.indexOf(']', pid) - pid - 5));
    }
    return sessions;
}

// An upload moves its file into place over its own control connection: the rename needs no
// second connection and log-in. A rename the server refuses leaves the target as it was and
// no temporary file behind.
TEST_P(RemoteSessionTest, AnFtpUploadIsRenamedOverItsOwnConnection)
{
    if (!GetParam().Ftp)
        GTEST_SKIP() << "FTP only";
    auto& provider = *m_provider;
    const VfsPath file = m_folder->AppendName(QStringLiteral("one.bin"));
    const QByteArray first(300 * 1024, 'a');
    {
        // The first upload creates the file and the second replaces it, so the rename is seen with
        // the name free and with it taken.
        auto stream = provider.OpenWrite(file, false, {});
        stream->Write(first);
        stream->Close();
    }
    WriteAll(provider, file, "replaced");
    EXPECT_EQ(ReadAll(provider, file), QByteArray("replaced"));

    // Uploads go to a hidden name beside the target, with the target's name in it. The prefix
    // leaves out the rest, which differs from one upload to the next.
    const QByteArray temporary = FtpSession::PathBytes(m_folder->Path()) + "/.one.bin.norvane-";
    const QHash<QByteArray, QByteArray> stored = FtpSessionsOf(GetParam(), "APPE", temporary);
    const QHash<QByteArray, QByteArray> renamed = FtpSessionsOf(GetParam(), "RNFR", temporary);
    // Two uploads under two temporary names give two keys in each table. A rename that starts from
    // the plain name "one.bin" does not match the prefix.
    ASSERT_EQ(stored.size(), 2);
    ASSERT_EQ(renamed.size(), 2);
    // vsftpd writes the process id of a session into each line, so equal ids for APPE and RNFR of
    // one temporary file mean that both went over one control connection.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        EXPECT_EQ(renamed.value(it.key()).toStdString(), it.value().toStdString()) << it.key().constData();

    // The server refuses to move a file over a folder with content, planted meanwhile.
    const VfsPath late = m_folder->AppendName(QStringLiteral("late"));
    auto stream = provider.OpenWrite(late, true, {});
    stream->Write(first);
    const QString planted = QDir(ServerHome(GetParam())).filePath(late.Path().mid(1));
    // Made after opening, so the check on opening still found the name free and only the rename at
    // the end can fail.
    ASSERT_TRUE(QDir().mkpath(planted + QStringLiteral("/inner")));
    // Both levels are handed over, or the fixture could not delete them through the server
    // afterwards.
    GiveToServer(GetParam(), QFile::encodeName(planted));
    GiveToServer(GetParam(), QFile::encodeName(planted + QStringLiteral("/inner")));
    EXPECT_THROW(stream->Close(), IoError);
    EXPECT_TRUE(provider.GetEntry(late, {})->IsDirectory);
    EXPECT_TRUE(provider.Exists(late.AppendName(QStringLiteral("inner")), {}));
    EXPECT_EQ(NamesIn(provider, *m_folder), QStringList({ QStringLiteral("late"), QStringLiteral("one.bin") }));
}

// A replaced file holds exactly the new bytes, whatever their size against the old ones, and
// neither the temporary file nor the old one is left beside it.
TEST_P(RemoteSessionTest, AReplacedFtpFileHoldsTheNewBytesAndNothingIsLeftBeside)
{
    if (!GetParam().Ftp)
        GTEST_SKIP() << "FTP only";
    const VfsPath file = m_folder->AppendName(QStringLiteral("data.bin"));
    WriteAll(*m_provider, file, RandomBytes(2 * 1024 * 1024 + 3, 1));
    // The old file has 2 MiB + 3 bytes. The next ones are shorter, empty, 3 bytes long and then
    // longer, so an old tail left behind or an empty upload that never reaches the server would
    // show.
    for (const QByteArray& next :
        { RandomBytes(1024 * 1024 + 7, 2), QByteArray(), RandomBytes(3, 3), RandomBytes(3 * 1024 * 1024, 4) }) {
        SCOPED_TRACE(next.size());
        WriteAll(*m_provider, file, next);
        EXPECT_EQ(ReadAll(*m_provider, file), next);
        EXPECT_EQ(NamesIn(*m_provider, *m_folder), QStringList { QStringLiteral("data.bin") });
    }
}

TEST_P(RemoteSessionTest, ServerNamesThatAreNotUtf8OrNotUsableAreKeptOrNamed)
{
    const QString folder = QDir(ServerHome(GetParam())).filePath(m_folder->Path().mid(1));
    // The single byte e9 is not valid UTF-8, and a backslash is an ordinary character in a Linux
    // file name.
    const QByteArray odd = QFile::encodeName(folder) + "/caf\xe9.txt";
    const QByteArray unsafe = QFile::encodeName(folder) + "/back\\slash";
    for (const QByteArray& name : { odd, unsafe }) {
        // Raw bytes: the name is not UTF-8, so no QString may stand in between.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        // O_EXCL in the call above makes it fail if the name exists, so the file is known to be
        // new.
        ASSERT_GE(fd, 0) << name.constData();
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
        GiveToServer(GetParam(), name);
    }
    const DirectoryListing listing = m_provider->EnumerateListing(*m_folder, {});
    // The file with the odd byte is listed, its name encodes back to the same bytes and it can be
    // opened by its path. The one with the backslash cannot be used as an entry, but must be named
    // among the unlisted ones instead of vanishing.
    ASSERT_EQ(listing.Entries.size(), 1);
    EXPECT_EQ(EncodeFileName(listing.Entries[0].Name), QByteArray("caf\xe9.txt"));
    EXPECT_EQ(ReadAll(*m_provider, listing.Entries[0].Path), QByteArray("x"));
    ASSERT_EQ(listing.Unlisted.size(), 1);
    EXPECT_EQ(listing.Unlisted[0].Name, QStringLiteral("back\\slash"));
}

TEST_P(RemoteSessionTest, AHundredMegabytesRoundTripByteForByte)
{
    QByteArray data(100 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(11);
    // The generator fills 32-bit words. 104,857,600 bytes divide evenly by 4 into 26,214,400
    // words, so no byte stays uninitialised.
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const VfsPath file = m_folder->AppendName(QStringLiteral("big.bin"));
    {
        auto stream = m_provider->OpenWrite(file, true, {});
        // A hundred writes of 1 MiB each; the size is a multiple of the step, so the last one does
        // not run past the end.
        for (qsizetype at = 0; at < data.size(); at += 1024 * 1024)
            stream->Write(data.constData() + at, 1024 * 1024);
        stream->Close();
    }
    auto stream = m_provider->OpenRead(file, {});
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    // Read may give fewer bytes than asked for, so only n bytes are hashed; 0 means the end.
    // Hashing block by block avoids a second copy of the whole file in memory.
    while (const qint64 n = stream->Read(buffer.data(), buffer.size())) {
        hash.addData(QByteArrayView(buffer.constData(), n));
        total += n;
    }
    stream->Close();
    // The total tells a cut-off or overlong download from one with wrong bytes, which the digest
    // alone would not.
    EXPECT_EQ(total, data.size());
    EXPECT_EQ(hash.result(), QCryptographicHash::hash(data, QCryptographicHash::Sha256));
}

TEST_P(RemoteSessionTest, CertificatesForAnotherNameOrChangedAreRefused)
{
    if (!GetParam().Tls)
        GTEST_SKIP() << "plain protocol";
    // The trusted certificate was trusted for 127.0.0.1; under another name it is
    // unknown, and the name does not match either.
    auto other = MakeProvider();
    // Same server and port under another host name. Trust is kept per host and port, so the entry
    // made by SetUp must not count for it.
    NetworkConnectionConfig byName = Connection(GetParam(), QStringLiteral("localhost"));
    byName.Id = QStringLiteral("by-name");
    try {
        other->Connect(byName, Password(GetParam()), {});
        ADD_FAILURE() << "connected under another name";
    } catch (const CertificateUnverifiedException& e) {
        EXPECT_EQ(e.Status(), CertificateTrustStatus::Unknown);
        // Both reasons have to be named, the name that does not match and the chain that cannot be
        // verified.
        EXPECT_EQ(e.PolicyErrors(), QStringLiteral("RemoteCertificateNameMismatch, RemoteCertificateChainErrors"));
    }
    // Another certificate trusted for this server: the one it shows now has changed.
    QTemporaryDir settings;
    // A store of its own, holding only a made-up fingerprint for this host and port. The provider
    // is built by hand below because MakeProvider would use the fixture's store with the real one.
    auto store = std::make_shared<FileTlsTrustStore>(settings.path());
    CertificateIdentity earlier;
    earlier.Host = QStringLiteral("127.0.0.1");
    earlier.Port = Connection(GetParam()).Port;
    earlier.Fingerprint = QStringLiteral("SHA256:") + QString(64, QLatin1Char('0'));
    store->Trust(earlier);
    auto changed = GetParam().Ftp
        ? std::make_shared<RemoteFileSystemProvider>(std::make_shared<FtpSessionFactory>(store))
        : std::make_shared<RemoteFileSystemProvider>(std::make_shared<WebDavSessionFactory>(store));
    try {
        changed->Connect(Connection(GetParam()), Password(GetParam()), {});
        ADD_FAILURE() << "connected with a changed certificate";
    } catch (const CertificateUnverifiedException& e) {
        // Changed, not Unknown: the host and port have an entry, only its fingerprint differs. A
        // caller needs this to warn instead of asking as on a first visit.
        EXPECT_EQ(e.Status(), CertificateTrustStatus::Changed);
        EXPECT_TRUE(e.what() != nullptr);
    }
}

// The kind's name becomes the end of the test name, so names in the table must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Servers, RemoteSessionTest, ::testing::ValuesIn(kKinds),
    [](const auto& info) { return std::string(info.param.Name); });

// FTP sessions of a server that has no MDTM, so only LIST gives times.
class ListTimesOnlyFactory final : public IRemoteSessionFactory
{
public:
    QString Scheme() const override { return QStringLiteral("ftp"); }
    std::shared_ptr<IRemoteSession> Create(
        const NetworkConnectionConfig& connection, const std::optional<QString>& password) override
    {
        auto session = std::make_shared<FtpSession>(connection, password, nullptr);
        // Switched before the session is handed out, so that no request of the provider can use
        // MDTM.
        session->SetWithoutMdtmForTesting();
        return session;
    }
};

TEST(FtpSessionTests, ListTimesAreApproximateAndOverwriteIfNewerDoesNotTrustThem)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    const Kind& plain = kKinds[0];
    // Two providers on one server: the exact one prepares and checks the file, the coarse one is
    // what the copy writes through.
    auto exact = std::make_shared<RemoteFileSystemProvider>(std::make_shared<FtpSessionFactory>(nullptr));
    auto coarse = std::make_shared<RemoteFileSystemProvider>(std::make_shared<ListTimesOnlyFactory>());
    const VfsPath root = exact->Connect(Connection(plain), Password(plain), {});
    coarse->Connect(Connection(plain), Password(plain), {});
    const VfsPath folder = root.AppendName(QStringLiteral("t-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
    exact->CreateDirectory(folder, {});
    const VfsPath file = folder.AppendName(QStringLiteral("t.txt"));
    WriteAll(*exact, file, "server");
    // 2020-09-13 12:26:40 UTC: old enough for LIST to give the date only.
    const DateTimeOffset stamp = DateTimeOffset::FromTimeT(1'600'000'000);
    exact->SetModifiedTime(file, stamp, {});

    const auto precise = exact->GetEntry(file, {});
    ASSERT_TRUE(precise);
    EXPECT_EQ(precise->Modified, stamp);
    EXPECT_FALSE(precise->ModifiedIsApproximate);
    const auto listed = coarse->GetEntry(file, {});
    ASSERT_TRUE(listed);
    // 1,600,000,000 is 12:26:40 into its day, which is 44,800 seconds; taking them off gives
    // 1,599,955,200, midnight.
    EXPECT_EQ(listed->Modified, DateTimeOffset::FromTimeT(1'599'955'200)) << "the day, as LIST gives it";
    EXPECT_TRUE(listed->ModifiedIsApproximate);
    // A folder listing is approximate even through the exact provider; the precise time came from
    // asking about the single file.
    const DirectoryListing listing = exact->EnumerateListing(folder, {});
    ASSERT_EQ(listing.Entries.size(), 1);
    EXPECT_TRUE(listing.Entries[0].ModifiedIsApproximate);

    QTemporaryDir local;
    const QString source = local.filePath(QStringLiteral("t.txt"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("local");
    }
    struct Case
    {
        // How much newer than the server's file the local one is made.
        qint64 SourceSecondsAfter;
        QByteArray Expected;
        OperationState State;
    };
    // An hour newer cannot be told from the coarse time; ten days newer can.
    for (const Case& c :
        { Case { 3600, "server", OperationState::Faulted }, Case { 10 * 86400, "local", OperationState::Completed } }) {
        SCOPED_TRACE(c.SourceSecondsAfter);
        // The two values are access time and modification time.
        const struct utimbuf times
        {
            std::time_t(1'600'000'000 + c.SourceSecondsAfter), std::time_t(1'600'000'000 + c.SourceSecondsAfter)
        };
        ASSERT_EQ(::utime(QFile::encodeName(source).constData(), &times), 0);
        auto job = std::make_shared<CopyOperation>(std::make_shared<LocalFileSystemProvider>(), coarse,
            QList<VfsPath> { VfsPath::FromLocal(source) }, folder, 0, false, true);
        job->Run(std::make_shared<Testing::ScriptedResolver>(
                     QList<ConflictDecision> { ConflictDecision { ConflictAction::OverwriteIfNewer, false, {} } }),
            {});
        EXPECT_EQ(job->State(), c.State);
        if (c.State == OperationState::Faulted) {
            EXPECT_TRUE(job->ErrorMessage().contains(QStringLiteral("too coarse to tell which is newer")))
                << job->ErrorMessage().toStdString();
        }
        // The content decides: after the refused copy the server's bytes must still be there.
        EXPECT_EQ(ReadAll(*exact, file), c.Expected);
    }
    exact->Delete(folder, true, {});
    exact->Dispose();
    coarse->Dispose();
}

TEST(FtpSessionTests, FtpsAgainstAServerWithoutTlsIsRefused)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    QTemporaryDir settings;
    auto store = std::make_shared<FileTlsTrustStore>(settings.path());
    // The port is that of the plain server and only the protocol asks for TLS. Connecting must
    // fail, not go on unencrypted with the password.
    NetworkConnectionConfig connection = Connection(kKinds[0]);
    connection.Protocol = QStringLiteral("ftps");
    FtpSession session(connection, Password(kKinds[0]), store);
    EXPECT_THROW(session.Connect({}), ConnectionException);
}

TEST(FtpSessionTests, NamesWithLineBreaksOrNulAreRefusedBeforeAnyCommand)
{
    // Put into a command as it is, the first path would make the server see "DELE b" as a second
    // command.
    for (const QString& path :
        { QStringLiteral("/a\r\nDELE b"), QStringLiteral("/a\nb"), QStringLiteral("/a") + QChar(0) })
        EXPECT_THROW(FtpSession::PathBytes(path), ArgumentError);
    // Nothing is connected: a refused name never reaches the network.
    NetworkConnectionConfig connection;
    connection.Host = QStringLiteral("127.0.0.1");
    // An attempt to connect would give a connection error. The ArgumentError therefore shows that
    // the name is checked before the network is used.
    connection.Port = 1;
    FtpSession session(connection, std::nullopt, nullptr);
    EXPECT_THROW(session.CreateDirectory(QStringLiteral("/x\ny"), {}), ArgumentError);
    // A configured port is kept; only 0 stands for the protocol's default.
    EXPECT_EQ(session.Port(), 1);
}

// A plain FTP provider whose control connections pass through a relay with the given hook,
// in a folder of its own.
class RelayedFtp
{
public:
    // Connecting and making the folder already go through the relay, so the hook is called before
    // this constructor returns, on a thread of the relay. What a hook refers to must be declared
    // before this object and be an atomic or guarded by a lock.
    explicit RelayedFtp(Testing::FtpRelay::Hook hook)
        : m_relay(ServerSetting(QStringLiteral("FTP_PLAIN_PORT")).toInt(), std::move(hook))
        , m_provider(std::make_shared<RemoteFileSystemProvider>(std::make_shared<FtpSessionFactory>(nullptr)))
    {
        NetworkConnectionConfig connection = Connection(kKinds[0]);
        // Only the port is changed; user and password are those of the real server, which the
        // relay passes on.
        connection.Port = m_relay.Port();
        const VfsPath root = m_provider->Connect(connection, Password(kKinds[0]), {});
        m_folder = root.AppendName(QStringLiteral("t-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
        m_provider->CreateDirectory(*m_folder, {});
    }

    // Deleting still sends commands through the hook, so the variables it refers to must outlive
    // this object. Exceptions are swallowed because one that left a destructor would end the
    // process.
    ~RelayedFtp()
    {
        try {
            m_provider->Delete(*m_folder, true, {});
        } catch (const std::exception&) {
        }
        m_provider->Dispose();
    }

    RemoteFileSystemProvider& Provider() { return *m_provider; }
    const VfsPath& Folder() const { return *m_folder; }

private:
    // Declared first, so it is started before the provider connects and stopped only after the
    // provider is gone.
    Testing::FtpRelay m_relay;
    std::shared_ptr<RemoteFileSystemProvider> m_provider;
    std::optional<VfsPath> m_folder;
};

// The server's own path of a file that a command line names.
QString OnServer(const QByteArray& line)
{
    // mid(5) drops a four-letter command and its blank, mid(1) the leading slash: "RNFR
    // /t-1/a.tmp" gives "t-1/a.tmp" below the server's folder. Only commands of four letters with
    // an absolute path fit.
    return QDir(ServerSetting(QStringLiteral("FTP_HOME"))).filePath(QString::fromUtf8(line.mid(5)).mid(1));
}

// The old file is set aside while the new one takes its name. When the server then refuses
// the new file (its temporary file vanished, as a server-side clean-up of hidden files would
// do), the old file goes back; when the name is taken meanwhile, the failure says where the
// old content is, and it is there byte for byte.
TEST(FtpSessionTests, AReplacementThatCannotTakeTheNamePutsTheOldFileBack)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    struct Case
    {
        const char* Name;
        bool NameTaken;
    };
    for (const Case& c :
        { Case { "the temporary file vanishes", false }, Case { "and a folder takes the name", true } }) {
        SCOPED_TRACE(c.Name);
        // Set just before the Close under test, so the earlier upload of the old content passes
        // the hook untouched.
        std::atomic<bool> armed { false };
        std::mutex mutex;
        QString target;
        RelayedFtp ftp([&](const QByteArray& line) -> std::optional<QByteArray> {
            // The rename of the temporary file starts here, when the old file has already been set
            // aside. Removing it now makes the server refuse this command. exchange lets the hook
            // act once, so the renames that put things back are not disturbed.
            if (line.startsWith("RNFR ") && line.endsWith(".tmp") && armed.exchange(false)) {
                QFile::remove(OnServer(line));
                std::lock_guard lock(mutex);
                if (c.NameTaken) {
                    // The name is free at this moment, so a folder can take it; the old file can
                    // then not go back and has to stay under its other name.
                    QDir().mkpath(target + QStringLiteral("/inner"));
                    GiveToServer(kKinds[0], QFile::encodeName(target));
                    GiveToServer(kKinds[0], QFile::encodeName(target + QStringLiteral("/inner")));
                }
            }
            // No answer of its own: the command goes on to the server.
            return std::nullopt;
        });
        auto& provider = ftp.Provider();
        const VfsPath file = ftp.Folder().AppendName(QStringLiteral("keep.bin"));
        {
            // target is set on this thread and read on the relay's, hence the lock. The path is
            // known only now, because the folder gets its name when the object above is built.
            std::lock_guard lock(mutex);
            target = QDir(ServerSetting(QStringLiteral("FTP_HOME"))).filePath(file.Path().mid(1));
        }
        const QByteArray old = RandomBytes(1024 * 1024 + 5, 7);
        WriteAll(provider, file, old);

        auto stream = provider.OpenWrite(file, true, {});
        stream->Write(RandomBytes(512 * 1024, 8));
        armed = true;
        try {
            stream->Close();
            ADD_FAILURE() << "the replacement claimed success";
        } catch (const IoError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("could not be replaced"))) << e.what();
            // The message may name the ".old" file only when the old content really stayed there.
            EXPECT_EQ(e.Message().contains(QStringLiteral(".old'")), c.NameTaken) << e.what();
        }
        // Shows that the hook did act; otherwise the failure would have had another cause.
        EXPECT_FALSE(armed);
        const QStringList names = NamesIn(provider, ftp.Folder());
        // The old file is back under its name and neither helper file is left.
        if (!c.NameTaken) {
            EXPECT_EQ(ReadAll(provider, file), old);
            EXPECT_EQ(names, QStringList { QStringLiteral("keep.bin") });
            continue;
        }
        ASSERT_EQ(names.size(), 2) << names.join(QLatin1Char(' ')).toStdString();
        // The sort puts the dot name first, so names[0] is the old file set aside and the other
        // one is the folder.
        EXPECT_TRUE(
            names[0].startsWith(QStringLiteral(".keep.bin.norvane-")) && names[0].endsWith(QStringLiteral(".old")));
        EXPECT_EQ(ReadAll(provider, ftp.Folder().AppendName(names[0])), old);
        EXPECT_TRUE(provider.GetEntry(file, {})->IsDirectory);
    }
}

// A server without APPE gets STOR, and the session remembers it for the uploads that follow.
TEST(FtpSessionTests, AServerWithoutAppendTakesStoredUploads)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    std::atomic<int> appends { 0 };
    std::atomic<int> stores { 0 };
    RelayedFtp ftp([&](const QByteArray& line) -> std::optional<QByteArray> {
        if (line.startsWith("APPE ")) {
            ++appends;
            // The relay answers in the server's place, which never sees the command.
            return QByteArray("502 Command not implemented.");
        }
        if (line.startsWith("STOR "))
            ++stores;
        return std::nullopt;
    });
    const VfsPath file = ftp.Folder().AppendName(QStringLiteral("f.bin"));
    const QByteArray first = RandomBytes(300 * 1024, 5);
    const QByteArray second = RandomBytes(100 * 1024, 6);
    WriteAll(ftp.Provider(), file, first);
    EXPECT_EQ(ReadAll(ftp.Provider(), file), first);
    WriteAll(ftp.Provider(), file, second);
    EXPECT_EQ(ReadAll(ftp.Provider(), file), second);
    // The first upload tries APPE, is refused and goes on with STOR; the second starts with STOR.
    // That makes one APPE and two STOR, and a session that forgot would count two of each.
    EXPECT_EQ(appends, 1);
    EXPECT_EQ(stores, 2);
    EXPECT_EQ(NamesIn(ftp.Provider(), ftp.Folder()), QStringList { QStringLiteral("f.bin") });
}

// Items that answer SIZE, MDTM and CWD as a free name does: the parent's listing shows them,
// and neither a rename nor an upload without overwrite may take their name. A folder the user
// may write but not read does not list its items: there the probe decides.
TEST(FtpSessionTests, ItemsTheProbeCannotSeeAreNeverReplaced)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    // This hook changes nothing; the class is used here for its connection and its folder.
    RelayedFtp ftp([](const QByteArray&) { return std::nullopt; });
    auto& provider = ftp.Provider();
    const QString onServer
        = QDir(ServerSetting(QStringLiteral("FTP_HOME"))).filePath(ftp.Folder().Path().mid(1)) + QLatin1Char('/');
    const auto native = [&](const QString& name) { return QFile::encodeName(onServer + name); };
    // lstat looks at the item itself and not at a link's target; 0 stands for a name that does not
    // exist.
    const auto typeOf = [&](const QString& name) {
        struct stat st
        {
        };
        return ::lstat(native(name).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0u;
    };
    // The target does not exist, so whatever follows the link finds nothing while the name is
    // taken all the same.
    ASSERT_EQ(::symlink("/nowhere/at/all", native(QStringLiteral("dangling")).constData()), 0);
    ASSERT_EQ(::mkfifo(native(QStringLiteral("fifo")).constData(), 0644), 0);
    GiveToServer(kKinds[0], native(QStringLiteral("fifo")));
    ASSERT_TRUE(QDir().mkdir(onServer + QStringLiteral("locked")));
    GiveToServer(kKinds[0], native(QStringLiteral("locked")));
    // Mode 0 keeps the server's user out, so entering the folder fails as it would for a free
    // name.
    ASSERT_EQ(::chmod(native(QStringLiteral("locked")).constData(), 0), 0);
    ASSERT_TRUE(QDir().mkdir(onServer + QStringLiteral("unlisted")));
    GiveToServer(kKinds[0], native(QStringLiteral("unlisted")));
    const VfsPath file = ftp.Folder().AppendName(QStringLiteral("file.txt"));
    WriteAll(provider, file, "mine");
    // 0333 allows entering and creating but not reading, so the server can take files into the
    // folder yet shows it as empty.
    ASSERT_EQ(::chmod(native(QStringLiteral("unlisted")).constData(), 0333), 0);
    const VfsPath hidden = ftp.Folder().AppendName(QStringLiteral("unlisted")).AppendName(QStringLiteral("x"));

    struct Case
    {
        const char* Name;
        mode_t Type;
    };
    // Each item must be reported as existing, refuse to be a rename's target and refuse an upload;
    // its type on disk then shows that it was not replaced.
    for (const Case& c : { Case { "dangling", S_IFLNK }, Case { "fifo", S_IFIFO }, Case { "locked", S_IFDIR } }) {
        SCOPED_TRACE(c.Name);
        const VfsPath target = ftp.Folder().AppendName(QString::fromLatin1(c.Name));
        EXPECT_TRUE(provider.Exists(target, {}));
        EXPECT_THROW(provider.Rename(file, target, {}), IoError);
        try {
            // The refusal may come on opening or only at Close, so all three calls stand inside
            // the try.
            auto stream = provider.OpenWrite(target, false, {});
            stream->Write(QByteArray("new"));
            stream->Close();
            ADD_FAILURE() << "the upload took the name";
        } catch (const IoError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("already exists"))) << e.what();
        }
        EXPECT_EQ(typeOf(QString::fromLatin1(c.Name)), c.Type);
    }
    EXPECT_EQ(ReadAll(provider, file), QByteArray("mine"));
    try {
        // x does not exist on opening. It is planted before Close, where the empty listing says
        // nothing and only asking for the name itself can find it.
        auto stream = provider.OpenWrite(hidden, false, {});
        stream->Write(QByteArray("new"));
        {
            QFile planted(onServer + QStringLiteral("unlisted/x"));
            ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
            planted.write("theirs");
        }
        GiveToServer(kKinds[0], native(QStringLiteral("unlisted/x")));
        stream->Close();
        ADD_FAILURE() << "the upload took the name in a folder that lists as empty";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("already exists"))) << e.what();
    }
    ::chmod(native(QStringLiteral("locked")).constData(), 0755);
    ::chmod(native(QStringLiteral("unlisted")).constData(), 0755);
    // Reading and listing work again because both folders were given mode 0755 just before, which
    // also lets the clean-up remove them.
    EXPECT_EQ(ReadAll(provider, hidden), QByteArray("theirs"));
    EXPECT_EQ(NamesIn(provider, ftp.Folder()),
        QStringList({ QStringLiteral("dangling"), QStringLiteral("fifo"), QStringLiteral("file.txt"),
            QStringLiteral("locked"), QStringLiteral("unlisted") }));
    EXPECT_EQ(NamesIn(provider, hidden.Parent().value()), QStringList { QStringLiteral("x") });
}

// A link to a folder answers CWD as the folder does: deleting the link must not empty the
// folder it points to.
TEST(FtpSessionTests, DeletingALinkToAFolderKeepsTheFolder)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    RelayedFtp ftp([](const QByteArray&) { return std::nullopt; });
    const QString onServer
        = QDir(ServerSetting(QStringLiteral("FTP_HOME"))).filePath(ftp.Folder().Path().mid(1)) + QLatin1Char('/');
    const VfsPath real = ftp.Folder().AppendName(QStringLiteral("real"));
    ftp.Provider().CreateDirectory(real, {});
    WriteAll(ftp.Provider(), real.AppendName(QStringLiteral("inner.txt")), "kept");
    // The relative target "real" stands beside the link, so the server can follow it.
    ASSERT_EQ(::symlink("real", QFile::encodeName(onServer + QStringLiteral("link")).constData()), 0);

    // Recursive on purpose: taken for a folder, the link would have the items behind it deleted
    // first.
    ftp.Provider().Delete(ftp.Folder().AppendName(QStringLiteral("link")), true, {});

    EXPECT_EQ(ReadAll(ftp.Provider(), real.AppendName(QStringLiteral("inner.txt"))), QByteArray("kept"));
    EXPECT_EQ(NamesIn(ftp.Provider(), ftp.Folder()), QStringList { QStringLiteral("real") });
}

// A server that does not know STAT is read with LIST, and asked about STAT only once.
TEST(FtpSessionTests, AServerWithoutStatIsReadWithList)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    std::atomic<int> stats { 0 };
    RelayedFtp ftp([&](const QByteArray& line) -> std::optional<QByteArray> {
        if (!line.startsWith("STAT "))
            return std::nullopt;
        ++stats;
        // 502 says that the command is not known, as opposed to a failure for this one path; it is
        // what the session may remember.
        return QByteArray("502 Command not implemented.");
    });
    const QString onServer
        = QDir(ServerSetting(QStringLiteral("FTP_HOME"))).filePath(ftp.Folder().Path().mid(1)) + QLatin1Char('/');
    ASSERT_EQ(::symlink("/nowhere/at/all", QFile::encodeName(onServer + QStringLiteral("dangling")).constData()), 0);
    const VfsPath dangling = ftp.Folder().AppendName(QStringLiteral("dangling"));
    // Asked twice, so that the second answer has to come without another STAT.
    EXPECT_TRUE(ftp.Provider().Exists(dangling, {}));
    EXPECT_TRUE(ftp.Provider().Exists(dangling, {}));
    // Opening and closing in one expression, since either may be the one to refuse.
    EXPECT_THROW(ftp.Provider().OpenWrite(dangling, false, {})->Close(), IoError);
    const VfsPath fresh = ftp.Folder().AppendName(QStringLiteral("fresh.txt"));
    auto stream = ftp.Provider().OpenWrite(fresh, false, {});
    stream->Write(QByteArray("fresh"));
    stream->Close();
    EXPECT_EQ(ReadAll(ftp.Provider(), fresh), QByteArray("fresh"));
    // One STAT for all the calls above, the uploads included.
    EXPECT_EQ(stats, 1);
    struct stat st
    {
    };
    // lstat shows the link itself, so this fails if an upload had replaced it with a file.
    ASSERT_EQ(::lstat(QFile::encodeName(onServer + QStringLiteral("dangling")).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// An upload asks the server about its target (SIZE, MDTM, CWD) once; the check before the
// rename of an upload without overwrite reads the folder's listing instead.
TEST(FtpSessionTests, AnUploadProbesItsTargetOnce)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    std::atomic<int> sizes { 0 };
    std::atomic<int> uploads { 0 };
    RelayedFtp ftp([&](const QByteArray& line) -> std::optional<QByteArray> {
        // SIZE stands for the whole probe here: each one counted is one round of questions about
        // the target.
        if (line.startsWith("SIZE "))
            ++sizes;
        if (line.startsWith("APPE ") || line.startsWith("STOR "))
            ++uploads;
        return std::nullopt;
    });
    auto& provider = ftp.Provider();
    const VfsPath file = ftp.Folder().AppendName(QStringLiteral("once.txt"));
    struct Case
    {
        const char* Name;
        bool Overwrite;
        bool Refused;
    };
    // The order matters: the first case creates the file that the other two meet.
    for (const Case& c : { Case { "new, without overwrite", false, false }, Case { "over it", true, false },
             Case { "over it, without overwrite", false, true } }) {
        SCOPED_TRACE(c.Name);
        sizes = 0;
        uploads = 0;
        try {
            auto stream = provider.OpenWrite(file, c.Overwrite, {});
            // Each case writes its own name, so the content read at the end tells which upload was
            // the last to succeed.
            stream->Write(QByteArray(c.Name));
            stream->Close();
            EXPECT_FALSE(c.Refused);
        } catch (const IoError& e) {
            EXPECT_TRUE(c.Refused) << e.what();
            EXPECT_EQ(e.Message(), QStringLiteral("The remote file '%1' already exists.").arg(file.Path()));
        }
        // One probe in the refused case as well, and no upload command at all: the refusal comes
        // before any byte is sent.
        EXPECT_EQ(sizes, 1);
        EXPECT_EQ(uploads, c.Refused ? 0 : 1);
    }
    EXPECT_EQ(ReadAll(provider, file), QByteArray("over it"));
}

// An Abort that lands between an upload's transfer and its commit interrupts the lane when
// no request runs on it. The next request of the same holder must not run; the lane handed
// out again by the pool works.
TEST(FtpSessionTests, AnInterruptBetweenTwoRequestsStopsTheNextOne)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    // A session without a provider, because the test has to hold a lane itself and send single
    // commands on it.
    auto session = std::make_shared<FtpSession>(Connection(kKinds[0]), Password(kKinds[0]), nullptr);
    session->Connect({});
    const QString folder = QStringLiteral("/t-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    {
        // The block keeps both requests on one lane; at its end the lane goes back to the pool.
        auto lane = session->Pool()->Take();
        // A reply code from 200 to 299 means success, which shows that the lane worked before the
        // interrupt.
        EXPECT_TRUE(session->Commands(*lane, { "*NOOP" }, {}).value(0).Code / 100 == 2);
        // Nothing runs on the lane now, so the interrupt has to be remembered until the next
        // request.
        lane->Interrupt();
        EXPECT_THROW(session->Commands(*lane, { "*MKD " + FtpSession::PathBytes(folder) }, {}), OperationCanceledError);
    }
    // Looks at the disk, not only at the exception: the folder command must not have reached the
    // server.
    EXPECT_FALSE(QFileInfo::exists(QDir(ServerSetting(QStringLiteral("FTP_HOME"))).filePath(folder.mid(1))));
    // These calls take a lane from the pool again; an interrupt that outlived its holder would
    // make them throw.
    EXPECT_FALSE(session->Exists(folder, {}));
    session->CreateDirectory(folder, {});
    EXPECT_TRUE(session->Exists(folder, {}));
    session->DeleteDirectory(folder, {});
    session->Dispose();
}

// pyftpdlib, as it comes, builds its machine listing (MLSD) from what a link points to: a
// link to a folder is listed as "dir". Its STAT lines show the link; its PWD names the path
// that was asked for, not where a link leads, so that alone cannot tell the link. The second
// instance hides links in every listing: there a link to a folder is a "d" line everywhere.
TEST(FtpSessionTests, AWalkThatChangesTheServerNeverEntersALinkToAFolder)
{
    NORVANE_REQUIRE_SERVER("PYFTPD_PORT");
    NORVANE_REQUIRE_SERVER("PYFTPD_HIDDEN_LINKS_PORT");
    // Each case takes away one more way of telling a link from a folder, or changes what is
    // deleted.
    struct Case
    {
        const char* Name;
        bool Move;
        // The server refuses STAT; its LIST takes no option before a path.
        bool WithoutStat;
        // Neither STAT nor LIST show the folder's items, and PWD in the link names no folder.
        bool NothingTells;
        // The server that lists links as folders; what is deleted, below the test's folder.
        bool LinksHidden = false;
        const char* Target = "site";
    };
    // Only the case where nothing tells the link may end in an error; in the others the job must
    // see the link and leave the folder behind it alone.
    for (const Case& c :
        { Case { "delete", false, false, false }, Case { "move to a local folder", true, false, false },
            Case { "delete, LIST instead of STAT", false, true, false },
            Case { "delete, nothing tells the link", false, true, true },
            Case { "delete, links listed as folders", false, false, false, true },
            Case { "delete the link, listed as a folder", false, false, false, true, "site/shared" } }) {
        SCOPED_TRACE(c.Name);
        std::mutex mutex;
        // PWD does not name a folder itself, so the hook keeps the last CWD to know where the
        // client stands. The lock is needed because the relay runs one thread for each control
        // connection.
        QByteArray lastCwd;
        Testing::FtpRelay relay(
            ServerSetting(c.LinksHidden ? QStringLiteral("PYFTPD_HIDDEN_LINKS_PORT") : QStringLiteral("PYFTPD_PORT"))
                .toInt(),
            [&](const QByteArray& line) -> std::optional<QByteArray> {
                if (c.WithoutStat && line.startsWith("STAT "))
                    return QByteArray("502 Command not implemented.");
                if (!c.NothingTells)
                    return std::nullopt;
                // Gives every folder the look of an empty one, so a listing can neither confirm
                // nor rule out a link.
                if (line.startsWith("LIST"))
                    return QByteArray("450 No files found.");
                std::lock_guard lock(mutex);
                if (line.startsWith("CWD "))
                    lastCwd = line;
                // A proper reply has the path in quotes; this one has none and so gives no hint.
                if (line == "PWD" && lastCwd.endsWith("/shared"))
                    return QByteArray("257 Somewhere.");
                return std::nullopt;
            });
        const QString name = QStringLiteral("t-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        const QString onServer = QDir(ServerSetting(QStringLiteral("PYFTPD_HOME"))).filePath(name);
        const auto plant = [&](const QString& relative, const QByteArray& data) {
            const QString file = onServer + QLatin1Char('/') + relative;
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        // "uploads" lies beside "site", and the link inside "site" leads out to it. Whatever
        // happens to "site", the two files in "uploads" must survive.
        plant(QStringLiteral("uploads/a.txt"), "a");
        plant(QStringLiteral("uploads/sub/b.txt"), "b");
        plant(QStringLiteral("site/c.txt"), "c");
        plant(QStringLiteral("site/inner/d.txt"), "d");
        ASSERT_EQ(::symlink("../uploads", QFile::encodeName(onServer + QStringLiteral("/site/shared")).constData()), 0);

        NetworkConnectionConfig connection;
        connection.Id = QStringLiteral("c-pyftpd");
        connection.Protocol = QStringLiteral("ftp");
        connection.Host = QStringLiteral("127.0.0.1");
        connection.Port = relay.Port();
        connection.Username = ServerSetting(QStringLiteral("PYFTPD_USER"));
        auto provider = std::make_shared<RemoteFileSystemProvider>(std::make_shared<FtpSessionFactory>(nullptr));
        VfsPath site
            = provider->Connect(connection, ServerSetting(QStringLiteral("PYFTPD_PASSWORD")), {}).AppendName(name);
        // "site/shared" is added part by part, so the target there is the link itself.
        for (const QString& part : QString::fromLatin1(c.Target).split(QLatin1Char('/')))
            site = site.AppendName(part);
        QTemporaryDir local;
        std::shared_ptr<FileOperationBase> job;
        // A move deletes at the source what it has copied, so it walks the tree with the same
        // danger for the folder behind the link.
        if (c.Move)
            job = std::make_shared<CopyOperation>(provider, std::make_shared<LocalFileSystemProvider>(),
                QList<VfsPath> { site }, VfsPath::FromLocal(local.path()), 0, true, false);
        else
            job = std::make_shared<DeleteOperation>(provider, nullptr, QList<VfsPath> { site }, false);
        job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
        // Closes the client's connections before the disk is looked at and before the relay is
        // stopped.
        provider->Dispose();

        const auto read = [&](const QString& relative) {
            QFile f(onServer + QLatin1Char('/') + relative);
            // The text for an absent file makes a deletion show up as a readable difference.
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
        };
        EXPECT_EQ(read(QStringLiteral("uploads/a.txt")), QByteArray("a"));
        EXPECT_EQ(read(QStringLiteral("uploads/sub/b.txt")), QByteArray("b"));
        if (c.Move) {
            // The file of a real subfolder must have arrived, so leaving out the link does not
            // mean leaving out folders.
            QFile moved(local.filePath(QStringLiteral("site/inner/d.txt")));
            ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
            EXPECT_EQ(moved.readAll(), QByteArray("d"));
        } else if (c.NothingTells) {
            // When the link cannot be told, the job must stop with an error, neither entering the
            // folder nor removing the link.
            EXPECT_EQ(job->State(), OperationState::Faulted);
            EXPECT_TRUE(job->ErrorMessage().contains(QStringLiteral("could not be told")))
                << job->ErrorMessage().toStdString();
            EXPECT_TRUE(QFileInfo(onServer + QStringLiteral("/site/shared")).isSymLink());
        } else {
            EXPECT_EQ(job->State(), OperationState::Completed) << job->ErrorMessage().toStdString();
            // Both questions are needed: exists follows a link and would also be false for one
            // whose target is gone, while isSymLink sees the link itself.
            EXPECT_FALSE(QFileInfo(onServer + QLatin1Char('/') + QString::fromLatin1(c.Target)).isSymLink());
            EXPECT_FALSE(QFileInfo::exists(onServer + QLatin1Char('/') + QString::fromLatin1(c.Target)));
        }
        // The folder was made directly on the server's disk, so it is removed there as well.
        QDir(onServer).removeRecursively();
    }
}

TEST(WebDavSessionTests, RedirectsStayOnTheSameServerAndRepliesMustBeListings)
{
    // Three replies that must not be taken at face value: a redirect within the server is
    // followed, one that leads elsewhere is refused, and a body that is no listing is an error.
    NORVANE_REQUIRE_SERVER("WEBDAV_TLS_PORT");
    QTemporaryDir settings;
    auto store = std::make_shared<FileTlsTrustStore>(settings.path());
    const Kind& secure = kKinds[3];
    // This session serves only to get the certificate into the store; being refused is expected,
    // and the next session connects with the entry made here.
    WebDavSession probe(Connection(secure), Password(secure), store);
    try {
        probe.Connect({});
    } catch (const CertificateUnverifiedException& e) {
        store->Trust(e.Identity());
    }
    auto session = std::make_shared<WebDavSession>(Connection(secure), Password(secure), store);
    session->Connect({});
    // Same scheme, host and port: followed.
    EXPECT_NO_THROW(session->List(QStringLiteral("/moved"), {}));
    // https to http on another port: refused, nothing is sent there.
    EXPECT_THROW(session->List(QStringLiteral("/away"), {}), IoError);
    // Reading a file has to refuse the redirect just as listing does.
    EXPECT_THROW(session->OpenRead(QStringLiteral("/away/x"), {}), IoError);
    // A 207 reply that is no multistatus is an error, not an empty folder.
    EXPECT_THROW(session->List(QStringLiteral("/notxml"), {}), IoError);

    // Plain WebDAV needs no certificate; the store is passed but plays no part in trusting this
    // server.
    auto plain = std::make_shared<WebDavSession>(Connection(kKinds[2]), Password(kKinds[2]), store);
    plain->Connect({});
    // Another host name on the same port is another server.
    EXPECT_THROW(plain->List(QStringLiteral("/away"), {}), IoError);
}

// A server that serves WebDAV only under /dav refuses its root: that is said as it is,
// not as a refused log-in that would ask for the password again.
TEST(WebDavSessionTests, AServerWithWebDavOnlyUnderAPathIsNotAFailedLogIn)
{
    NORVANE_REQUIRE_SERVER("WEBDAV_SUBPATH_PORT");
    NetworkConnectionConfig connection = Connection(kKinds[2]);
    // Everything but the port is as for the ordinary WebDAV server, so the log-in is right and
    // only the root lacks WebDAV.
    connection.Port = ServerSetting(QStringLiteral("WEBDAV_SUBPATH_PORT")).toInt();
    auto session = std::make_shared<WebDavSession>(connection, Password(kKinds[2]), nullptr);
    try {
        session->Connect({});
        ADD_FAILURE() << "connected to a root without WebDAV";
    } catch (const AuthenticationFailedError& e) {
        ADD_FAILURE() << "reported as a refused log-in: " << e.what();
    } catch (const ConnectionException& e) {
        // The whole text is compared, so server, port and HTTP status all have to reach the user.
        EXPECT_EQ(e.Message(),
            QStringLiteral("127.0.0.1:%1 does not serve WebDAV at its root (HTTP 403).").arg(connection.Port));
    }
    // A wrong password at a root that does serve WebDAV is still a refused log-in.
    auto wrong = std::make_shared<WebDavSession>(Connection(kKinds[2]), QStringLiteral("not-the-password"), nullptr);
    // The counterpart: the error kept out above must still come when the password really is wrong.
    EXPECT_THROW(wrong->Connect({}), AuthenticationFailedError);
}

// Sessions are only built here, never connected, so the host does not need to answer.
TEST(WebDavSessionTests, DefaultPortsAndUrls)
{
    NetworkConnectionConfig connection;
    connection.Host = QStringLiteral("example.org");
    // 0 asks for the default of the protocol: 443 for WebDAV over TLS, 80 for plain WebDAV and 21
    // for FTP. The protocol's name is matched whatever its case.
    connection.Port = 0;
    connection.Protocol = QStringLiteral("WEBDAVS");
    WebDavSession secure(connection, std::nullopt, nullptr);
    EXPECT_EQ(secure.Port(), 443);
    // The blank becomes %20 while the slashes stay, and the port is written out even when it is
    // the default.
    EXPECT_EQ(secure.Url(QStringLiteral("/Docs/Q1 plan.txt"), false),
        QByteArray("https://example.org:443/Docs/Q1%20plan.txt"));
    // The flag asks for the folder form, which ends in a slash; the root already has one and gets
    // no second.
    EXPECT_EQ(secure.Url(QStringLiteral("/Docs"), true), QByteArray("https://example.org:443/Docs/"));
    EXPECT_EQ(secure.Url(QStringLiteral("/"), true), QByteArray("https://example.org:443/"));
    connection.Protocol = QStringLiteral("webdav");
    EXPECT_EQ(WebDavSession(connection, std::nullopt, nullptr).Port(), 80);
    connection.Protocol = QStringLiteral("ftp");
    EXPECT_EQ(FtpSession(connection, std::nullopt, nullptr).Port(), 21);
}

} // namespace
} // namespace Norvane

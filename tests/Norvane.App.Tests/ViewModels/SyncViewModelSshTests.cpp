/*
 * Runs the folder synchronisation from a local folder to a real SSH server over SFTP and checks
 * the status texts and the files that arrive. Each test creates its own remote folder directly on
 * disk, connects with a key, compares, synchronises and then inspects the result through the local
 * file system. This works because the server's home is reachable from the test process. The first
 * test covers a clean run, the second one entries the server refuses.
 */
#include "FileSystem/Remote/SshTestServer.h"

#include "Norvane.App/ViewModels/SyncViewModel.h"
#include "Norvane.Core/Compare/DirectorySyncEngine.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

TEST(SyncViewModelSsh, SynchronisesALocalFolderToTheRealSshd)
{
    const std::optional<SshTestServer> server = FindSshTestServer();
    // Has to come before the first use of server, which is an optional and may be empty.
    NORVANE_REQUIRE_SSH_SERVER(server);
    QTemporaryDir settings;
    QTemporaryDir local;
    // A fresh identifier keeps runs from meeting each other's files.
    const QString remoteFolder = server->Home + QStringLiteral("/sync-") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(QDir().mkpath(remoteFolder));
    // Run as root, the test would own the new folder and the server's account could not write to
    // it, so the folder is handed over. A failed change of owner is accepted only for an ordinary
    // user.
    ASSERT_TRUE(::lchown(QFile::encodeName(remoteFolder).constData(), server->Uid, server->Gid) == 0 || getuid() != 0);
    QDir(local.path()).mkpath(QStringLiteral("a"));
    for (const char* name : { "a/b.txt", "c.txt" }) {
        QFile file(local.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each file contains its own name, which makes the copied content easy to check.
        file.write(name);
        // Flushed before the time is set, because a later write would move the modification time
        // to now.
        file.flush();
        // An hour in the past, so a copy stamped with the current time would show up as a
        // difference.
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime);
    }

    // One store serves both the session factory and the connection helper, so the host key is
    // looked up in the same place.
    auto store = std::make_shared<FileKnownHostsStore>(settings.path());
    auto sftp = std::make_shared<RemoteFileSystemProvider>(std::make_shared<SftpSessionFactory>(store));
    const VfsPath root = ConnectWithKey(*sftp, *store, *server, QStringLiteral("sync"));
    // Keeps the scheme and authority of the open connection and changes just the path, so requests
    // go through that session.
    const VfsPath remoteRoot(root.Scheme(), remoteFolder, std::nullopt, root.Authority());

    SyncViewModel model(std::make_shared<DirectorySyncEngine>(), std::make_shared<LocalFileSystemProvider>(),
        VfsPath::FromLocal(local.path()), sftp, remoteRoot);
    model.Compare().waitForFinished();
    // The new folder "a" is one row that stands for its content, and "c.txt" is the other.
    EXPECT_EQ(model.StatusText(), QStringLiteral("2 difference(s)"));
    model.Synchronize().waitForFinished();
    EXPECT_EQ(model.StatusText(), QStringLiteral("Synchronized 2 item(s)"));
    QFile copied(remoteFolder + QStringLiteral("/a/b.txt"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("a/b.txt"));
    // Times were kept, so a new comparison finds nothing to do.
    model.Compare().waitForFinished();
    EXPECT_EQ(model.StatusText(), QStringLiteral("Folders are in sync."));

    // The connection is closed before its folder is deleted.
    sftp->Dispose();
    QDir(remoteFolder).removeRecursively();
}

// Local entries the server cannot take: a name with a line break and a link to a folder.
// Nothing of them arrives, so their rows fail; the link's row used to count as synchronised.
TEST(SyncViewModelSsh, EntriesTheServerCannotTakeCountAsFailed)
{
    const std::optional<SshTestServer> server = FindSshTestServer();
    NORVANE_REQUIRE_SSH_SERVER(server);
    QTemporaryDir settings;
    QTemporaryDir local;
    const QString remoteFolder = server->Home + QStringLiteral("/sync-") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(QDir().mkpath(remoteFolder));
    ASSERT_TRUE(::lchown(QFile::encodeName(remoteFolder).constData(), server->Uid, server->Gid) == 0 || getuid() != 0);
    QDir(local.path()).mkpath(QStringLiteral("folder"));
    // The line break is legal in a Linux file name, so the local side lists it like any other
    // file.
    for (const char* name : { "folder/inner.txt", "plain.txt", "line\nbreak.txt" }) {
        QFile file(local.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    // The link is relative and points to the folder beside it.
    ASSERT_EQ(::symlink("folder", QFile::encodeName(local.filePath(QStringLiteral("link"))).constData()), 0);

    auto store = std::make_shared<FileKnownHostsStore>(settings.path());
    auto sftp = std::make_shared<RemoteFileSystemProvider>(std::make_shared<SftpSessionFactory>(store));
    const VfsPath root = ConnectWithKey(*sftp, *store, *server, QStringLiteral("sync"));
    const VfsPath remoteRoot(root.Scheme(), remoteFolder, std::nullopt, root.Authority());

    SyncViewModel model(std::make_shared<DirectorySyncEngine>(), std::make_shared<LocalFileSystemProvider>(),
        VfsPath::FromLocal(local.path()), sftp, remoteRoot);
    model.Compare().waitForFinished();
    // Rows for the folder, the plain file, the name with the line break and the link. The inner
    // file belongs to the folder's row.
    EXPECT_EQ(model.StatusText(), QStringLiteral("4 difference(s)"));
    model.Synchronize().waitForFinished();
    // Refused entries do not stop the run: the other two rows are still copied.
    EXPECT_EQ(model.StatusText(), QStringLiteral("Synchronized 2 \u00B7 2 failed"));
    EXPECT_TRUE(QFileInfo(remoteFolder + QStringLiteral("/folder/inner.txt")).isFile());
    EXPECT_TRUE(QFileInfo(remoteFolder + QStringLiteral("/plain.txt")).isFile());
    // Hidden entries are included, so a leftover under a hidden name would be counted too.
    EXPECT_EQ(QDir(remoteFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);

    sftp->Dispose();
    QDir(remoteFolder).removeRecursively();
}

} // namespace

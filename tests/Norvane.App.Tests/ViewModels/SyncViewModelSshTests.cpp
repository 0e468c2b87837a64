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
    NORVANE_REQUIRE_SSH_SERVER(server);
    QTemporaryDir settings;
    QTemporaryDir local;
    const QString remoteFolder = server->Home + QStringLiteral("/sync-") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(QDir().mkpath(remoteFolder));
    ASSERT_TRUE(::lchown(QFile::encodeName(remoteFolder).constData(), server->Uid, server->Gid) == 0 || getuid() != 0);
    QDir(local.path()).mkpath(QStringLiteral("a"));
    for (const char* name : { "a/b.txt", "c.txt" }) {
        QFile file(local.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
        file.flush();
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime);
    }

    auto store = std::make_shared<FileKnownHostsStore>(settings.path());
    auto sftp = std::make_shared<RemoteFileSystemProvider>(std::make_shared<SftpSessionFactory>(store));
    const VfsPath root = ConnectWithKey(*sftp, *store, *server, QStringLiteral("sync"));
    const VfsPath remoteRoot(root.Scheme(), remoteFolder, std::nullopt, root.Authority());

    SyncViewModel model(std::make_shared<DirectorySyncEngine>(), std::make_shared<LocalFileSystemProvider>(),
        VfsPath::FromLocal(local.path()), sftp, remoteRoot);
    model.Compare().waitForFinished();
    EXPECT_EQ(model.StatusText(), QStringLiteral("2 difference(s)"));
    model.Synchronize().waitForFinished();
    EXPECT_EQ(model.StatusText(), QStringLiteral("Synchronized 2 item(s)"));
    QFile copied(remoteFolder + QStringLiteral("/a/b.txt"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("a/b.txt"));
    // Times were kept, so a new comparison finds nothing to do.
    model.Compare().waitForFinished();
    EXPECT_EQ(model.StatusText(), QStringLiteral("Folders are in sync."));

    sftp->Dispose();
    QDir(remoteFolder).removeRecursively();
}

} // namespace

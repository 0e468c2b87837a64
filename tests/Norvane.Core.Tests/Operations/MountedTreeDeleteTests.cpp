// Recursive deletes and wipes over a tree with other file systems mounted inside it. The
// mounts are made in a private mount namespace: the test runs this executable again under
// `unshare --mount`, so nothing outside that child process ever sees them.
#include "Norvane.Core/Elevation/AdminFileSystemProvider.h"
#include "Norvane.Core/Elevation/ElevatedWorkerSession.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/DeleteOperation.h"
#include "Norvane.Core/Operations/WipeOperation.h"
#include "Norvane.Core/Platform/ElevatedLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/mount.h>

using namespace Norvane;

namespace {

constexpr const char* TreeVariable = "NORVANE_TEST_MOUNTED_TREE";

void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct Route
{
    const char* Name;
    // Deletes or wipes `folder` (a local path) and returns the finished job.
    std::function<std::unique_ptr<FileOperationBase>(const QString& folder)> Run;
};

} // namespace

// A chroot-like tree whose dev/ is a bind mount of a host folder on the same file system and
// whose proc/ is a tmpfs, removed by each route in turn: the local delete, the local wipe and
// the administrator's delete through the real worker. What lies behind the mount points is
// kept, the rest of the tree goes, and the job names each mount point instead of completing.
TEST(MountedTreeChild, DISABLED_EveryRouteLeavesWhatIsMountedInsideTheTree)
{
    const QString base = qEnvironmentVariable(TreeVariable);
    ASSERT_FALSE(base.isEmpty());
    auto local = std::make_shared<LocalFileSystemProvider>();
    auto session = std::make_shared<ElevatedWorkerSession>(
        std::make_shared<Platform::CommandElevatedLauncher>(Platform::ElevationMethod::Direct));
    // Started here, inside the namespace, so the worker sees the same mounts.
    ASSERT_TRUE(session->Start());
    auto admin = std::make_shared<AdminFileSystemProvider>(session);
    const auto runJob = [](std::unique_ptr<FileOperationBase> job) {
        job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
        return job;
    };
    const Route routes[] = {
        { "local delete",
            [&](const QString& folder) {
                return runJob(std::make_unique<DeleteOperation>(
                    local, nullptr, QList<VfsPath> { VfsPath::FromLocal(folder) }, false));
            } },
        { "local wipe",
            [&](const QString& folder) {
                return runJob(std::make_unique<WipeOperation>(local, QList<VfsPath> { VfsPath::FromLocal(folder) }));
            } },
        { "administrator's delete",
            [&](const QString& folder) {
                return runJob(std::make_unique<DeleteOperation>(admin, nullptr,
                    QList<VfsPath> { AdminFileSystemProvider::ToAdminPath(VfsPath::FromLocal(folder)) }, false));
            } },
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.Name);
        const QString root = base + QLatin1Char('/') + QString::fromLatin1(route.Name).replace(QLatin1Char(' '), '-');
        const QString rootfs = root + QStringLiteral("/rootfs");
        Write(root + QStringLiteral("/host/null"), "host device");
        Write(root + QStringLiteral("/host/tty/0"), "host terminal");
        Write(rootfs + QStringLiteral("/etc/conf"), "chroot");
        ASSERT_TRUE(QDir().mkpath(rootfs + QStringLiteral("/dev")));
        ASSERT_TRUE(QDir().mkpath(rootfs + QStringLiteral("/proc")));
        ASSERT_EQ(::mount(QFile::encodeName(root + QStringLiteral("/host")).constData(),
                      QFile::encodeName(rootfs + QStringLiteral("/dev")).constData(), nullptr, MS_BIND, nullptr),
            0)
            << std::strerror(errno);
        ASSERT_EQ(
            ::mount("none", QFile::encodeName(rootfs + QStringLiteral("/proc")).constData(), "tmpfs", 0, "size=1m"), 0)
            << std::strerror(errno);
        Write(rootfs + QStringLiteral("/proc/status"), "mounted");

        const std::unique_ptr<FileOperationBase> job = route.Run(rootfs);

        EXPECT_EQ(Read(root + QStringLiteral("/host/null")), "host device");
        EXPECT_EQ(Read(root + QStringLiteral("/host/tty/0")), "host terminal");
        EXPECT_EQ(Read(rootfs + QStringLiteral("/proc/status")), "mounted");
        EXPECT_FALSE(QFileInfo::exists(rootfs + QStringLiteral("/etc")));
        EXPECT_EQ(job->State(), OperationState::Faulted);
        const QString report = job->ErrorMessage();
        for (const char* mounted : { "/dev", "/proc" }) {
            EXPECT_TRUE(report.contains(QStringLiteral("'%1%2'").arg(rootfs, QLatin1String(mounted))))
                << report.toStdString();
        }
        EXPECT_TRUE(report.contains(QStringLiteral("another mounted file system; it was left as it is")))
            << report.toStdString();
        ::umount2(QFile::encodeName(rootfs + QStringLiteral("/dev")).constData(), MNT_DETACH);
        ::umount2(QFile::encodeName(rootfs + QStringLiteral("/proc")).constData(), MNT_DETACH);
    }
    session->Dispose();
}

TEST(MountedTreeDeleteTests, DeletesAndWipesLeaveFileSystemsMountedInsideTheTree)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare is not installed: no private mount namespace can be made";
    const QStringList privateMounts { QStringLiteral("--mount"), QStringLiteral("--propagation"),
        QStringLiteral("private") };
    QProcess probe;
    probe.start(unshare, privateMounts + QStringList { QStringLiteral("true") });
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no private mount namespace can be made here";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(TreeVariable), dir.path());
    // The staging and socket folders of the worker's session.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare,
        privateMounts
            + QStringList { QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral(
                    "--gtest_filter=MountedTreeChild.DISABLED_EveryRouteLeavesWhatIsMountedInsideTheTree") });
    ASSERT_TRUE(child.waitForFinished(300000)) << "the run in its own mount namespace did not finish";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

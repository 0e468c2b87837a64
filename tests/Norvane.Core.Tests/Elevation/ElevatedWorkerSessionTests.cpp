#include "Norvane.Core/Elevation/ElevatedWorkerSession.h"
#include "Norvane.Core/Elevation/ElevationService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/ElevatedLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;

namespace {

// This test executable answers "--elevated-worker" like the program does (TestMain.cpp).
std::shared_ptr<Platform::IElevatedLauncher> SelfLauncher()
{
    return std::make_shared<Platform::CommandElevatedLauncher>(Platform::ElevationMethod::Direct);
}

// A stand-in for pkexec that behaves as if the user dismissed the prompt.
QString DecliningTool(const QTemporaryDir& dir)
{
    const QString path = dir.path() + QStringLiteral("/decline");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 126\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(ElevatedWorkerSessionTests, ServesRequestsThroughARealWorker)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("empty"));
    ElevatedWorkerSession session(SelfLauncher());
    EXPECT_THROW(session.List(dir.path()), InvalidOperationError);
    ASSERT_TRUE(session.Start());
    EXPECT_TRUE(session.IsConnected());
    EXPECT_TRUE(session.Start());
    EXPECT_TRUE(session.List(dir.path() + QStringLiteral("/empty")).isEmpty());
    EXPECT_EQ(session.Stat(dir.path() + QStringLiteral("/nope")), std::nullopt);
    session.CreateDirectory(dir.path() + QStringLiteral("/a/b"));
    const std::optional<ElevatedEntry> made = session.Stat(dir.path() + QStringLiteral("/a/b"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->IsDirectory);
    EXPECT_THROW(session.Delete(dir.path() + QStringLiteral("/a"), false), IoError);
    // Two callers at once are served one after the other.
    std::thread other([&] { EXPECT_EQ(session.List(dir.path() + QStringLiteral("/a")).size(), 1); });
    EXPECT_EQ(session.List(dir.path() + QStringLiteral("/a")).size(), 1);
    other.join();
    session.Dispose();
    EXPECT_THROW(session.List(dir.path()), InvalidOperationError);
}

namespace {

// Files under `root`, counted without following links.
int CountFiles(const QString& root)
{
    int count = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// Starts a delete of the big tree at `tree`, cancels it as soon as the first entry has
// gone (an inotify event, not a guess of time), and checks that the worker stopped there
// and that the same session answers the next request.
void CancelABigDelete(ElevatedWorkerSession& session, const QString& tree)
{
    const int total = CountFiles(tree);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    QDirIterator folders(tree, QDir::Dirs | QDir::NoDotAndDotDot);
    while (folders.hasNext())
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folders.next()).constData(), IN_DELETE), 0);
    CancellationSource cancel;
    std::thread canceller([&] {
        pollfd pfd { watch, POLLIN, 0 };
        ::poll(&pfd, 1, 120000);
        cancel.request_stop();
    });
    EXPECT_THROW(session.Delete(tree, true, cancel.get_token()), OperationCanceledError);
    canceller.join();
    ::close(watch);
    const int left = CountFiles(tree);
    EXPECT_GT(left, 0);
    EXPECT_LT(left, total);
    // The session stays and pairs its next reply with its next request; the worker, which
    // answered only once it had stopped, removed nothing more meanwhile.
    EXPECT_TRUE(session.IsConnected());
    const std::optional<ElevatedEntry> entry = session.Stat(tree);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->IsDirectory);
    EXPECT_EQ(CountFiles(tree), left);
    session.Delete(tree, true);
    EXPECT_FALSE(QFileInfo::exists(tree));
}

void MakeBigTree(const QString& tree)
{
    for (int folder = 0; folder < 40; ++folder) {
        const QByteArray path = QFile::encodeName(tree + QStringLiteral("/d%1").arg(folder));
        ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(path)));
        for (int file = 0; file < 1000; ++file) {
            const int fd = ::open((path + "/f" + QByteArray::number(file)).constData(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
}

} // namespace

TEST(ElevatedWorkerSessionTests, CancellingADeleteStopsTheWorkerAndKeepsTheSession)
{
    QTemporaryDir dir;
    const QString tree = dir.path() + QStringLiteral("/tree");
    MakeBigTree(tree);
    ElevatedWorkerSession session(SelfLauncher());
    ASSERT_TRUE(session.Start());
    CancelABigDelete(session, tree);
}

// Run by the next test as an unprivileged user, whose worker gets root through a stand-in
// for pkexec.
TEST(ElevatedWorkerSessionTests, DISABLED_CancelAsASecondUser)
{
    const QString tree = qEnvironmentVariable("NORVANE_TEST_TREE");
    const QString standIn = qEnvironmentVariable("NORVANE_TEST_PKEXEC");
    ASSERT_FALSE(tree.isEmpty() || standIn.isEmpty());
    ASSERT_NE(::geteuid(), 0u);
    ElevatedWorkerSession session(
        std::make_shared<Platform::CommandElevatedLauncher>(Platform::ElevationMethod::Pkexec, QString(), standIn));
    ASSERT_TRUE(session.Start());
    // The tree is root's: only the worker can remove anything from it.
    EXPECT_NE(::access(QFile::encodeName(tree).constData(), W_OK), 0);
    CancelABigDelete(session, tree);
}

TEST(ElevatedWorkerSessionTests, CancellingAsASecondUserStopsTheRootWorker)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a second user and a set-user-id stand-in for pkexec needs root";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    ASSERT_FALSE(setpriv.isEmpty()) << "setpriv is needed to run the program as a second user";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString tree = dir.path() + QStringLiteral("/tree");
    MakeBigTree(tree);
    // A set-user-id root copy of env plays pkexec: it starts the worker as root for the
    // user, who is named in PKEXEC_UID as pkexec names the one who asked.
    const QString standIn = dir.path() + QStringLiteral("/pkexec");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/env"), standIn));
    ASSERT_EQ(::chown(QFile::encodeName(standIn).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(standIn).constData(), 04755), 0);
    const QString home = dir.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0700), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
        { "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR" })
        environment.insert(QString::fromLatin1(name), home);
    environment.insert(QStringLiteral("NORVANE_TEST_TREE"), tree);
    environment.insert(QStringLiteral("NORVANE_TEST_PKEXEC"), standIn);
    environment.insert(QStringLiteral("PKEXEC_UID"), QStringLiteral("65534"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv,
        { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=ElevatedWorkerSessionTests.DISABLED_CancelAsASecondUser") });
    ASSERT_TRUE(child.waitForFinished(300000)) << "the unprivileged run did not finish";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    EXPECT_FALSE(QFileInfo::exists(tree));
}

TEST(ElevatedWorkerSessionTests, ADismissedPromptIsDeclined)
{
    QTemporaryDir dir;
    auto launcher = std::make_shared<Platform::CommandElevatedLauncher>(
        Platform::ElevationMethod::Pkexec, QString(), DecliningTool(dir));
    ElevatedWorkerSession session(launcher);
    EXPECT_FALSE(session.Start());
    EXPECT_FALSE(session.IsConnected());
    ElevationService service(launcher);
    EXPECT_EQ(service.CopyAsync(QStringLiteral("/a"), QStringLiteral("/b")).result(), ElevationResult::Declined);
}

TEST(ElevatedWorkerSessionTests, OneShotCopyResults)
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/with space \"q\".txt");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    ElevationService service(SelfLauncher());
    const QString t1 = dir.path() + QStringLiteral("/t1");
    const QString t2 = dir.path() + QStringLiteral("/t 2");
    EXPECT_EQ(
        service.CopyAsync({ { source, t1 }, { source, t2 }, { source, dir.path() + QStringLiteral("/t3") } }).result(),
        ElevationResult::Success);
    EXPECT_TRUE(QFile::exists(t2));
    EXPECT_EQ(service.CopyAsync({ { dir.path() + QStringLiteral("/nope"), t1 } }).result(), ElevationResult::Failed);
    EXPECT_EQ(service.CopyAsync({}).result(), ElevationResult::Failed);
    EXPECT_THROW(service.CopyAsync(QString(), QStringLiteral("/b")).result(), ArgumentError);
}

// The elevated process is handed the paths it works on: a name that is not UTF-8 must reach it
// as the same bytes, or it would look for a file that is not there.
TEST(ElevatedWorkerSessionTests, TheLauncherHandsANameThatIsNotUtf8OverAsItsBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray odd = QFile::encodeName(dir.path()) + "/odd\xff";
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    Platform::CommandElevatedLauncher launcher(Platform::ElevationMethod::Direct, QStringLiteral("/bin/sh"));
    const auto process = launcher.Start({ QStringLiteral("-c"), QStringLiteral("test -f \"$1\""), QStringLiteral("sh"),
                                            dir.path() + QStringLiteral("/odd") + QChar(0xDCFF) },
        {});
    ASSERT_TRUE(process);
    EXPECT_EQ(process->WaitForExit(), 0);
}

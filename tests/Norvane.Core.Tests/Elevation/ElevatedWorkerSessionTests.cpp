#include "Norvane.Core/Elevation/ElevatedWorkerSession.h"
#include "Norvane.Core/Elevation/ElevationService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/ElevatedLauncher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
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

TEST(ElevatedWorkerSessionTests, CancelAfterWritingDropsTheConnectionSoNoStaleReplyIsRead)
{
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.path() + QStringLiteral("/fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ElevatedWorkerSession session(SelfLauncher());
    ASSERT_TRUE(session.Start());
    // The worker blocks opening the pipe for reading until a writer comes.
    CancellationSource source;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        source.request_stop();
    });
    EXPECT_THROW(session.Copy(QString::fromUtf8(fifo), dir.path() + QStringLiteral("/out"), true, source.get_token()),
        OperationCanceledError);
    canceller.join();
    EXPECT_FALSE(session.IsConnected());
    const int writer = ::open(fifo.constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ::close(writer);
    EXPECT_THROW(session.Stat(dir.path()), InvalidOperationError);
    ASSERT_TRUE(session.Start());
    const std::optional<ElevatedEntry> entry = session.Stat(dir.path() + QStringLiteral("/fifo"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Name, QStringLiteral("fifo"));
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

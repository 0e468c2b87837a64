/*
 * Checks what the log filter does with a log on a server, and which files it leaves in its
 * temporary folder. The first test connects to an FTP and a WebDAV server in turn and opens the
 * same log twice, once agreeing to a local copy and once refusing it. The second test replaces the
 * server with a local provider whose streams fail after the first read, so a broken download can
 * be produced without a network. Both end by listing the copies folder, which has to be empty
 * again.
 */
#include "Views/Tools/ToolShellFixture.h"

#include "Norvane.App/ViewModels/LogFilterViewModel.h"
#include "Norvane.Core.Tests/Support/RemoteTestServers.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Desktop/Services/TemporaryCopies.h"
#include "Norvane.Desktop/Views/Tools/LogFilterWindow.h"

#include <QRegularExpression>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

class RemoteLogCopy : public ToolShell
{
protected:
    // Lists the whole folder and not just this test's files, so the comparisons below also fail on
    // a leftover from anywhere else.
    QStringList Copies() const { return QDir(TemporaryCopies::LogFilterFolder()).entryList(QDir::Files); }
};

TEST_F(RemoteLogCopy, AServerThatCannotFilterGetsALocalCopyThatGoesWithTheWindow)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    NORVANE_REQUIRE_SERVER("WEBDAV_PORT");
    Start();
    // The rows hold the names of settings, not their values. The prefix is joined with USER or
    // PASSWORD, so "FTP_" leads to FTP_USER and FTP_PASSWORD.
    const struct
    {
        const char* Protocol;
        const char* Port;
        const char* Prefix;
        const char* Home;
    } servers[]
        = { { "ftp", "FTP_PLAIN_PORT", "FTP_", "FTP_HOME" }, { "webdav", "WEBDAV_PORT", "WEBDAV_", "WEBDAV_ROOT" } };
    const auto connections = provider->GetRequiredService<IConnectionService>();
    for (const auto& server : servers) {
        SCOPED_TRACE(server.Protocol);
        const QString logName = QStringLiteral("remote-%1.log").arg(QString::fromLatin1(server.Protocol));
        const QString onServer = ServerSetting(QString::fromLatin1(server.Home)) + QLatin1Char('/') + logName;
        // The log is written straight into the folder the server serves, so no upload has to work
        // before the test can begin.
        Write(onServer, "one ERROR\ntwo\nthree ERROR\n");
        // Read access for others is added to the permissions already there, for a server that runs
        // under a different account.
        QFile::setPermissions(onServer, QFile::permissions(onServer) | QFileDevice::ReadOther);
        NetworkConnectionConfig connection;
        connection.Id = QStringLiteral("test-%1").arg(QString::fromLatin1(server.Protocol));
        connection.Name = connection.Id;
        connection.Protocol = QString::fromLatin1(server.Protocol);
        connection.Host = QStringLiteral("127.0.0.1");
        connection.Port = ServerSetting(QString::fromLatin1(server.Port)).toInt();
        connection.Username = ServerSetting(QString::fromLatin1(server.Prefix) + QStringLiteral("USER"));
        QFuture<VfsPath> root = connections->ConnectAsync(
            connection, ServerSetting(QString::fromLatin1(server.Prefix) + QStringLiteral("PASSWORD")), {});
        // Calling result() on an unfinished future would block this thread and its event loop, so
        // the test waits for the end first.
        ASSERT_TRUE(WaitUntil([&] { return root.isFinished(); }));
        const VfsPath remote = root.result().AppendName(logName);

        // Questions from the previous server are dropped, so that the count of one below belongs
        // to this opening alone.
        dialogs->Questions.clear();
        dialogs->Automatic = true;
        QFuture<void> opening = window->OpenLogFilterAsync(remote);
        ASSERT_TRUE(WaitUntil([&] { return opening.isFinished(); }));
        ASSERT_EQ(dialogs->Questions.size(), 1);
        EXPECT_TRUE(dialogs->Questions[0].contains(logName));
        LogFilterWindow* filter = WaitForWindow<LogFilterWindow>();
        ASSERT_NE(filter, nullptr);
        const QString name = filter->DataContext()->FileName();
        // The copy's name is 32 hex digits, a dash and the log's own name. Escaping makes the dot
        // in remote-ftp.log match only a dot.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}-") + QRegularExpression::escape(logName) + "$")
                        .match(name)
                        .hasMatch())
            << name.toStdString();
        // With the copy in place the window works on a local file, although it was opened with a
        // remote path.
        EXPECT_FALSE(filter->DataContext()->IsRemote());
        ASSERT_EQ(Copies(), QStringList { name });
        EXPECT_EQ(Read(TemporaryCopies::LogFilterFolder() + QLatin1Char('/') + name),
            QByteArray("one ERROR\ntwo\nthree ERROR\n"));
        filter->close();
        // Closing only queues the window's deletion. The queued deletions are run here, because
        // the copy has to be gone in the very next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Copies(), QStringList {});

        // No: the window works on the server's file and nothing is copied.
        dialogs->Automatic = false;
        opening = window->OpenLogFilterAsync(remote);
        ASSERT_TRUE(WaitUntil([&] { return opening.isFinished(); }));
        filter = WaitForWindow<LogFilterWindow>();
        ASSERT_NE(filter, nullptr);
        EXPECT_TRUE(filter->DataContext()->IsRemote());
        EXPECT_EQ(Copies(), QStringList {});
        // The next server's pass waits for a window of this same kind, so this one must not stay
        // open.
        filter->close();
    }
}

// A read that breaks off after some bytes, as a dropped connection does.
class BreakingStream final : public ReadStream
{
public:
    explicit BreakingStream(std::unique_ptr<ReadStream> inner)
        : m_inner(std::move(inner))
    {
    }
    qint64 Read(char* buffer, qint64 maxSize) override
    {
        // The first call delivers at most 1000 bytes and the second one throws. An empty source
        // gives 0 bytes and therefore never reaches the error.
        if (m_passed > 0)
            throw IoError(QStringLiteral("The connection was lost."));
        const qint64 got = m_inner->Read(buffer, std::min<qint64>(maxSize, 1000));
        m_passed += got;
        return got;
    }

private:
    std::unique_ptr<ReadStream> m_inner;
    qint64 m_passed = 0;
};

// Everything but reading behaves as for ordinary local files; only the stream handed out is
// wrapped.
class BreakingProvider final : public LocalFileSystemProvider
{
public:
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override
    {
        return std::make_unique<BreakingStream>(LocalFileSystemProvider::OpenRead(path, token));
    }
};

TEST_F(RemoteLogCopy, ADownloadThatBreaksOffLeavesNoPartialFileAndTellsTheUser)
{
    // The size is far above the 1000 bytes that get through, so a second read is needed and the
    // download breaks with data already received.
    Write(Left(QStringLiteral("big.log")), QByteArray(50000, 'x'));
    Start();
    auto breaking = std::make_shared<BreakingProvider>();
    QFuture<std::optional<QString>> copy
        = window->DownloadToTempAsync(breaking, VfsPath::FromLocal(Left(QStringLiteral("big.log"))));
    ASSERT_TRUE(WaitUntil([&] { return copy.isFinished(); }));
    // The failure arrives as an empty result instead of an exception, and the user sees the
    // stream's own message exactly once.
    EXPECT_FALSE(copy.result().has_value());
    EXPECT_EQ(dialogs->Errors, QStringList { QStringLiteral("The connection was lost.") });
    EXPECT_EQ(Copies(), QStringList {});
}

} // namespace

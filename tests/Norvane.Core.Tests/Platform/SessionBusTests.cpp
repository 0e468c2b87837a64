/*
 * Checks when the process tells the D-Bus library that there is no session bus, and that started
 * programs do not see that setting. The three blocks share one runtime folder and differ in what
 * can be found: an address in the environment, a socket in the runtime folder, or neither. Only
 * the last changes the variable, and there the environment of a real child process is read back.
 */
#include "Norvane.Core/Platform/DetachedProcess.h"
#include "Norvane.Core/Platform/SessionBus.h"

#include "ScopedEnvironment.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Norvane;

namespace {

// The prefix includes "=", so a variable whose name merely starts the same way does not match.
bool HasAddress(const std::vector<QByteArray>& environment)
{
    for (const QByteArray& entry : environment)
        if (entry.startsWith("DBUS_SESSION_BUS_ADDRESS="))
            return true;
    return false;
}

// A bus the library could reach is left to it; only where it would launch one is it told there
// is none, and the programs the user starts from here never inherit that.
TEST(SessionBus, OnlyAMissingBusIsRefusedAndChildrenNeverInheritTheRefusal)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    {
        // Nothing creates a socket at this path; an address that is set is kept as it stands.
        ScopedEnvironment env { { "DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/run/some/bus") },
            { "XDG_RUNTIME_DIR", runtime.path() } };
        Platform::KeepSessionBusFromLaunching();
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("unix:path=/run/some/bus"));
        EXPECT_TRUE(HasAddress(Platform::ChildEnvironment()));
    }
    {
        // The per-user socket that the library finds by itself.
        const QByteArray socketPath = QFile::encodeName(runtime.filePath(QStringLiteral("bus")));
        // bind() alone creates the socket file. There is no listen(), so the file's presence is
        // enough to leave the variable unset.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The structure is zeroed and one byte is held back, so the path stays terminated.
        std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ScopedEnvironment env { { "DBUS_SESSION_BUS_ADDRESS", std::nullopt }, { "XDG_RUNTIME_DIR", runtime.path() } };
        Platform::KeepSessionBusFromLaunching();
        EXPECT_FALSE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        ::close(fd);
        ::unlink(socketPath.constData());
    }
    {
        // The environment is the same as in the block before; only the socket file is gone.
        ScopedEnvironment env { { "DBUS_SESSION_BUS_ADDRESS", std::nullopt }, { "XDG_RUNTIME_DIR", runtime.path() } };
        Platform::KeepSessionBusFromLaunching();
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("disabled:"));
        EXPECT_FALSE(HasAddress(Platform::ChildEnvironment()));

        const QString seen = runtime.filePath(QStringLiteral("seen"));
        // The shell gets the target path as $0, writes to a ".part" name and renames it. Once the
        // final name exists, the output is complete and the loop below cannot read half of it.
        Platform::StartDetached(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("env > \"$0.part\" && mv \"$0.part\" \"$0\""), seen }, QString());
        QDeadlineTimer deadline(30000);
        while (!QFile::exists(seen) && !deadline.hasExpired())
            QThread::msleep(20);
        QFile file(seen);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray childEnvironment = file.readAll();
        // Shows that the child's environment was really recorded; an empty file would pass the
        // next check.
        EXPECT_TRUE(childEnvironment.contains("XDG_RUNTIME_DIR=")) << childEnvironment.constData();
        EXPECT_FALSE(childEnvironment.contains("DBUS_SESSION_BUS_ADDRESS")) << childEnvironment.constData();
    }
}

} // namespace

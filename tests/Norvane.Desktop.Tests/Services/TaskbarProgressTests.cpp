/*
 * Checks how a progress state and a fraction become launcher-entry properties, first as plain
 * values, then with no bus to talk to, then over a real D-Bus session. The object under test gets
 * its connection from a factory passed to its constructor, which lets a test count the attempts,
 * refuse a connection or supply a private one. The last test starts its own dbus-daemon and opens
 * two named connections to it, one listening and one sending, so that the signals cross a real bus
 * apart from the desktop's. The moc include at the end is needed because the listener declares
 * Q_OBJECT in a source file.
 */
#include "Norvane.Desktop/Services/TaskbarProgress.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>

using namespace Norvane;

namespace {

TEST(TaskbarProgress, StatesMapToLauncherEntryProperties)
{
    struct Case
    {
        TaskbarProgressState State;
        double Fraction;
        LauncherEntryProperties Expected;
    };
    // Fractions are clamped to 0..1, so 1.7 expects 1.0 and -0.3 expects 0.0. Indeterminate drops
    // its 0.4 to 0.0, while NoProgress keeps its 0.5 and only turns the first flag off.
    const Case cases[] = {
        { TaskbarProgressState::NoProgress, 0.5, { false, 0.5, false } },
        { TaskbarProgressState::Normal, 0.25, { true, 0.25, false } },
        { TaskbarProgressState::Normal, 1.7, { true, 1.0, false } },
        { TaskbarProgressState::Normal, -0.3, { true, 0.0, false } },
        { TaskbarProgressState::Error, 0.4, { true, 0.4, true } },
        { TaskbarProgressState::Paused, 0.4, { true, 0.4, false } },
        { TaskbarProgressState::Indeterminate, 0.4, { true, 0.0, false } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TaskbarProgress::MapState(c.State, c.Fraction), c.Expected) << int(c.State) << " " << c.Fraction;

    // The value is cut off, not rounded: 0.4567 gives 456 where rounding would give 457. Values
    // outside 0..1 are clamped first.
    EXPECT_EQ(TaskbarProgress::Thousandths(0.4567), 456u);
    EXPECT_EQ(TaskbarProgress::Thousandths(2.0), 1000u);
    EXPECT_EQ(TaskbarProgress::Thousandths(-1.0), 0u);
}

TEST(TaskbarProgress, WithoutASessionBusEveryCallDoesNothingAndConnectingIsTriedOnce)
{
    int attempts = 0;
    TaskbarProgress taskbar([&]() -> std::optional<QDBusConnection> {
        ++attempts;
        return std::nullopt;
    });
    taskbar.SetProgress(0, 0.5);
    EXPECT_EQ(attempts, 0) << "a zero window needs no bus";
    taskbar.SetProgress(42, 0.5);
    taskbar.SetState(42, TaskbarProgressState::Error);
    taskbar.Dispose();
    taskbar.SetProgress(42, 0.7);
    // Three calls with a window and one Dispose lead to a single attempt, so the failed answer has
    // to be remembered.
    EXPECT_EQ(attempts, 1);
}

// Records the launcher-entry signals seen on a bus.
class LauncherListener : public QObject
{
    Q_OBJECT
public:
    QList<QPair<QString, QVariantMap>> Updates;

public slots:
    void OnUpdate(const QString& uri, const QVariantMap& properties) { Updates.append({ uri, properties }); }
};

TEST(TaskbarProgress, AnnouncesProgressOnTheSessionBus)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess bus;
    bus.start(daemon, { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(bus.waitForReadyRead(30000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());

    {
        QDBusConnection listenerBus = QDBusConnection::connectToBus(address, QStringLiteral("norvane-test-listener"));
        ASSERT_TRUE(listenerBus.isConnected()) << listenerBus.lastError().message().toStdString();
        LauncherListener listener;
        // The empty service name matches a signal from any sender, so the listener need not know
        // the sender's bus name.
        ASSERT_TRUE(listenerBus.connect(QString(), QString::fromLatin1(TaskbarProgress::ObjectPath),
            QString::fromLatin1(TaskbarProgress::Interface), QStringLiteral("Update"), &listener,
            SLOT(OnUpdate(QString, QVariantMap))));

        TaskbarProgress taskbar([&]() -> std::optional<QDBusConnection> {
            return QDBusConnection::connectToBus(address, QStringLiteral("norvane-test-sender"));
        });
        taskbar.SetProgress(7, 0.4567);
        taskbar.SetState(7, TaskbarProgressState::Error);
        taskbar.SetState(7, TaskbarProgressState::NoProgress);

        const QDeadlineTimer patience(30000);
        // The signals reach the slot through the event loop, so it has to be run here until all
        // three have arrived.
        while (listener.Updates.size() < 3 && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(listener.Updates.size(), 3);
        EXPECT_EQ(listener.Updates[0].first, TaskbarProgress::ApplicationUri());
        EXPECT_DOUBLE_EQ(listener.Updates[0].second.value(QStringLiteral("progress")).toDouble(), 0.456);
        EXPECT_TRUE(listener.Updates[0].second.value(QStringLiteral("progress-visible")).toBool());
        EXPECT_FALSE(listener.Updates[0].second.value(QStringLiteral("urgent")).toBool());
        EXPECT_TRUE(listener.Updates[1].second.value(QStringLiteral("urgent")).toBool());
        EXPECT_FALSE(listener.Updates[2].second.value(QStringLiteral("progress-visible")).toBool());
        taskbar.Dispose();
    }
    // The block above has ended by now, so the local connection objects are gone before the names
    // are dropped.
    QDBusConnection::disconnectFromBus(QStringLiteral("norvane-test-listener"));
    QDBusConnection::disconnectFromBus(QStringLiteral("norvane-test-sender"));
    bus.kill();
    bus.waitForFinished();
}

} // namespace

#include "TaskbarProgressTests.moc"

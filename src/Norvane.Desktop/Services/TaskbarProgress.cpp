/*
 * Announces a progress state and a fraction to desktop launchers as a D-Bus signal. SetProgress
 * and SetState each require a nonzero window and a bus, store their part in the object, then let
 * Announce map the stored pair through MapState and send it. The bus is fetched at the first such
 * call, and one failed fetch turns later calls into no-ops.
 */
#include "Norvane.Desktop/Services/TaskbarProgress.h"

#include <QDBusMessage>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace Norvane {

QVariantMap LauncherEntryProperties::ToVariantMap() const
{
    return {
        { QStringLiteral("progress"), Progress },
        { QStringLiteral("progress-visible"), ProgressVisible },
        { QStringLiteral("urgent"), Urgent },
    };
}

TaskbarProgress::TaskbarProgress(BusFactory bus)
    : m_busFactory(std::move(bus))
{
    if (!m_busFactory) {
        m_busFactory = []() -> std::optional<QDBusConnection> {
            QDBusConnection session = QDBusConnection::sessionBus();
            if (!session.isConnected())
                return std::nullopt;
            return session;
        };
    }
}

quint64 TaskbarProgress::Thousandths(double fraction)
{
    // NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
    // becomes 0 first. The cast truncates: 0.4567 gives 456.
    if (std::isnan(fraction))
        fraction = 0;
    return static_cast<quint64>(std::clamp(fraction, 0.0, 1.0) * 1000.0);
}

LauncherEntryProperties TaskbarProgress::MapState(TaskbarProgressState state, double fraction)
{
    const int flags = static_cast<int>(state);
    LauncherEntryProperties properties;
    properties.ProgressVisible = flags != 0;
    // A launcher bar has no indeterminate form: it shows an empty bar until a fraction comes.
    properties.Progress = state == TaskbarProgressState::Indeterminate ? 0.0 : double(Thousandths(fraction)) / 1000.0;
    // Launchers have no error colour; the attention mark is how they ask to be looked at.
    properties.Urgent = (flags & static_cast<int>(TaskbarProgressState::Error)) != 0;
    return properties;
}

QString TaskbarProgress::ApplicationUri()
{
    QString id = QGuiApplication::desktopFileName();
    if (id.isEmpty())
        id = QStringLiteral("norvane");
    if (!id.endsWith(QLatin1String(".desktop")))
        id += QStringLiteral(".desktop");
    return QStringLiteral("application://") + id;
}

bool TaskbarProgress::EnsureBus()
{
    if (m_bus)
        return true;
    // Dispose leaves this flag alone, so the factory is not asked again after a failure.
    if (m_failed)
        return false;
    m_bus = m_busFactory();
    if (!m_bus || !m_bus->isConnected()) {
        m_bus.reset();
        m_failed = true;
        return false;
    }
    return true;
}

void TaskbarProgress::SetProgress(WId window, double fraction)
{
    if (window == 0 || !EnsureBus())
        return;
    // Progress puts the state back to Normal, which also ends an earlier Error or Paused.
    m_state = TaskbarProgressState::Normal;
    m_fraction = double(Thousandths(fraction)) / 1000.0;
    Announce();
}

void TaskbarProgress::SetState(WId window, TaskbarProgressState state)
{
    if (window == 0 || !EnsureBus())
        return;
    // The stored fraction is kept: SetProgress with 0.5 and then Error announces 0.5 with the
    // urgent mark.
    m_state = state;
    Announce();
}

void TaskbarProgress::Dispose()
{
    m_bus.reset();
}

void TaskbarProgress::Announce()
{
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(ObjectPath), QString::fromLatin1(Interface), QStringLiteral("Update"));
    signal << ApplicationUri() << MapState(m_state, m_fraction).ToVariantMap();
    // A launcher that is not listening is no error; nothing waits for an answer.
    m_bus->send(signal);
}

} // namespace Norvane

#pragma once

#include <QDBusConnection>
#include <QVariantMap>
#include <QtGui/qwindowdefs.h>

#include <functional>
#include <optional>

namespace Norvane {

// The progress states of a taskbar button; the values are the platform's flags.
enum class TaskbarProgressState : int {
    NoProgress = 0,
    Indeterminate = 1,
    Normal = 2,
    Error = 4,
    Paused = 8,
};

// What a desktop launcher shows for the program: the launcher-entry properties.
struct LauncherEntryProperties
{
    bool ProgressVisible = false;
    double Progress = 0;
    bool Urgent = false;

    bool operator==(const LauncherEntryProperties&) const = default;
    // The a{sv} dictionary of the launcher-entry signal.
    QVariantMap ToVariantMap() const;
};

// Mirrors the operation queue on the program's taskbar or dock entry. On this platform that
// is the desktop launcher-entry signal (com.canonical.Unity.LauncherEntry) on the session
// bus, which docks and task managers show as a progress bar and an attention mark. Without a
// session bus every call does nothing, for the life of the object.
class TaskbarProgress
{
public:
    // Gives the bus to announce on, or none when there is no session bus.
    using BusFactory = std::function<std::optional<QDBusConnection>()>;

    explicit TaskbarProgress(BusFactory bus = {});

    // Shows the fraction (clamped to 0..1, in thousandths) in the normal state.
    void SetProgress(WId window, double fraction);
    void SetState(WId window, TaskbarProgressState state);
    // Lets go of the bus; a later call connects again unless connecting failed before.
    void Dispose();

    // The launcher-entry properties for a state and a fraction (0..1).
    static LauncherEntryProperties MapState(TaskbarProgressState state, double fraction);
    // The thousandths that SetProgress shows for a fraction.
    static quint64 Thousandths(double fraction);

    // The application URI the launcher entry is announced for ("application://<id>.desktop").
    static QString ApplicationUri();
    static constexpr const char* ObjectPath = "/org/norvane/Varnock/LauncherEntry";
    static constexpr const char* Interface = "com.canonical.Unity.LauncherEntry";

private:
    bool EnsureBus();
    void Announce();

    BusFactory m_busFactory;
    std::optional<QDBusConnection> m_bus;
    bool m_failed = false;
    TaskbarProgressState m_state = TaskbarProgressState::NoProgress;
    double m_fraction = 0;
};

} // namespace Norvane

#pragma once

#include <QByteArray>
#include <QString>

namespace Norvane {

// The opt-in timing log of the windowed start-up. It is on for the whole process when the
// variable NORVANE_STARTUP_TRACE is exactly "1", read once at first use; then Begin writes
// "norvane-startup.log" anew in the user's private runtime folder (0600, never through a
// link) and every Mark appends one line: the milliseconds since first use, right-aligned in
// six characters, "ms" and the label. A file that cannot be written costs that line only.
class StartupTrace
{
public:
    static void Begin();
    static void Mark(const QString& label);

    static bool Enabled();
    // Where the log is written; empty while the trace is off or has no private folder.
    static QString FilePath();

    // One line, CR LF ended: "   123 ms  label".
    static QByteArray FormatLine(qint64 milliseconds, const QString& label);

    // Reads the variable again and restarts the stopwatch, as at first use; for tests that
    // start the window more than once in one process.
    static void Reinitialize();
};

} // namespace Norvane

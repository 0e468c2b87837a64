#include "Norvane.Desktop/Shell/StartupTrace.h"

#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/PrivateRuntimeDir.h"

#include <QElapsedTimer>
#include <QTime>

#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace {

struct TraceState
{
    QElapsedTimer Stopwatch;
    bool Enabled = false;
    std::mutex Lock;
    QString Path;

    TraceState() { Initialize(); }

    void Initialize()
    {
        Stopwatch.start();
        Enabled = qgetenv("NORVANE_STARTUP_TRACE") == "1";
        Path.clear();
        if (!Enabled)
            return;
        // Never a fixed name in the shared temp folder, where another user could plant a
        // link that the truncating open would follow.
        try {
            Path = Platform::PrivateRuntimeDir(QStringLiteral("trace")) + QStringLiteral("/norvane-startup.log");
        } catch (const std::exception& e) {
            qWarning("The start-up trace has no private folder: %s", e.what());
        }
    }
};

TraceState& State()
{
    static TraceState state;
    return state;
}

// Writes the bytes through a descriptor that refuses links; I/O errors lose the line only.
void WriteTo(const QString& path, const QByteArray& bytes, int flags)
{
    if (path.isEmpty())
        return;
    const int fd
        = ::open(Platform::EncodePath(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0600);
    if (fd < 0)
        return;
    // A file left by an older run with wider rights is narrowed again.
    ::fchmod(fd, 0600);
    try {
        Platform::WriteAll(fd, bytes, path);
    } catch (const std::exception&) {
        // The trace never stops the program.
    }
    ::close(fd);
}

} // namespace

void StartupTrace::Begin()
{
    TraceState& state = State();
    if (!state.Enabled)
        return;
    const QByteArray first = QByteArrayLiteral("     0 ms  process start (")
        + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toUtf8() + QByteArrayLiteral(")\r\n");
    WriteTo(state.Path, first, O_TRUNC);
}

void StartupTrace::Mark(const QString& label)
{
    TraceState& state = State();
    if (!state.Enabled)
        return;
    std::lock_guard lock(state.Lock);
    WriteTo(state.Path, FormatLine(state.Stopwatch.elapsed(), label), O_APPEND);
}

bool StartupTrace::Enabled()
{
    return State().Enabled;
}

QString StartupTrace::FilePath()
{
    return State().Path;
}

QByteArray StartupTrace::FormatLine(qint64 milliseconds, const QString& label)
{
    return QByteArray::number(milliseconds).rightJustified(6, ' ') + QByteArrayLiteral(" ms  ") + label.toUtf8()
        + QByteArrayLiteral("\r\n");
}

void StartupTrace::Reinitialize()
{
    TraceState& state = State();
    std::lock_guard lock(state.Lock);
    state.Initialize();
}

} // namespace Norvane

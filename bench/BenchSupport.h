#pragma once

// What every bench command shares: its command line, ending on a failure, running the
// tool it is measured against, and reading a timer (the median of repeated runs).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace Norvane::Bench {

// A bench that cannot measure what it promises stops rather than print a figure.
[[noreturn]] inline void Fail(const QString& what)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()), qUtf8Printable(what));
    std::exit(1);
}

// Fills a folder with `count` empty-but-sized files named and sized as a user's folder has
// them, in no order a listing could profit from; returns their names.
inline QStringList MakeUserFolder(const QString& folder, int count)
{
    static const char* const extensions[] = { "txt", "cpp", "png", "zip", "mp3", "pdf", "" };
    QDir().mkpath(folder);
    QStringList names;
    names.reserve(count);
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < count; ++i) {
        const char* ext = extensions[i % 7];
        QString name = QStringLiteral("%1_File-%2").arg(random->bounded(1000000), 6, 10, QLatin1Char('0')).arg(i);
        if (*ext)
            name += QLatin1Char('.') + QLatin1String(ext);
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, random->bounded(100000)) != 0)
            Fail(QStringLiteral("cannot create ") + name);
        ::close(fd);
        names.append(std::move(name));
    }
    return names;
}

// Usage: <bench> [PARENT_FOLDER] [REPETITIONS]; the work folder goes inside PARENT_FOLDER
// (default: the temp folder).
struct Arguments
{
    QString Parent;
    int Repetitions;
};

inline Arguments ParseArguments(int defaultRepetitions)
{
    const QStringList args = QCoreApplication::arguments();
    return { args.size() > 1 ? args[1] : QDir::tempPath(),
        args.size() > 2 ? std::max(1, args[2].toInt()) : defaultRepetitions };
}

// Fails unless the bench's temporary work folder could be made.
inline void RequireFolder(const QTemporaryDir& folder, const QString& parent)
{
    if (!folder.isValid())
        Fail(QStringLiteral("cannot create a folder in ") + parent);
}

// Runs a program to its end; a start failure, crash or non-zero exit ends the bench.
inline void RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        Fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
}

inline double ElapsedMs(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median wall-clock time of `repetitions` runs of `fn`, in milliseconds.
template <typename Fn> double MedianMs(int repetitions, Fn fn)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        times.push_back(ElapsedMs(timer));
    }
    return Median(times);
}

// A field of a process's /proc status file in KiB ("VmRSS:", "VmHWM:"); -1 when it cannot be
// read.
inline qint64 StatusKb(const char* field, const QString& statusFile = QStringLiteral("/proc/self/status"))
{
    QFile status(statusFile);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The high-water mark of resident memory of a process; -1 when it cannot be read.
inline qint64 PeakRssKb(const QString& statusFile = QStringLiteral("/proc/self/status"))
{
    return StatusKb("VmHWM:", statusFile);
}

// A 10 ms timer on the UI thread from its construction on: the longest time between two of
// its ticks is how long the UI stood still.
class UiHeartbeat
{
public:
    explicit UiHeartbeat(const QElapsedTimer& clock)
        : m_clock(clock)
        , m_last(clock.elapsed())
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(10);
    }
    void Stop() { m_timer.stop(); }
    qint64 LongestGapMs() const { return m_longest; }

private:
    const QElapsedTimer& m_clock;
    qint64 m_last;
    qint64 m_longest = 0;
    QTimer m_timer;
};

} // namespace Norvane::Bench

#pragma once

// What every bench command shares: its command line, ending on a failure, running the
// tool it is measured against, and reading a timer (the median of repeated runs).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Norvane::Bench {

// A bench that cannot measure what it promises stops rather than print a figure.
[[noreturn]] inline void Fail(const QString& what)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()), qUtf8Printable(what));
    std::exit(1);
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

} // namespace Norvane::Bench

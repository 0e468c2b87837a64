// Times the local log filter source against grep on a generated 1 GB, 10M-line log.
// Usage: LogFilterBench [PARENT_FOLDER] [REPETITIONS]

#include "BenchSupport.h"

#include "Norvane.Core/Content/DetectedEncoding.h"
#include "Norvane.Core/LogFilter/LocalIndexedSource.h"

#include <QFile>
#include <QProcessEnvironment>

#include <sys/resource.h>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr int LineCount = 10'000'000;

// About 100 bytes a line; ERROR on 1 line in 97, "Timeout" in mixed case on 1 in 89.
void Generate(const QString& path)
{
    // The QFile closes when the function returns, which flushes the log before main measures its
    // size and reads it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot write ") + path);
    QByteArray chunk;
    quint32 state = 12345;
    const char* levels[] = { "INFO ", "DEBUG", "WARN " };
    const char* timeouts[] = { "Timeout", "TIMEOUT", "timeout" };
    for (int i = 0; i < LineCount; ++i) {
        // The unsigned product wraps at 32 bits by definition, and the fixed start value gives the
        // same log on every run, so results can be compared between runs.
        state = state * 1664525u + 1013904223u;
        const char* level = i % 97 == 0 ? "ERROR" : levels[state % 3];
        char line[160];
        // Seconds advance every 1,000 lines and minutes every 60,000, so the clock starts again at
        // 02:00:00 after 3,600,000 lines. The milliseconds come from the generator, so times are
        // not in order within a second.
        const int n = std::snprintf(line, sizeof line,
            "2026-12-17T02:%02d:%02d.%03uZ [%s] worker-%02u request id=%u took %ums path=/api/v1/items/%u%s\n",
            (i / 60000) % 60, (i / 1000) % 60, state % 1000, level, (state >> 8) % 32, state % 10000000,
            (state >> 4) % 1000, (state >> 12) % 100000, i % 89 == 0 ? (state % 2 ? " " : " x") : "");
        chunk.append(line, n);
        if (i % 89 == 0) {
            // Takes off the newline just written so that the timeout word lands on the same line,
            // then ends the line again. Without this the line count would grow past LineCount.
            chunk.chop(1);
            chunk.append(" ").append(timeouts[state % 3]).append(" retry\n");
        }
        if (chunk.size() > (8 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
}

// Reads the whole file once and drops the data, so that the timed runs find it in the page cache.
// Otherwise our side, which runs first, could pay for disk reads that grep is then spared.
void Warm(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (file.read(buffer.data(), buffer.size()) > 0) { }
}

// One search written twice, as options for our filter and as arguments for grep. The two must be
// changed together, or the times compare different work.
struct Case
{
    const char* label;
    LineMatchOptions options;
    QStringList grepArgs;
    const char* locale;
};

// Runs grep with its output through a pipe (grep stops at the first match when writing to
// /dev/null) and returns the number of output lines.
qint64 RunGrep(const Case& c, const QString& path)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(c.locale));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("grep"), c.grepArgs + QStringList { path });
    qint64 lines = 0;
    // grep may exit with output still buffered, so the loop goes on until the process has ended
    // and the buffer is empty.
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        if (!process.waitForReadyRead(-1) && process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            break;
        const QByteArray data = process.readAllStandardOutput();
        // Counting newlines stays right when a read ends in the middle of a line.
        lines += data.count('\n');
    }
    process.waitForFinished(-1);
    return lines;
}

// Builds a new source on each call, so its set-up and tear-down fall inside the measured time and
// nothing held in the object carries over to the next run.
qint64 RunOurs(const Case& c, const QString& path)
{
    LocalIndexedSource source(path, DetectedEncoding { TextEncoding::Utf8(), QStringLiteral("UTF-8"), false });
    qint64 lines = 0;
    source.Filter(c.options, 0, {},
        [&](const QList<MatchedLine>& block) {
            lines += block.size();
            return true;
        },
        {});
    return lines;
}

long PeakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. RUSAGE_SELF leaves out the grep children.
    return usage.ru_maxrss / 1024;
}

LineMatchOptions Options(const char* pattern, bool regex, bool matchCase)
{
    LineMatchOptions o;
    o.Patterns = { QString::fromUtf8(pattern) };
    o.IsRegex = regex;
    o.MatchCase = matchCase;
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Arguments args = ParseArguments(3);
    QTemporaryDir folder(args.Parent + QStringLiteral("/logfilter-bench-XXXXXX"));
    RequireFolder(folder, args.Parent);
    const QString path = folder.filePath(QStringLiteral("app.log"));
    Generate(path);
    const double sizeMb = double(QFile(path).size()) / (1024.0 * 1024.0);
    std::printf("log: %.0f MB, %d lines; best of %d\n", sizeMb, LineCount, args.Repetitions);
    Warm(path);

    const Case cases[] = {
        { "literal, case-sensitive", Options("ERROR", false, true), { "-n", "-F", "-e", "ERROR" }, "C" },
        { "literal, ignoring case", Options("timeout", false, false), { "-n", "-i", "-F", "-e", "timeout" },
            "C.UTF-8" },
        { "ERE", Options("id=12[0-9]+ took", true, true), { "-n", "-E", "-e", "id=12[0-9]+ took" }, "C" },
        { "PCRE", Options("worker-\\d+ .*took 9\\d\\dms", true, true),
            { "-n", "-P", "-e", "worker-\\d+ .*took 9\\d\\dms" }, "C" },
    };
    std::printf(
        "%-26s %10s %10s %8s %10s %10s %8s\n", "case", "ours ms", "grep ms", "ratio", "ours MB/s", "lines", "grep");
    for (const Case& c : cases) {
        // Starts above any real time, so the first run always replaces it.
        double ours = 1e300, grep = 1e300;
        qint64 ourLines = 0, grepLines = 0;
        for (int r = 0; r < args.Repetitions; ++r) {
            QElapsedTimer t;
            t.start();
            ourLines = RunOurs(c, path);
            ours = std::min(ours, ElapsedMs(t));
            t.restart();
            grepLines = RunGrep(c, path);
            grep = std::min(grep, ElapsedMs(t));
        }
        // With ours at 500 ms and grep at 400 ms the ratio is 0.80x. The two line counts, from the
        // last repetition, stand side by side so that a mismatch shows.
        std::printf("%-26s %10.0f %10.0f %7.2fx %10.0f %10lld %8lld\n", c.label, ours, grep, grep / ours,
            sizeMb / (ours / 1000.0), static_cast<long long>(ourLines), static_cast<long long>(grepLines));
    }
    std::printf("peak RSS: %ld MB (ratio = grep time / our time; >= 0.8 is the target)\n", PeakRssMb());
    return 0;
}

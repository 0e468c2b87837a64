// Times the log filter window as a user runs it: a 2,000,000-line log where every fifth line
// matches, two context lines, so the 200,000-match cap shows 1,000,000 lines. Measures the
// time from Run to the last row shown in the list, the longest stall of the UI thread (a
// 10 ms heartbeat) and the memory, next to `grep -n -m 200000 -C 2` read through a pipe.
//
// Usage: LogFilterWindowBench [PARENT_FOLDER] [REPETITIONS]

#include "BenchSupport.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/LogFilterViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/LogFilter/LogFilterService.h"
#include "Norvane.Desktop/Services/DesktopUiDispatcher.h"
#include "Norvane.Desktop/Views/ThrottledRowsAdapter.h"
#include "Norvane.Desktop/Views/Tools/LogFilterWindow.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr int Lines = 2'000'000;
constexpr int ShownLines = 1'000'000;

void WriteLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot write ") + path);
    QByteArray chunk;
    for (int line = 1; line <= Lines; ++line) {
        // Short lines: a million of them stay under the model's byte cap for shown lines.
        chunk += "02:44:15 ";
        chunk += line % 5 == 0 ? "ERROR w" : "INFO  w";
        chunk += QByteArray::number(line % 8);
        chunk += " req ";
        chunk += QByteArray::number(line);
        chunk += " 12ms\n";
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
}

struct WindowRun
{
    double Ms = 0;
    qint64 StallMs = 0;
};

WindowRun RunWindow(const QString& path)
{
    auto* model = new LogFilterViewModel(std::make_shared<LogFilterService>(),
        std::make_shared<LocalFileSystemProvider>(), VfsPath::FromLocal(path), std::make_shared<DesktopUiDispatcher>());
    model->SetPattern(QStringLiteral("ERROR"));
    model->SetContextLines(2);
    auto* window = new LogFilterWindow(model, nullptr);
    window->show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    UiHeartbeat heartbeat(clock);
    model->FilterCommand()->Execute();
    while (model->IsScanning() || window->ResultsList()->model()->rowCount() < model->Results().Count()
        || model->Results().Count() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 runStall = heartbeat.LongestGapMs();
    // The last row laid out and painted.
    window->ResultsList()->scrollToBottom();
    window->ResultsList()->viewport()->repaint();
    const double ms = ElapsedMs(clock);
    heartbeat.Stop();
    // The cap ends the run at its last match, before that match's trailing context.
    if (model->Results().Count() < ShownLines - 2)
        Fail(QStringLiteral("expected %1 shown lines, got %2").arg(ShownLines).arg(model->Results().Count()));
    std::printf("  run %.1f ms, stall during the run %lld ms, with the final scroll %lld ms\n", ms,
        static_cast<long long>(runStall), static_cast<long long>(heartbeat.LongestGapMs()));
    delete window;
    return { ms, heartbeat.LongestGapMs() };
}

double RunGrep(const QString& path)
{
    QProcess grep;
    QElapsedTimer clock;
    clock.start();
    grep.start(QStringLiteral("grep"),
        { QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("200000"), QStringLiteral("-C"),
            QStringLiteral("2"), QStringLiteral("ERROR"), path });
    qint64 lines = 0;
    while (grep.state() != QProcess::NotRunning || grep.bytesAvailable() > 0) {
        grep.waitForReadyRead(100);
        lines += grep.readAll().count('\n');
    }
    const double ms = ElapsedMs(clock);
    if (lines < ShownLines)
        Fail(QStringLiteral("grep printed %1 lines").arg(lines));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto [parent, repetitions] = ParseArguments(5);
    QTemporaryDir dir(parent + QStringLiteral("/logfilter-window-bench-XXXXXX"));
    RequireFolder(dir, parent);
    const QString log = dir.filePath(QStringLiteral("app.log"));
    std::printf("writing a %d-line log in %s ...\n", Lines, qPrintable(dir.path()));
    std::fflush(stdout);
    WriteLog(log);

    RunGrep(log); // warm the page cache
    const qint64 baseline = PeakRssKb();
    std::vector<double> window;
    std::vector<double> grep;
    qint64 stall = 0;
    for (int i = 0; i < repetitions; ++i) {
        const WindowRun run = RunWindow(log);
        window.push_back(run.Ms);
        stall = std::max(stall, run.StallMs);
        grep.push_back(RunGrep(log));
    }
    const double windowMs = Median(window);
    const double grepMs = Median(grep);
    std::printf("median of %d runs, warm cache, %d shown lines\n", repetitions, ShownLines);
    std::printf("window: Run to last row shown %.1f ms; grep -n -m 200000 -C 2 through a pipe %.1f ms; "
                "ratio %.2f (target <= 3)\n",
        windowMs, grepMs, windowMs / grepMs);
    std::printf("longest UI-thread stall %lld ms (target <= 50)\n", static_cast<long long>(stall));
    std::printf("peak memory growth %.1f MiB\n", (PeakRssKb() - baseline) / 1024.0);
    return 0;
}

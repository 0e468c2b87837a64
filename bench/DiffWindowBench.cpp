// Times the comparison window as a user opens it: two generated 100,000-line files with a
// few hundred changes. Measures LoadAsync to the first painted rows next to GNU `diff` on
// the same files, the slowest repaint while paging through every row, and the memory.
//
// Usage: DiffWindowBench [PARENT_FOLDER] [REPETITIONS]

#include "BenchSupport.h"
#include "Norvane.App/ViewModels/DiffViewModel.h"
#include "Norvane.Core/Compare/FileDiffService.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Desktop/Services/DesktopUiDispatcher.h"
#include "Norvane.Desktop/Views/Tools/DiffWindow.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr int Lines = 100'000;

void WriteFiles(const QString& left, const QString& right)
{
    QFile a(left);
    QFile b(right);
    if (!a.open(QIODevice::WriteOnly) || !b.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot write the files"));
    QByteArray one;
    QByteArray two;
    for (int line = 1; line <= Lines; ++line) {
        const QByteArray text
            = "record " + QByteArray::number(line) + " value " + QByteArray::number(line * 7 % 1000) + " status ok\n";
        one += text;
        // About three hundred changes: changed, removed and added lines.
        if (line % 997 == 0)
            two += "record " + QByteArray::number(line) + " value changed\n";
        else if (line % 1499 != 0)
            two += text;
        if (line % 1801 == 0)
            two += "inserted after " + QByteArray::number(line) + "\n";
    }
    a.write(one);
    b.write(two);
}

struct WindowRun
{
    double LoadMs = 0;
    double SlowestPageMs = 0;
};

WindowRun RunWindow(const QString& left, const QString& right)
{
    auto provider = std::make_shared<LocalFileSystemProvider>();
    auto model = std::make_shared<DiffViewModel>(std::make_shared<FileDiffService>(), provider,
        VfsPath::FromLocal(left), provider, VfsPath::FromLocal(right), std::make_shared<DesktopUiDispatcher>());
    auto* window = new DiffWindow(model, nullptr);
    window->show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    model->LoadAsync();
    while (model->IsLoading() || model->Rows()->Count() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window->RowsList()->viewport()->repaint();
    WindowRun run;
    run.LoadMs = ElapsedMs(clock);
    QScrollBar* bar = window->RowsList()->verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep())) {
        QElapsedTimer page;
        page.start();
        bar->setValue(value);
        window->RowsList()->viewport()->repaint();
        run.SlowestPageMs = std::max(run.SlowestPageMs, ElapsedMs(page));
    }
    std::printf("  load to first rows %.1f ms, slowest page %.2f ms over %d rows\n", run.LoadMs, run.SlowestPageMs,
        model->Rows()->Count());
    window->close();
    delete window;
    QCoreApplication::processEvents();
    return run;
}

double RunDiff(const QString& left, const QString& right)
{
    QElapsedTimer clock;
    clock.start();
    QProcess diff;
    diff.start(QStringLiteral("diff"), { left, right });
    diff.waitForFinished(-1);
    diff.readAll();
    return ElapsedMs(clock);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto [parent, repetitions] = ParseArguments(5);
    QTemporaryDir dir(parent + QStringLiteral("/diff-window-bench-XXXXXX"));
    RequireFolder(dir, parent);
    const QString left = dir.filePath(QStringLiteral("left.txt"));
    const QString right = dir.filePath(QStringLiteral("right.txt"));
    WriteFiles(left, right);
    RunDiff(left, right); // warm the page cache
    std::vector<double> loads;
    std::vector<double> diffs;
    double slowestPage = 0;
    for (int i = 0; i < repetitions; ++i) {
        const WindowRun run = RunWindow(left, right);
        loads.push_back(run.LoadMs);
        slowestPage = std::max(slowestPage, run.SlowestPageMs);
        diffs.push_back(RunDiff(left, right));
    }
    const double load = Median(loads);
    const double diff = Median(diffs);
    std::printf("median of %d runs, %d lines a side\n", repetitions, Lines);
    std::printf("window load to first rows: %.1f ms; diff: %.1f ms; ratio %.2f (target <= 3)\n", load, diff,
        diff > 0 ? load / diff : 0.0);
    std::printf("slowest page repaint: %.2f ms (target < 16)\n", slowestPage);
    std::printf("peak RSS: %lld KiB\n", static_cast<long long>(PeakRssKb()));
    return 0;
}

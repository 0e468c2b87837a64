// Part one times the viewer's load of a 4 GiB and a 4 MiB text file with the viewer cap (8 MiB) and
// the quick-view cap (256 KiB), next to `head -c 8388608` and `tail -n 1000` on the same
// files, warm cache, and prints the times, their ratios and the peak memory of the loads.
//
// Part two opens the viewer window as F3 does on a 20 MiB and a 2 GiB log: load to first
// paint and the resident memory it adds, next to `less` showing its first screen on a pty
// (through `script`); then the slowest repaint while paging a one-line and a wrapped text of
// two million characters.
//
// Usage: ViewerBench [PARENT_FOLDER] [REPETITIONS]
// The files are made inside PARENT_FOLDER (default: the temp folder; it needs 4 GiB free)
// and removed after.

#include "BenchSupport.h"
#include "Norvane.App/ViewModels/ViewerViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Desktop/Views/TextContent.h"
#include "Norvane.Desktop/Views/Tools/ViewerWindow.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr qint64 MiB = 1'048'576;

// Log-like lines, one MiB of them, written again and again.
QByteArray LogBlock()
{
    QByteArray block;
    block.reserve(MiB + 200);
    for (int line = 0; block.size() < MiB; ++line) {
        block += "2026-12-17 02:44:15.";
        block += QByteArray::number(100 + line % 900);
        block += " INFO  worker-";
        block += QByteArray::number(line % 8);
        block += " request ";
        block += QByteArray::number(line);
        block += " served in 12 ms, 4096 bytes, status 200 \xE2\x9C\x93\n";
    }
    block.truncate(MiB);
    // End on a whole line, so the block can repeat.
    block[MiB - 1] = '\n';
    return block;
}

void WriteTextFile(const QString& path, qint64 mebibytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot write ") + path);
    const QByteArray block = LogBlock();
    for (qint64 i = 0; i < mebibytes; ++i) {
        if (file.write(block) != block.size())
            Fail(QStringLiteral("cannot write ") + path);
    }
}

long PeakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double TimeLoad(const std::shared_ptr<IFileSystemProvider>& provider, const QString& path, int cap)
{
    ViewerViewModel model;
    QElapsedTimer timer;
    timer.start();
    QFuture<void> load = model.LoadAsync(provider, VfsPath::FromLocal(path), cap);
    while (!load.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double ms = ElapsedMs(timer);
    load.waitForFinished(); // rethrows a failure, which ends the bench
    if (model.StatusText().isEmpty() || model.Content().isEmpty())
        Fail(QStringLiteral("the load showed nothing"));
    return ms;
}

double TimeTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        Fail(program + QStringLiteral(" failed"));
    return ElapsedMs(timer);
}

template <typename Fn> double MedianOf(int repetitions, Fn run)
{
    run(); // warm the page cache and the pool's threads
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i)
        times.push_back(run());
    return Median(times);
}

qint64 RssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Notes the first paint of a widget.
class PaintWatch : public QObject
{
public:
    bool Painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            Painted = true;
        return false;
    }
};

struct WindowOpen
{
    double Ms = 0;
    qint64 AddedKb = 0;
};

WindowOpen OpenWindow(const std::shared_ptr<IFileSystemProvider>& provider, const QString& path)
{
    const qint64 before = RssKb();
    QElapsedTimer timer;
    timer.start();
    auto* model = new ViewerViewModel;
    QFuture<void> load = model->LoadAsync(provider, VfsPath::FromLocal(path), ViewerViewModel::ViewerCap);
    while (!load.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    load.waitForFinished();
    auto* window = new ViewerWindow(model, nullptr);
    PaintWatch watch;
    window->findChild<TextContent*>()->viewport()->installEventFilter(&watch);
    window->show();
    while (!watch.Painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    WindowOpen result { ElapsedMs(timer), RssKb() - before };
    delete window;
    return result;
}

double TimeLess(const QString& path)
{
    // less on a terminal of its own: it shows the first screen, then +q quits.
    return TimeTool(QStringLiteral("script"),
        { QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"), QStringLiteral("less -X +q '%1'").arg(path),
            QStringLiteral("/dev/null") });
}

// The slowest single repaint over 300 pages.
double SlowestRepaint(TextContent& view, bool wrap)
{
    view.SetWrap(wrap);
    QScrollBar* bar = wrap ? view.verticalScrollBar() : view.horizontalScrollBar();
    bar->setValue(0);
    double slowest = 0;
    for (int page = 0; page < 300 && bar->value() < bar->maximum(); ++page) {
        bar->setValue(bar->value() + bar->pageStep());
        QElapsedTimer timer;
        timer.start();
        view.viewport()->repaint();
        slowest = std::max(slowest, ElapsedMs(timer));
        if (view.LastPaintedCharacters() == 0)
            Fail(QStringLiteral("a page painted nothing"));
    }
    return slowest;
}

void WindowPart(const QTemporaryDir& dir, int repetitions)
{
    const QString medium = dir.filePath(QStringLiteral("window-20mib.log"));
    const QString huge = dir.filePath(QStringLiteral("window-2gib.log"));
    WriteTextFile(medium, 20);
    WriteTextFile(huge, 2'048);
    const auto provider = std::make_shared<LocalFileSystemProvider>();
    OpenWindow(provider, medium); // fonts, plug-ins and the pool's threads
    const struct
    {
        const char* Name;
        QString Path;
    } files[] = { { "20 MiB", medium }, { "2 GiB", huge } };
    std::printf("viewer window, median of %d opens, warm cache\n", repetitions);
    for (const auto& file : files) {
        std::vector<double> times;
        qint64 added = 0;
        for (int i = 0; i < repetitions; ++i) {
            const WindowOpen open = OpenWindow(provider, file.Path);
            times.push_back(open.Ms);
            added = std::max(added, open.AddedKb);
        }
        const double window = Median(times);
        const double less = MedianOf(repetitions, [&] { return TimeLess(file.Path); });
        std::printf("%-6s  load to first paint %.1f ms, less %.1f ms, ratio %.2f (target <= 3 and <= 100 ms); "
                    "RSS added %.1f MiB (target <= 40)\n",
            file.Name, window, less, window / less, added / 1024.0);
    }
    TextContent view;
    view.resize(900, 600);
    view.SetText(QString(2'000'000, QLatin1Char('x')));
    PaintWatch watch;
    view.viewport()->installEventFilter(&watch);
    view.show();
    while (!watch.Painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double oneLine = SlowestRepaint(view, false);
    const double wrapped = SlowestRepaint(view, true);
    std::printf("slowest repaint paging a 2,000,000-character line: %.2f ms unwrapped, %.2f ms wrapped "
                "(target < 16 ms)\n",
        oneLine, wrapped);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto [parent, repetitions] = ParseArguments(31);
    QTemporaryDir dir(parent + QStringLiteral("/viewer-bench-XXXXXX"));
    RequireFolder(dir, parent);
    const QString small = dir.filePath(QStringLiteral("small.log"));
    const QString large = dir.filePath(QStringLiteral("large.log"));
    std::printf("writing a 4 MiB and a 4 GiB text file in %s ...\n", qPrintable(dir.path()));
    std::fflush(stdout);
    WriteTextFile(small, 4);
    WriteTextFile(large, 4'096);

    const auto provider = std::make_shared<LocalFileSystemProvider>();
    // One small load first, so the baseline already holds the pool's threads and the code
    // pages that every load touches; the growth after it is what the loads themselves cost.
    TimeLoad(provider, small, 4'096);
    const long baseline = PeakKiB();
    struct Row
    {
        const char* Name;
        QString Path;
    };
    const Row files[] = { { "4 MiB", small }, { "4 GiB", large } };
    double quick[2];
    double viewer[2];
    // Quick view first: the peak only grows, so each cap's peak is read after its own loads.
    for (int i = 0; i < 2; ++i)
        quick[i]
            = MedianOf(repetitions, [&] { return TimeLoad(provider, files[i].Path, ViewerViewModel::QuickViewCap); });
    const long quickPeak = PeakKiB() - baseline;
    for (int i = 0; i < 2; ++i)
        viewer[i]
            = MedianOf(repetitions, [&] { return TimeLoad(provider, files[i].Path, ViewerViewModel::ViewerCap); });
    const long viewerPeak = PeakKiB() - baseline;
    double head[2];
    double tail[2];
    for (int i = 0; i < 2; ++i) {
        head[i] = MedianOf(repetitions, [&] {
            return TimeTool(QStringLiteral("head"), { QStringLiteral("-c"), QStringLiteral("8388608"), files[i].Path });
        });
        tail[i] = MedianOf(repetitions, [&] {
            return TimeTool(QStringLiteral("tail"), { QStringLiteral("-n"), QStringLiteral("1000"), files[i].Path });
        });
    }

    std::printf("median of %d runs each, warm cache\n", repetitions);
    std::printf(
        "%-6s  %14s  %14s  %14s  %14s\n", "file", "viewer 8 MiB", "quick 256 KiB", "head -c 8 MiB", "tail -n 1000");
    for (int i = 0; i < 2; ++i)
        std::printf(
            "%-6s  %11.2f ms  %11.2f ms  %11.2f ms  %11.2f ms\n", files[i].Name, viewer[i], quick[i], head[i], tail[i]);
    std::printf("4 GiB / 4 MiB load time: viewer %.2f, quick view %.2f (target <= 1.10)\n", viewer[1] / viewer[0],
        quick[1] / quick[0]);
    for (int i = 0; i < 2; ++i) {
        std::printf("%s: viewer speed vs head -c %.2fx (target >= 0.5x), quick view vs tail -n 1000 %.2fx "
                    "(target >= 1x)\n",
            files[i].Name, head[i] / viewer[i], tail[i] / quick[i]);
    }
    std::printf("peak memory growth: quick view %.1f MiB (cap 0.25 MiB, target < 1 MiB), viewer %.1f MiB "
                "(cap 8 MiB, target < 32 MiB)\n",
        quickPeak / 1024.0, viewerPeak / 1024.0);
    QFile::remove(large);
    WindowPart(dir, std::min(repetitions, 7));
    return 0;
}

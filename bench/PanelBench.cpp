// Times a file panel on a folder of 100,000 files: navigation until the rows are published
// (and the longest stretch the UI thread spends in one event), against `ls -l`; re-sorting
// by name, size and time against `sort -f`; one filter keystroke against `grep -ci`; with a
// plain std::sort of the names as the baseline. Prints medians, ratios and the peak RSS.
//
// Usage: PanelBench [PARENT_FOLDER] [REPETITIONS] [FILES]

#include "BenchSupport.h"

#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"

#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTimer>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

class NoVolumes : public IVolumeService
{
public:
    QList<VolumeEntry> GetVolumes() override { return {}; }
};

double TimeTool(const QString& program, const QStringList& arguments, int repetitions)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(program, arguments);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
            Fail(program + QStringLiteral(" failed"));
        times.push_back(ElapsedMs(timer));
    }
    return Median(times);
}

// Runs the event loop until the future ends; returns the longest gap between the ticks of
// a 1 ms timer, that is the longest stretch the UI thread could not answer (the loop sleeps
// between events: a busy loop would steal a core from the workers).
double SpinAndMeasure(const QFuture<void>& future)
{
    double longest = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, ElapsedMs(sinceTick));
        sinceTick.restart();
    });
    ticker.start(1);
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    return std::max(longest, ElapsedMs(sinceTick));
}

// CPU time of this thread (user and system): on a loaded machine it moves far less than
// the wall clock, so it tells a change in the work apart from a busier neighbour.
double ThreadCpuMs()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

template <typename Fn> double CpuMedian(int repetitions, Fn fn)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const double start = ThreadCpuMs();
        fn();
        times.push_back(ThreadCpuMs() - start);
    }
    return Median(times);
}

// Bytes held through malloc: small blocks and the large ones it maps on their own (which
// of the two a big array becomes depends on what was freed before).
double HeapInUseBytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Arguments args = ParseArguments(5);
    const int files = QCoreApplication::arguments().size() > 3 ? QCoreApplication::arguments()[3].toInt() : 100000;
    QTemporaryDir work(args.Parent + QStringLiteral("/panel-bench-XXXXXX"));
    RequireFolder(work, args.Parent);
    const QString folder = work.path() + QStringLiteral("/big");
    QDir().mkpath(folder);
    const QStringList names = MakeUserFolder(folder, files);
    const QString namesFile = work.path() + QStringLiteral("/names.txt");
    {
        QFile out(namesFile);
        if (!out.open(QIODevice::WriteOnly))
            Fail(QStringLiteral("cannot write the names file"));
        out.write(names.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    auto registry = std::make_shared<VfsRegistry>(
        std::vector<std::shared_ptr<IFileSystemProvider>> { std::make_shared<LocalFileSystemProvider>() });
    FilePanelViewModel panel(QStringLiteral("Left"), registry, std::make_shared<NoVolumes>());
    const VfsPath path = VfsPath::FromLocal(folder);

    // Warm the page cache and the panel once.
    SpinAndMeasure(panel.NavigateCoreAsync(path, false));
    TimeTool(QStringLiteral("ls"), { QStringLiteral("-l"), folder }, 1);

    std::vector<double> navigation;
    double longestStretch = 0;
    for (int i = 0; i < args.Repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QFuture<void> done = panel.NavigateCoreAsync(path, false);
        longestStretch = std::max(longestStretch, SpinAndMeasure(done));
        navigation.push_back(ElapsedMs(timer));
        if (panel.AllItems().size() != files)
            Fail(QStringLiteral("the panel did not list every file"));
    }
    const double navigationMs = Median(navigation);
    const double lsMs = TimeTool(QStringLiteral("ls"), { QStringLiteral("-l"), folder }, args.Repetitions);

    // The provider's listing alone: what the panel adds on top of it is rows, rules, sort.
    auto local = std::make_shared<LocalFileSystemProvider>();
    const double enumerateMs = MedianMs(args.Repetitions, [&] { (void)local->Enumerate(path, {}); });
    const double enumerateCpuMs = CpuMedian(args.Repetitions, [&] { (void)local->Enumerate(path, {}); });
    const double heapBefore = HeapInUseBytes();
    const QList<FileSystemEntry> entries = local->Enumerate(path, {});
    const double entryBytes = (HeapInUseBytes() - heapBefore) / files;
    const auto listed = FileItemViewModel::MakeContext(path);
    const auto buildRows = [&] {
        QList<FileItemPtr> rows;
        rows.reserve(entries.size());
        for (const FileSystemEntry& entry : entries)
            rows.append(FileItemViewModel::FromEntry(FileSystemEntry(entry), listed, nullptr));
        FilePanelRows::SortRows(rows, SortColumn::Name, true);
        return rows;
    };
    const double rowsMs = MedianMs(args.Repetitions, buildRows);
    const double rowsCpuMs = CpuMedian(args.Repetitions, buildRows);
    const double heapBeforeRows = HeapInUseBytes();
    const QList<FileItemPtr> heldRows = buildRows();
    const double rowBytes = (HeapInUseBytes() - heapBeforeRows) / files;

    double longestSort = 0;
    const auto sortBy = [&](SortColumn column) {
        std::vector<double> times;
        for (int i = 0; i < args.Repetitions; ++i) {
            SpinAndMeasure(panel.SortByColumn(SortColumn::Type));
            // Switching to the column sorts it ascending; the time is until the rows are shown.
            QElapsedTimer timer;
            timer.start();
            longestSort = std::max(longestSort, SpinAndMeasure(panel.SortByColumn(column)));
            times.push_back(ElapsedMs(timer));
        }
        return Median(times);
    };
    const double sortName = sortBy(SortColumn::Name);
    const double sortSize = sortBy(SortColumn::Size);
    const double sortTime = sortBy(SortColumn::Modified);
    const double sortTool = TimeTool(QStringLiteral("sort"), { QStringLiteral("-f"), namesFile }, args.Repetitions);
    const double baseline = MedianMs(args.Repetitions, [&] {
        QStringList copy = names;
        std::sort(copy.begin(), copy.end());
    });

    const double filterMs = MedianMs(args.Repetitions, [&] {
        panel.SetFilterText(QStringLiteral("e."));
        panel.SetFilterText(QString());
    }) / 2;
    const double grepMs = TimeTool(
        QStringLiteral("grep"), { QStringLiteral("-ci"), QStringLiteral("e."), namesFile }, args.Repetitions);

    std::printf("files                 %d\n", files);
    std::printf(
        "navigation            %8.1f ms   ls -l %8.1f ms   ratio %.2f\n", navigationMs, lsMs, navigationMs / lsMs);
    std::printf("provider listing alone %7.1f ms   rows built and sorted %7.1f ms\n", enumerateMs, rowsMs);
    std::printf("  of that, CPU time    %7.1f ms                          %7.1f ms\n", enumerateCpuMs, rowsCpuMs);
    std::printf("heap per entry        %8.0f B (listing)   %8.0f B (row)\n", entryBytes, rowBytes);
    std::printf("longest UI stretch    %8.1f ms (navigation)   %8.1f ms (one sort)\n", longestStretch, longestSort);
    std::printf(
        "sort by name          %8.1f ms   sort -f %6.1f ms   ratio %.2f\n", sortName, sortTool, sortName / sortTool);
    std::printf("sort by size          %8.1f ms   ratio %.2f\n", sortSize, sortSize / sortTool);
    std::printf("sort by time          %8.1f ms   ratio %.2f\n", sortTime, sortTime / sortTool);
    std::printf("std::sort of names    %8.1f ms (baseline)\n", baseline);
    std::printf(
        "filter keystroke      %8.1f ms   grep -ci %5.1f ms   ratio %.2f\n", filterMs, grepMs, filterMs / grepMs);
    std::printf("peak RSS              %8.1f MB\n", static_cast<double>(PeakRssKb()) / 1024.0);
    return 0;
}

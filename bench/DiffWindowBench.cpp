// Times the tool windows as a user meets them, each over its real model and engine:
// - comparison: two generated 100,000-line files with a few hundred changes; LoadAsync to the
//   first painted rows next to GNU `diff` on the same files, the slowest repaint while paging
//   through every row, and the memory;
// - batch rename: the slowest keystroke in the name box over 10,000 entries (the key, the
//   preview rebuilt and the list repainted);
// - synchronisation: the first paint of a 20,000-row table (from the rows reaching the UI
//   thread to the list painted), and the longest UI stall of the whole comparison;
// - find files: a name search over 100,000 files until every hit is shown in the window,
//   next to `find DIR -name` read through a pipe, with the longest UI stall.
// The peers run alternately with ours (A B A B ...), at least five times each.
//
// Usage: DiffWindowBench [PARENT_FOLDER] [REPETITIONS] [PART: diff, rename, sync or search]

#include "BenchSupport.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/DiffViewModel.h"
#include "Norvane.App/ViewModels/MultiRenameViewModel.h"
#include "Norvane.App/ViewModels/SearchViewModel.h"
#include "Norvane.App/ViewModels/SyncViewModel.h"
#include "Norvane.Core/Compare/DirectorySyncEngine.h"
#include "Norvane.Core/Compare/FileDiffService.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Search/SearchEngine.h"
#include "Norvane.Core/Search/SearchHit.h"
#include "Norvane.Desktop/Services/DesktopUiDispatcher.h"
#include "Norvane.Desktop/Views/Tools/DiffWindow.h"
#include "Norvane.Desktop/Views/Tools/MultiRenameDialog.h"
#include "Norvane.Desktop/Views/Tools/SearchDialog.h"
#include "Norvane.Desktop/Views/Tools/SyncDialog.h"
#include "PairedRuns.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

// Left file's line count; the right one differs slightly. WriteFiles drops every line divisible by
// 1499 (66 of them) and inserts a line after every multiple of 1801 (55 of them), so it ends up
// with 99,989 lines.
constexpr int Lines = 100'000;
constexpr int RenameEntries = 10'000;
constexpr int SyncRows = 20'000;
// Folders times files per folder gives the 100,000 files of the search tree; BenchSearch derives
// its expected hit count from these and SearchHitEvery.
constexpr int SearchFolders = 200;
constexpr int SearchFilesPerFolder = 500;
// One file in this many is a hit: 4,000, under the window's cap on hits.
constexpr int SearchHitEvery = 25;

// Handles what is already queued and returns once the queue is empty or about 5 ms have passed. It
// never waits for new events, so work finishing later on another thread needs WaitFor instead.
void Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Sleeps in the event loop until the condition holds, as a user's event loop waits: a loop
// that spun would take a core from the work it waits for. A tick wakes it now and then.
template <typename Condition> void WaitFor(Condition condition)
{
    // Without the timer, WaitForMoreEvents could block for good if the condition turned true with
    // no event posted to this thread. The tick bounds that delay to about 20 ms. There is no time
    // limit, so callers must pass a condition that is certain to come true.
    QTimer tick;
    tick.start(20);
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// ---- comparison ----

void WriteFiles(const QString& left, const QString& right)
{
    QFile a(left);
    QFile b(right);
    if (!a.open(QIODevice::WriteOnly) || !b.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot write the files"));
    QByteArray one;
    QByteArray two;
    // Both texts are built whole in memory and written once. The divisors 997, 1499 and 1801 have
    // no common multiple within 100,000, so a line is never both changed and removed, and an
    // insertion never lands next to a line altered by the other two rules.
    for (int line = 1; line <= Lines; ++line) {
        const QByteArray text
            = "record " + QByteArray::number(line) + " value " + QByteArray::number(line * 7 % 1000) + " status ok\n";
        one += text;
        // About three hundred changes: changed, removed and added lines.
        if (line % 997 == 0)
            two += "record " + QByteArray::number(line) + " value changed\n";
        else if (line % 1499 != 0)
            two += text;
        // Checked apart from the chain above, so an insertion adds to the right file whatever
        // happened to the line itself.
        if (line % 1801 == 0)
            two += "inserted after " + QByteArray::number(line) + "\n";
    }
    a.write(one);
    b.write(two);
}

// Figures of one window run. The two page maxima are tracked separately, so the slowest page in
// wall time and the one using the most CPU may be different pages.
struct DiffRun
{
    double LoadMs = 0;
    double SlowestPageMs = 0;
    double SlowestPageCpuMs = 0;
};

// CPU time of the calling thread: a page that waited for a core on a busy machine shows it
// in wall time only.
double ThreadCpuMs()
{
    // Only the calling thread is counted, so the figure covers painting done on the UI thread and
    // leaves out work handed to other threads.
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Opens one comparison window, times its load, then pages through it from top to bottom and times
// each repaint. The load time starts before the model is built, so creating and showing the window
// are part of it.
DiffRun RunDiffWindow(const QString& left, const QString& right)
{
    auto provider = std::make_shared<LocalFileSystemProvider>();
    QElapsedTimer clock;
    clock.start();
    // As the main window opens it: the model, the window shown, then the load.
    auto model = std::make_shared<DiffViewModel>(std::make_shared<FileDiffService>(), provider,
        VfsPath::FromLocal(left), provider, VfsPath::FromLocal(right), std::make_shared<DesktopUiDispatcher>());
    auto* window = new DiffWindow(model, nullptr);
    window->show();
    model->LoadAsync();
    // Both halves are needed: a model that is not loading but has no rows yet must not end the
    // wait. The two files therefore have to yield at least one row.
    WaitFor([&] { return !model->IsLoading() && model->Rows()->Count() > 0; });
    // repaint() paints before it returns, whereas update() would only queue a paint event and the
    // clock would be read too early.
    window->RowsList()->viewport()->repaint();
    DiffRun run;
    run.LoadMs = ElapsedMs(clock);
    QScrollBar* bar = window->RowsList()->verticalScrollBar();
    std::vector<double> pages;
    // Moves one page at a time; the lower bound of 1 keeps the loop advancing if the page step is
    // 0. Value 0 is visited even when there is nothing to scroll, so the list of pages is never
    // empty and the maximum and percentiles below have an element to read.
    for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep())) {
        QElapsedTimer page;
        page.start();
        const double cpu = ThreadCpuMs();
        bar->setValue(value);
        window->RowsList()->viewport()->repaint();
        run.SlowestPageCpuMs = std::max(run.SlowestPageCpuMs, ThreadCpuMs() - cpu);
        pages.push_back(ElapsedMs(page));
    }
    run.SlowestPageMs = *std::max_element(pages.begin(), pages.end());
    // Sorted so that the percentiles can be read by index: with 2,500 pages the median is element
    // 1250 and the 99th percentile element 2475.
    std::sort(pages.begin(), pages.end());
    std::printf("  load to first rows %.1f ms; %zu pages over %d rows: median %.2f ms, 99th %.2f ms, slowest %.2f ms "
                "(%.2f ms of CPU at most)\n",
        run.LoadMs, pages.size(), model->Rows()->Count(), pages[pages.size() / 2], pages[pages.size() * 99 / 100],
        run.SlowestPageMs, run.SlowestPageCpuMs);
    // The window has no parent, so nothing else deletes it. It goes before the next run, which
    // keeps runs from piling up windows.
    delete window;
    Pump();
    return run;
}

// Time from starting the process to having all its output, so process start-up counts against the
// peer. The exit code is not looked at, since diff returns 1 when files differ, as these do.
double RunGnuDiff(const QString& left, const QString& right)
{
    QElapsedTimer clock;
    clock.start();
    QProcess diff;
    diff.start(QStringLiteral("diff"), { left, right });
    // No timeout. QProcess keeps reading the output into its own buffer while it waits, so diff
    // does not block on a full pipe.
    diff.waitForFinished(-1);
    diff.readAll();
    return ElapsedMs(clock);
}

void BenchDiff(const QString& folder, int repetitions)
{
    const QString left = folder + QStringLiteral("/left.txt");
    const QString right = folder + QStringLiteral("/right.txt");
    WriteFiles(left, right);
    RunGnuDiff(left, right); // warm the page cache
    // A peak does not go down again, so this baseline has to be read before the first window
    // opens. The second reading, at the end, also covers the engine runs.
    const qint64 before = PeakRssKb();
    std::vector<double> ours;
    std::vector<double> peer;
    double slowestPage = 0;
    double slowestPageCpu = 0;
    // One window run and one diff run per round, so that a drift in machine load falls on both
    // sides alike.
    for (int i = 0; i < std::max(repetitions, MinimumPairedRuns); ++i) {
        const DiffRun run = RunDiffWindow(left, right);
        ours.push_back(run.LoadMs);
        slowestPage = std::max(slowestPage, run.SlowestPageMs);
        slowestPageCpu = std::max(slowestPageCpu, run.SlowestPageCpuMs);
        peer.push_back(RunGnuDiff(left, right));
    }
    // The engine alone, to tell its share of the load from the window's.
    auto provider = std::make_shared<LocalFileSystemProvider>();
    // Same files and same number of runs, but with no window, model or dispatcher involved; the
    // gap to the window's median is what those add.
    const double engine = MedianMs(std::max(repetitions, MinimumPairedRuns), [&] {
        FileDiffService().Compare(
            provider, VfsPath::FromLocal(left), provider, VfsPath::FromLocal(right), CancellationToken());
    });
    const PairedTiming timing { TimingOf(ours), TimingOf(peer) };
    std::printf("comparison, %d lines a side\n", Lines);
    PrintPaired("window load to first rows", timing, "diff");
    std::printf("  ours / diff: %.2fx (target <= 3); the engine alone %.1f ms of it\n",
        timing.Ours.MedianMs / timing.Peer.MedianMs, engine);
    std::printf("  slowest page repaint: %.2f ms, %.2f ms of CPU (target < 16)\n", slowestPage, slowestPageCpu);
    std::printf("  peak RSS %lld KiB (before the windows %lld KiB)\n", static_cast<long long>(PeakRssKb()),
        static_cast<long long>(before));
}

// ---- batch rename ----

void Type(QWidget* target, const QString& text)
{
    // sendEvent delivers at once and does not take ownership, so events on the stack are fine
    // here; postEvent would need them on the heap. The key code is 0 because the line edit inserts
    // the event's text.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
}

// Times single keystrokes and keeps the worst over all runs. There is no peer to pair with, so the
// repetitions are used as given, without the minimum the other parts apply. The entries exist in
// memory only; no files are created for them.
void BenchRename(int repetitions)
{
    QList<FileSystemEntry> entries;
    entries.reserve(RenameEntries);
    for (int i = 0; i < RenameEntries; ++i) {
        const QString name = QStringLiteral("IMG_%1 holiday.jpg").arg(i, 5, 10, QLatin1Char('0'));
        entries.append({ name, VfsPath::FromLocal(QStringLiteral("/photos/") + name), 1000 + i, DateTimeOffset(),
            DateTimeOffset() });
    }
    double slowest = 0;
    for (int run = 0; run < repetitions; ++run) {
        auto model = std::make_shared<MultiRenameViewModel>(
            std::make_shared<LocalFileSystemProvider>(), entries, std::make_shared<DesktopUiDispatcher>());
        auto* dialog = new MultiRenameDialog(model, nullptr);
        dialog->show();
        Pump();
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("NameBox"));
        auto* list = dialog->findChild<QListView*>(QStringLiteral("PreviewList"));
        if (!box || !list)
            Fail(QStringLiteral("the rename window has no name box or preview list"));
        box->setFocus();
        // Puts the cursor at the end and drops any selection, so the keys extend the mask already
        // in the box instead of replacing it.
        box->end(false);
        // Every key changes the plan; an unfinished "[" keeps the last good one.
        for (const QChar key : QStringLiteral("_trip[C]-x")) {
            // Only work done inside the key events or in the one Pump after them is measured. If
            // the preview were rebuilt later, for instance on a delayed timer, this time would no
            // longer include it.
            QElapsedTimer clock;
            clock.start();
            Type(box, QString(key));
            Pump();
            list->viewport()->repaint();
            slowest = std::max(slowest, ElapsedMs(clock));
        }
        // Guards the measurement: fast keystrokes mean nothing if the preview never took up the
        // typed text.
        if (!model->Preview()->At(0).NewName().contains(QStringLiteral("_trip")))
            Fail(QStringLiteral("the preview did not follow the keys: ") + model->Preview()->At(0).NewName());
        delete dialog;
        Pump();
    }
    std::printf("batch rename, %d entries: slowest keystroke to repainted preview %.1f ms (target 50)\n", RenameEntries,
        slowest);
}

// ---- synchronisation ----

void BenchSync(const QString& folder, int repetitions)
{
    const QString left = folder + QStringLiteral("/sync-left");
    const QString right = folder + QStringLiteral("/sync-right");
    QDir().mkpath(left);
    QDir().mkpath(right);
    // Creates empty files on the left only, named like file-00042.dat. The right folder stays
    // empty, so each file is a difference and the table gets its 20,000 rows.
    for (int i = 0; i < SyncRows; ++i) {
        QFile file(QStringLiteral("%1/file-%2.dat").arg(left).arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            Fail(QStringLiteral("cannot write ") + file.fileName());
    }
    auto provider = std::make_shared<LocalFileSystemProvider>();
    std::vector<double> paints;
    std::vector<double> totals;
    qint64 stall = 0;
    for (int run = 0; run < std::max(repetitions, MinimumPairedRuns); ++run) {
        auto model = std::make_shared<SyncViewModel>(std::make_shared<DirectorySyncEngine>(), provider,
            VfsPath::FromLocal(left), provider, VfsPath::FromLocal(right), std::make_shared<DesktopUiDispatcher>());
        auto* dialog = new SyncDialog(model, nullptr);
        dialog->show();
        Pump();
        auto* list = dialog->findChild<QListView*>(QStringLiteral("RowsList"));
        QElapsedTimer clock;
        clock.start();
        // Started by the reset signal below, not here, so the paint time leaves out the comparison
        // itself. If the model resets more than once, the last reset counts.
        QElapsedTimer rowsArrived;
        // Has to be connected before the command runs, or the reset could be missed. The dialog is
        // the context object: deleting it at the end of the round drops the connection while the
        // captured timer still exists.
        QObject::connect(model->Rows(), &QAbstractItemModel::modelAboutToBeReset, dialog, [&] { rowsArrived.start(); });
        UiHeartbeat heartbeat(clock);
        model->CompareCommand()->Execute();
        // Waits for the full row count as well as for the busy flag, so neither a command that has
        // not begun nor a partly filled table ends the measurement.
        WaitFor([&] { return !model->IsBusy() && model->Rows()->Count() >= SyncRows; });
        list->viewport()->repaint();
        paints.push_back(ElapsedMs(rowsArrived));
        totals.push_back(ElapsedMs(clock));
        // Stopped after the repaint and before the dialog is deleted, so that the first paint can
        // show up as a stall but closing the window does not.
        heartbeat.Stop();
        stall = std::max(stall, heartbeat.LongestGapMs());
        delete dialog;
        Pump();
    }
    std::printf("synchronisation, %d rows: rows reaching the UI to the table painted %.1f ms (spread %.0f%%, target "
                "100); compare to first paint %.1f ms; longest UI stall %lld ms\n",
        SyncRows, TimingOf(paints).MedianMs, TimingOf(paints).SpreadPercent, TimingOf(totals).MedianMs,
        static_cast<long long>(stall));
}

// ---- find files ----

void MakeSearchTree(const QString& root)
{
    // Runs on across folders. With 500 files each and a hit every 25, every folder gets 20 .log
    // files: n0.log, n25.log, up to n475.log.
    int index = 0;
    for (int f = 0; f < SearchFolders; ++f) {
        // Spreads the folders over ten parents, 20 in each; folder 37 becomes g7/h37.
        const QString folder = QStringLiteral("%1/g%2/h%3").arg(root).arg(f % 10).arg(f);
        if (!QDir().mkpath(folder))
            Fail(QStringLiteral("cannot create ") + folder);
        for (int i = 0; i < SearchFilesPerFolder; ++i, ++index) {
            QFile file(QStringLiteral("%1/n%2.%3").arg(folder).arg(i).arg(index % SearchHitEvery == 0 ? "log" : "txt"));
            if (!file.open(QIODevice::WriteOnly))
                Fail(QStringLiteral("cannot write ") + file.fileName());
        }
    }
}

// Times of one window search, all counted from the moment the search is started.
struct SearchRun
{
    double Ms = 0;
    qint64 StallMs = 0;
    int Hits = 0;
    // When the model said the search had ended.
    double EndedMs = 0;
};

// Runs one search in a fresh window. Unlike the comparison, the clock starts only after the window
// is shown and its events are handled, so the figure is the search and the display of its hits.
SearchRun RunSearchWindow(const QString& root)
{
    auto provider = std::make_shared<LocalFileSystemProvider>();
    auto model = std::make_shared<SearchViewModel>(
        std::make_shared<SearchEngine>(),
        [provider](const VfsPath&, CancellationToken) {
            // The cast to the interface type fixes the type of the future; one holding a pointer
            // to the local provider would not match the interface type. It is ready at once, so no
            // connection delay enters the time.
            return QtFuture::makeReadyFuture(std::static_pointer_cast<IFileSystemProvider>(provider));
        },
        VfsPath::FromLocal(root), root, QList<SearchDriveOption>(), std::make_shared<DesktopUiDispatcher>());
    model->SetNamePattern(QStringLiteral("*.log"));
    model->SetRecursive(true);
    auto* dialog = new SearchDialog(model, nullptr);
    dialog->show();
    Pump();
    auto* list = dialog->findChild<QListView*>(QStringLiteral("ResultsList"));
    QElapsedTimer clock;
    clock.start();
    UiHeartbeat heartbeat(clock);
    dialog->RunSearch();
    WaitFor([&] { return !model->IsSearching(); });
    const double ended = ElapsedMs(clock);
    // The end of the search is not the end of the measurement: the list may still lag behind the
    // results. At least one hit is required, so a pattern that matches nothing would keep this
    // waiting.
    WaitFor([&] { return list->model()->rowCount() >= model->Results()->Count() && model->Results()->Count() > 0; });
    // Brings the last hits into view, so the repaint that ends the timing has to lay out and draw
    // the end of the list.
    list->scrollToBottom();
    list->viewport()->repaint();
    // The total is read here, before the heartbeat is stopped; the stall stays 0 until it is
    // filled in below.
    SearchRun run { ElapsedMs(clock), 0, model->Results()->Count(), ended };
    heartbeat.Stop();
    run.StallMs = heartbeat.LongestGapMs();
    delete dialog;
    Pump();
    return run;
}

double RunFind(const QString& root, int expected)
{
    QElapsedTimer clock;
    clock.start();
    QProcess find;
    find.start(QStringLiteral("find"), { root, QStringLiteral("-name"), QStringLiteral("*.log") });
    qint64 lines = 0;
    // Goes on after find has exited until the buffer is drained, otherwise the last paths would be
    // lost. Each wait lasts at most 100 ms, and the count relies on one newline per path.
    while (find.state() != QProcess::NotRunning || find.bytesAvailable() > 0) {
        find.waitForReadyRead(100);
        lines += find.readAll().count('\n');
    }
    const double ms = ElapsedMs(clock);
    // Both sides must have done the same work for the ratio to mean anything. It also catches a
    // find that did not start, which gives 0 lines.
    if (lines != expected)
        Fail(QStringLiteral("find printed %1 paths, the window showed %2").arg(lines).arg(expected));
    return ms;
}

void BenchSearch(const QString& folder, int repetitions)
{
    const QString root = folder + QStringLiteral("/tree");
    MakeSearchTree(root);
    // 200 * 500 / 25 = 4,000. The file total must stay a multiple of SearchHitEvery: with 30, the
    // division gives 3,333 while the tree would hold 3,334 .log files, and the checks would fail.
    const int expected = SearchFolders * SearchFilesPerFolder / SearchHitEvery;
    // Also confirms that the tree holds the expected number of hits before any window is opened.
    RunFind(root, expected); // warm the cache
    std::vector<double> ours;
    std::vector<double> ended;
    std::vector<double> peer;
    qint64 stall = 0;
    for (int i = 0; i < std::max(repetitions, MinimumPairedRuns); ++i) {
        const SearchRun run = RunSearchWindow(root);
        ended.push_back(run.EndedMs);
        if (run.Hits != expected)
            Fail(QStringLiteral("the window showed %1 hits, expected %2").arg(run.Hits).arg(expected));
        ours.push_back(run.Ms);
        stall = std::max(stall, run.StallMs);
        peer.push_back(RunFind(root, expected));
    }
    // The engine alone, to tell its share from the window's and the model's.
    auto provider = std::make_shared<LocalFileSystemProvider>();
    SearchCriteria criteria;
    criteria.NameMask = QStringLiteral("*.log");
    criteria.Recursive = true;
    // Each timed run counts its hits through the callback and checks them, so an engine run that
    // stopped early cannot pass as a fast one.
    const double engine = MedianMs(std::max(repetitions, MinimumPairedRuns), [&] {
        int hits = 0;
        SearchEngine().Search(provider, VfsPath::FromLocal(root), criteria).Run([&](const SearchHit&) {
            ++hits;
            return true;
        });
        if (hits != expected)
            Fail(QStringLiteral("the engine found %1 hits, expected %2").arg(hits).arg(expected));
    });
    const PairedTiming timing { TimingOf(ours), TimingOf(peer) };
    std::printf("find files, %d files, %d hits\n", SearchFolders * SearchFilesPerFolder, expected);
    PrintPaired("search to every hit shown", timing, "find");
    std::printf("  ours / find: %.2fx (target <= 1.5); the search itself ended after %.1f ms; longest UI stall %lld "
                "ms (target <= 50); the engine alone %.1f ms\n",
        timing.Ours.MedianMs / timing.Peer.MedianMs, Median(ended), static_cast<long long>(stall), engine);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when it is constructed. A
    // value set by the user is kept, so the windows can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto [parent, repetitions] = ParseArguments(5);
    QTemporaryDir dir(parent + QStringLiteral("/diff-window-bench-XXXXXX"));
    RequireFolder(dir, parent);
    // value() gives an empty string when the argument is absent, and an empty part runs all four.
    // The part is the third argument, so the folder and the repetitions must be given before it.
    const QString part = QCoreApplication::arguments().value(3);
    PrintLoad();
    std::fflush(stdout);
    // Parts run in this order and share the temporary folder, each under its own file or folder
    // names. The lambdas capture a structured binding, which needs C++20.
    const std::pair<const char*, std::function<void()>> parts[] = {
        { "diff", [&] { BenchDiff(dir.path(), repetitions); } },
        { "rename", [&] { BenchRename(repetitions); } },
        { "sync", [&] { BenchSync(dir.path(), repetitions); } },
        { "search", [&] { BenchSearch(dir.path(), repetitions); } },
    };
    for (const auto& [name, run] : parts) {
        if (part.isEmpty() || part == QLatin1String(name)) {
            run();
            // Shows each part's figures as soon as it is done, even when the output goes to a pipe
            // or a file and is fully buffered.
            std::fflush(stdout);
        }
    }
    return 0;
}

// Listing a big local folder as a user meets it: the first listing of a fresh process, next to
// `find DIR -maxdepth 1 -printf '%s %T@\n'` on the same folder (warm page cache, A B A B), and
// the peak memory per entry of a folder of 1,000,000 entries, listed by the provider and shown
// in a panel, next to `find` and `ls -l` on the same folder.
//
// Each measured listing runs in a process of its own (this program, started with --child), so
// that it pays what a first navigation pays: page faults, a cold heap, threads to start.
//
// Usage: ListingBench [PARENT_FOLDER] [REPETITIONS] [FILES] [MEMORY_FILES]
// Defaults: the temp folder, 5, 200000, 1000000 (0 skips the memory part). The folders are
// made inside PARENT_FOLDER and removed after.

#include "PairedRuns.h"

#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

class NoVolumes : public IVolumeService
{
public:
    QList<VolumeEntry> GetVolumes() override { return {}; }
};

// ---------------------------------------------------------------- the child's side

// Prints "<ms of the first listing> <entries> <resident KB before> <peak KB>".
void Report(const QElapsedTimer& timer, qint64 entries, qint64 baseKb)
{
    const double ms = ElapsedMs(timer);
    std::printf("%.3f %lld %lld %lld\n", ms, static_cast<long long>(entries), static_cast<long long>(baseKb),
        static_cast<long long>(PeakRssKb()));
}

int ChildList(const QString& folder)
{
    auto provider = std::make_shared<LocalFileSystemProvider>();
    const VfsPath path = VfsPath::FromLocal(folder);
    const qint64 baseKb = StatusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const DirectoryListing listing = provider->EnumerateListingAsync(path, {}).result();
    Report(timer, listing.Entries.size(), baseKb);
    return 0;
}

int ChildPanel(const QString& folder)
{
    auto registry = std::make_shared<VfsRegistry>(
        std::vector<std::shared_ptr<IFileSystemProvider>> { std::make_shared<LocalFileSystemProvider>() });
    FilePanelViewModel panel(QStringLiteral("Left"), registry, std::make_shared<NoVolumes>());
    const qint64 baseKb = StatusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const QFuture<void> done = panel.NavigateCoreAsync(VfsPath::FromLocal(folder), false);
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(done);
    if (!done.isFinished())
        loop.exec();
    Report(timer, panel.AllItems().size(), baseKb);
    return 0;
}

// Runs a tool with its output thrown away and prints its peak resident KB.
int ChildPeerRss(char** argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

// ---------------------------------------------------------------- the parent's side

struct ChildFigures
{
    double Ms = 0;
    qint64 Entries = 0;
    qint64 BaseKb = 0;
    qint64 PeakKb = 0;
};

QStringList RunSelf(const QStringList& arguments)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        Fail(QStringLiteral("the child failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromLatin1(process.readAllStandardOutput()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

ChildFigures RunChild(const QString& mode, const QString& folder, qint64 expected)
{
    const QStringList fields = RunSelf({ QStringLiteral("--child"), mode, folder });
    if (fields.size() != 4)
        Fail(QStringLiteral("the child printed no figures"));
    const ChildFigures figures { fields[0].toDouble(), fields[1].toLongLong(), fields[2].toLongLong(),
        fields[3].toLongLong() };
    if (figures.Entries != expected)
        Fail(QStringLiteral("the %1 listing had %2 entries, not %3").arg(mode).arg(figures.Entries).arg(expected));
    return figures;
}

const QStringList& FindArguments(const QString& folder)
{
    static QStringList args;
    args = { folder, QStringLiteral("-maxdepth"), QStringLiteral("1"), QStringLiteral("-printf"),
        QStringLiteral("%s %T@\n") };
    return args;
}

void RunFind(const QString& folder)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), FindArguments(folder));
    if (!find.waitForFinished(-1) || find.exitStatus() != QProcess::NormalExit || find.exitCode() != 0)
        Fail(QStringLiteral("find failed"));
}

void TimeFirstListing(const QString& mode, const QString& folder, int files, int repetitions)
{
    std::vector<double> firstListing;
    const PairedTiming whole = RunPaired(
        repetitions, [&] { firstListing.push_back(RunChild(mode, folder, files).Ms); }, [&] { RunFind(folder); });
    PrintPaired(qPrintable(QStringLiteral("%1: whole fresh process").arg(mode)), whole, "find");
    const PairedTiming first { TimingOf(firstListing), whole.Peer };
    PrintPaired(qPrintable(QStringLiteral("%1: first listing in it").arg(mode)), first, "find");
}

double PerEntry(qint64 kb, qint64 entries)
{
    return static_cast<double>(kb) * 1024.0 / static_cast<double>(entries);
}

qint64 PeerPeakKb(const QStringList& command)
{
    const QStringList fields = RunSelf(QStringList { QStringLiteral("--child"), QStringLiteral("peer-rss") } + command);
    if (fields.size() != 1)
        Fail(command.first() + QStringLiteral(" failed"));
    return fields[0].toLongLong();
}

void MeasureMemory(const QString& folder, int files)
{
    const ChildFigures listed = RunChild(QStringLiteral("list"), folder, files);
    const ChildFigures panel = RunChild(QStringLiteral("panel"), folder, files);
    const qint64 findKb = PeerPeakKb(QStringList { QStringLiteral("find") } + FindArguments(folder));
    const qint64 lsKb = PeerPeakKb({ QStringLiteral("ls"), QStringLiteral("-l"), folder });
    std::printf("peak memory at %d entries (above the process's own before the listing):\n", files);
    std::printf("  listed by the provider %8.1f MB  %6.0f B per entry\n", (listed.PeakKb - listed.BaseKb) / 1024.0,
        PerEntry(listed.PeakKb - listed.BaseKb, files));
    std::printf("  shown in a panel       %8.1f MB  %6.0f B per row (target <= 150)\n",
        (panel.PeakKb - panel.BaseKb) / 1024.0, PerEntry(panel.PeakKb - panel.BaseKb, files));
    std::printf("  find -printf (whole)   %8.1f MB  %6.0f B per entry\n", findKb / 1024.0, PerEntry(findKb, files));
    std::printf("  ls -l (whole)          %8.1f MB  %6.0f B per entry\n", lsKb / 1024.0, PerEntry(lsKb, files));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0 && qstrcmp(argv[2], "peer-rss") == 0)
        return ChildPeerRss(argv + 3);
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0) {
        const QString folder = QString::fromLocal8Bit(argv[3]);
        return qstrcmp(argv[2], "panel") == 0 ? ChildPanel(folder) : ChildList(folder);
    }
    const Arguments args = ParseArguments(5);
    const QStringList all = QCoreApplication::arguments();
    const int files = all.size() > 3 ? all[3].toInt() : 200000;
    const int memoryFiles = all.size() > 4 ? all[4].toInt() : 1000000;
    PrintLoad();
    QTemporaryDir work(args.Parent + QStringLiteral("/listing-bench-XXXXXX"));
    RequireFolder(work, args.Parent);

    const QString folder = work.path() + QStringLiteral("/timed");
    std::printf("making %d files ...\n", files);
    std::fflush(stdout);
    MakeUserFolder(folder, files);
    // The page cache and the dentries warm, as for a folder the user has just looked at.
    RunFind(folder);
    RunChild(QStringLiteral("list"), folder, files);
    TimeFirstListing(QStringLiteral("list"), folder, files, args.Repetitions);
    TimeFirstListing(QStringLiteral("panel"), folder, files, args.Repetitions);
    std::fflush(stdout);

    if (memoryFiles > 0) {
        const QString big = work.path() + QStringLiteral("/big");
        std::printf("making %d files ...\n", memoryFiles);
        std::fflush(stdout);
        MakeUserFolder(big, memoryFiles);
        RunFind(big);
        MeasureMemory(big, memoryFiles);
    }
    return 0;
}

// Copies one 1 GiB file and a tree of 20,000 files of 4 KiB through CopyOperation (local to
// local, no speed limit) and the same data with `cp` / `cp -r`, in the same run, and prints
// the times and the ratio cp time / our time (1.0 = as fast as cp).
// The data is generated into a temporary folder first (not timed). Every timed copy starts
// after `sync` on a warm page cache into a fresh target folder; each side runs REPETITIONS
// times, alternating (cp, ours, cp, ours, ...), and its median counts, so that a busy
// machine's slow moments weigh on both sides alike (the best times are printed too).
// New files are written under a hidden temporary name and renamed when complete, as the
// job always does.
//
// Our copy runs as the desktop runs it: modes carried, times carried, a progress listener
// subscribed (it reads the progress on every event, as the queue's view does).
//
// Usage: CopyBench [PARENT_FOLDER] [REPETITIONS] [tree]   ("tree": only the 20,000 files)

#include "BenchSupport.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr qint64 BigSize = qint64(1) << 30;
constexpr int TreeFolders = 100;
constexpr int FilesPerFolder = 200;
constexpr int SmallSize = 4096;

void MakeData(const QString& root, bool withBig)
{
    QRandomGenerator random(42);
    QByteArray block(1 << 20, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    if (withBig) {
        QFile big(root + QStringLiteral("/big.bin"));
        if (!big.open(QIODevice::WriteOnly))
            Fail(QStringLiteral("cannot write the big file"));
        for (qint64 written = 0; written < BigSize; written += block.size()) {
            block[0] = static_cast<char>(written >> 20); // no two blocks alike
            big.write(block);
        }
        big.close();
    }
    for (int f = 0; f < TreeFolders; ++f) {
        const QString folder = root + QStringLiteral("/tree/d%1").arg(f, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int i = 0; i < FilesPerFolder; ++i) {
            QFile file(folder + QStringLiteral("/f%1.dat").arg(i, 4, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly))
                Fail(QStringLiteral("cannot write the tree"));
            file.write(block.constData() + (f * FilesPerFolder + i) % 200 * SmallSize, SmallSize);
        }
    }
    RunTool(QStringLiteral("sync"), {});
}

double TimeOnce(const QString& target, const std::function<void()>& copy)
{
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    RunTool(QStringLiteral("sync"), {});
    QElapsedTimer timer;
    timer.start();
    copy();
    return ElapsedMs(timer) / 1e3;
}

void OurCopy(const QString& source, const QString& target)
{
    auto local = std::make_shared<LocalFileSystemProvider>();
    CopyOperation job(local, local, { VfsPath::FromLocal(source) }, VfsPath::FromLocal(target), 0, false, true);
    qint64 seen = 0;
    auto progress = job.Updated().Subscribe([&](IFileOperation& op) { seen = op.Progress().BytesDone; });
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    if (seen != job.Progress().BytesTotal)
        Fail(QStringLiteral("the last progress event did not report the whole copy"));
    if (job.State() != OperationState::Completed)
        Fail(QStringLiteral("CopyOperation ended in state %1: %2").arg(int(job.State())).arg(job.ErrorMessage()));
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

void Compare(const char* label, const QString& source, const QString& work, int repetitions, double target)
{
    std::vector<double> ours;
    std::vector<double> cp;
    const QString ourTarget = work + QStringLiteral("/ours");
    const QString cpTarget = work + QStringLiteral("/cp");
    for (int i = 0; i < repetitions; ++i) {
        cp.push_back(TimeOnce(cpTarget, [&] {
            RunTool(QStringLiteral("cp"), { QStringLiteral("-r"), source, cpTarget + QLatin1Char('/') });
        }));
        ours.push_back(TimeOnce(ourTarget, [&] { OurCopy(source, ourTarget); }));
    }
    QDir(ourTarget).removeRecursively();
    QDir(cpTarget).removeRecursively();
    const double oursMedian = Median(ours);
    const double cpMedian = Median(cp);
    std::printf("%-24s median: CopyOperation %7.3f s  cp %7.3f s  ratio (cp/ours) %.2fx  target >= %.1fx\n", label,
        oursMedian, cpMedian, cpMedian / oursMedian, target);
    std::printf("%-24s best:   CopyOperation %7.3f s  cp %7.3f s  ratio (cp/ours) %.2fx\n", "",
        *std::min_element(ours.begin(), ours.end()), *std::min_element(cp.begin(), cp.end()),
        *std::min_element(cp.begin(), cp.end()) / *std::min_element(ours.begin(), ours.end()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto [parent, repetitions] = ParseArguments(3);
    QTemporaryDir dir(parent + QStringLiteral("/CopyBench-XXXXXX"));
    RequireFolder(dir, parent);
    const QString data = dir.path() + QStringLiteral("/data");
    QDir().mkpath(data);
    std::printf("Generating 1 GiB file and %d files of %d bytes under %s ...\n", TreeFolders * FilesPerFolder,
        SmallSize, qUtf8Printable(dir.path()));
    std::fflush(stdout);
    const bool treeOnly = QCoreApplication::arguments().value(3) == QStringLiteral("tree");
    MakeData(data, !treeOnly);

    if (!treeOnly)
        Compare("1 GiB file", data + QStringLiteral("/big.bin"), dir.path(), repetitions, 1.0);
    Compare("20,000 files of 4 KiB", data + QStringLiteral("/tree"), dir.path(), repetitions, 1.0);
    return 0;
}

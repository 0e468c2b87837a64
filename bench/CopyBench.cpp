// Copies a tree of 50,000 files of 4 KiB (250 folders of 200), and optionally one 1 GiB file,
// through CopyOperation (local to local, no speed limit) and with `cp -a`, and prints both
// times and the ratio cp time / our time (1.0 = as fast as cp).
//
// Each copy is a whole job in a fresh process, as a user meets it: this program started with
// --child runs the job the desktop runs (modes and times carried, a progress listener that
// reads the progress on every event, as the queue's view does) and exits; `cp -a` is started
// the same way. The data is generated first (not timed). Every timed copy starts after `sync`
// on a warm page cache into a fresh target folder; the two run alternately (A B A B ...), at
// least five times each, and the load at the start is printed.
//
// Usage: CopyBench [PARENT_FOLDER] [REPETITIONS] [big]   ("big": also the 1 GiB file)

#include "PairedRuns.h"

#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr qint64 BigSize = qint64(1) << 30;
constexpr int TreeFolders = 250;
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

// The child: one job, as the desktop runs it.
int ChildCopy(const QString& source, const QString& target)
{
    auto local = std::make_shared<LocalFileSystemProvider>();
    CopyOperation job(local, local, { VfsPath::FromLocal(source) }, VfsPath::FromLocal(target), 0, false, true);
    qint64 seen = 0;
    auto progress = job.Updated().Subscribe([&](IFileOperation& op) { seen = op.Progress().BytesDone; });
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    if (job.State() != OperationState::Completed)
        Fail(QStringLiteral("CopyOperation ended in state %1: %2").arg(int(job.State())).arg(job.ErrorMessage()));
    if (seen != job.Progress().BytesTotal)
        Fail(QStringLiteral("the last progress event did not report the whole copy"));
    return 0;
}

void Compare(const char* label, const QString& source, const QString& work, int repetitions)
{
    const QString ourTarget = work + QStringLiteral("/ours");
    const QString cpTarget = work + QStringLiteral("/cp");
    const auto fresh = [](const QString& target) {
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        RunTool(QStringLiteral("sync"), {});
    };
    const QString self = QCoreApplication::applicationFilePath();
    bool oursNext = true;
    const PairedTiming timing = RunPaired(
        repetitions,
        [&] {
            RunTool(self, { QStringLiteral("--child"), source, ourTarget });
        },
        [&] {
            RunTool(QStringLiteral("cp"), { QStringLiteral("-a"), source, cpTarget + QLatin1Char('/') });
        },
        [&] {
            fresh(oursNext ? ourTarget : cpTarget);
            oursNext = !oursNext;
        });
    QDir(ourTarget).removeRecursively();
    QDir(cpTarget).removeRecursively();
    PrintPaired(label, timing, "cp -a");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QStringLiteral("--child"))
        return ChildCopy(args[2], args[3]);
    const auto [parent, repetitions] = ParseArguments(MinimumPairedRuns);
    QTemporaryDir dir(parent + QStringLiteral("/CopyBench-XXXXXX"));
    RequireFolder(dir, parent);
    const QString data = dir.path() + QStringLiteral("/data");
    QDir().mkpath(data);
    const bool withBig = args.value(3) == QStringLiteral("big");
    std::printf("Generating %d files of %d bytes%s under %s ...\n", TreeFolders * FilesPerFolder, SmallSize,
        withBig ? " and a 1 GiB file" : "", qUtf8Printable(dir.path()));
    std::fflush(stdout);
    MakeData(data, withBig);

    PrintLoad();
    if (withBig)
        Compare("1 GiB file", data + QStringLiteral("/big.bin"), dir.path(), repetitions);
    Compare("50,000 files of 4 KiB", data + QStringLiteral("/tree"), dir.path(), repetitions);
    PrintLoad();
    return 0;
}

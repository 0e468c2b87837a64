// Unpacks archives the way a user does with F5 out of an archive panel, in a fresh process
// each time: the process starts, a fresh archive provider lists the archive's root
// (building its index, as entering it does) and the real CopyOperation copies every root
// entry into an empty local folder; then the process ends. Beside it, in the same run and
// alternating with it, `bsdtar -xf` extracts the same archive. Two figures per archive
// against the same bsdtar runs: the job alone ("F5", the panel holds the index by then, as
// the process reports it) and the whole process ("enter + F5", timed from outside, start-up
// and exit included, as bsdtar's is).
//
// The archives are made by `bsdtar` from a nested tree on disk (three levels of folders,
// files at every level, 1-8 KiB of text-like content each), so entries are stored in the
// order bsdtar walks the tree, which is not the order of our listings:
//   - tar.gz and ZIP (Deflate) of 5,000 and of 50,000 files,
//   - a ZIP of 200 files of 1 MB, mostly incompressible (throughput rather than entries).
// Each unpack is checked once against the tree with `diff -r`. Between runs the targets are
// removed, untimed; no `sync` (on a shared disk it waits for everyone's writes), so the
// write-back of one run falls on the next, which the alternation shares out alike.
//
// Then enters a tar.gz of 300,000 small entries and prints how much the process's resident
// memory grew for its index.
//
// Usage: ArchiveBench [PARENT_FOLDER] [REPETITIONS]
//        ArchiveBench --once ARCHIVE TARGET_FOLDER   (one unpack, to trace or profile)

#include "PairedRuns.h"

#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Platform/ProcessTimeZone.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

// Text-like content that compresses about as well as source code does; with `noisy`, three
// quarters are random bytes, so that Deflate saves only about a fifth (media, binaries).
QByteArray MakeContent(QRandomGenerator& random, qint64 size, bool noisy)
{
    static const char* const Words[] = { "archive ", "entry ", "folder ", "stream ", "index ", "value ", "return ",
        "const ", "while ", "struct ", "size_t ", "if (", ") {\n", "}\n", "0x1F ", "nullptr ", "QString ", "// note " };
    QByteArray data;
    data.reserve(size + 3072);
    while (data.size() < size) {
        if (noisy && random.bounded(4) != 0) {
            QByteArray block(3072, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            data.append(block);
            continue;
        }
        data.append(Words[random.bounded(int(std::size(Words)))]);
        if (random.bounded(8) == 0)
            data.append(QByteArray::number(random.generate()));
    }
    data.truncate(size);
    return data;
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        Fail(QStringLiteral("cannot write ") + path);
}

// `files` files spread over the root and three levels of folders (10, 10 and 5 wide).
void MakeNestedTree(const QString& root, int files, quint32 seed)
{
    QStringList folders { root };
    for (int a = 0; a < 10; ++a) {
        const QString first = root + QStringLiteral("/module-%1").arg(a);
        folders.append(first);
        for (int b = 0; b < 10; ++b) {
            const QString second = first + QStringLiteral("/part-%1").arg(b);
            folders.append(second);
            for (int c = 0; c < 5; ++c)
                folders.append(second + QStringLiteral("/detail-%1").arg(c));
        }
    }
    for (const QString& folder : std::as_const(folders))
        QDir().mkpath(folder);
    QRandomGenerator random(seed);
    for (int i = 0; i < files; ++i) {
        const QString& folder = folders[i % folders.size()];
        WriteFile(folder + QStringLiteral("/file-%1.txt").arg(i),
            MakeContent(random, 1024 + random.bounded(7 * 1024), false));
    }
}

void MakeLargeTree(const QString& root)
{
    QDir().mkpath(root + QStringLiteral("/data"));
    QRandomGenerator random(2);
    for (int i = 0; i < 200; ++i)
        WriteFile(root + QStringLiteral("/data/part-%1.bin").arg(i), MakeContent(random, 1'000'000, true));
}

// F5 out of the archive's root: entering it lists the root (a fresh provider builds the
// index), then the job copies all of it. The two times are returned apart: the panel has
// the index before the user presses F5.
struct UnpackTimes
{
    double EnterMs = 0;
    double CopyMs = 0;
};

UnpackTimes UnpackThroughCopyJob(const QString& archive, const QString& target)
{
    QElapsedTimer timer;
    timer.start();
    auto provider = std::make_shared<ArchiveFileSystemProvider>();
    auto local = std::make_shared<LocalFileSystemProvider>();
    const VfsPath root(QStringLiteral("zip"), QStringLiteral("/"), VfsPath::FromLocal(archive));
    QList<VfsPath> selection;
    for (const FileSystemEntry& entry : provider->Enumerate(root, {}))
        selection.append(entry.Path);
    UnpackTimes times;
    times.EnterMs = ElapsedMs(timer);
    timer.restart();
    CopyOperation job(provider, local, selection, VfsPath::FromLocal(target), 0, false, true);
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    times.CopyMs = ElapsedMs(timer);
    if (job.State() != OperationState::Completed)
        Fail(QStringLiteral("CopyOperation ended in state %1: %2").arg(int(job.State())).arg(job.ErrorMessage()));
    return times;
}

void Bsdtar(const QString& archive, const QString& target)
{
    RunTool(QStringLiteral("bsdtar"), { QStringLiteral("-xf"), archive, QStringLiteral("-C"), target });
}

void Fresh(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

// One unpack in a process of its own (this program with --once); returns the whole
// process's wall time and sets `copyMs` to the job's own time as the process reports it.
double UnpackInFreshProcess(const QString& archive, const QString& target, double& copyMs)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--once"), archive, target });
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        Fail(QStringLiteral("the unpack failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    const double whole = ElapsedMs(timer);
    // "enter <ms> ms, F5 <ms> ms"
    const QList<QByteArray> words = process.readAllStandardOutput().simplified().split(' ');
    bool ok = words.size() == 6;
    copyMs = ok ? words[4].toDouble(&ok) : 0;
    if (!ok)
        Fail(QStringLiteral("the unpack did not report its times"));
    return whole;
}

// A B A B with the clean-up between runs untimed; the first unpack of each side is checked.
void Measure(const char* label, const QString& archive, const QString& tree, const QString& work, int repetitions)
{
    const QString ours = work + QStringLiteral("/ours");
    const QString peer = work + QStringLiteral("/peer");
    std::vector<double> copyTimes;
    std::vector<double> wholeTimes;
    std::vector<double> peerTimes;
    const int runs = std::max(repetitions, MinimumPairedRuns);
    for (int i = 0; i < runs; ++i) {
        Fresh(ours);
        double copyMs = 0;
        wholeTimes.push_back(UnpackInFreshProcess(archive, ours, copyMs));
        copyTimes.push_back(copyMs);
        Fresh(peer);
        QElapsedTimer timer;
        timer.start();
        Bsdtar(archive, peer);
        peerTimes.push_back(ElapsedMs(timer));
        if (i == 0) {
            const QString name = QLatin1Char('/') + QFileInfo(tree).fileName();
            RunTool(QStringLiteral("diff"), { QStringLiteral("-r"), tree, ours + name });
            RunTool(QStringLiteral("diff"), { QStringLiteral("-r"), tree, peer + name });
        }
    }
    const Timing peerTiming = TimingOf(peerTimes);
    PrintLoad();
    PrintPaired((QByteArray(label) + ", F5").constData(), { TimingOf(copyTimes), peerTiming }, "bsdtar -xf");
    PrintPaired((QByteArray(label) + ", enter + F5").constData(), { TimingOf(wholeTimes), peerTiming }, "bsdtar -xf");
    std::fflush(stdout);
    QDir(ours).removeRecursively();
    QDir(peer).removeRecursively();
}

struct TreeCase
{
    const char* Label;
    QString Tree;
    QString Archive;
};

// The tree as bsdtar stores it: `bsdtar -c -C <parent> <name>`.
QString Pack(const QString& tree, const QString& archive, bool zip)
{
    QStringList args;
    if (zip)
        args << QStringLiteral("--format") << QStringLiteral("zip");
    args << (zip ? QStringLiteral("-cf") : QStringLiteral("-czf")) << archive << QStringLiteral("-C")
         << QFileInfo(tree).path() << QFileInfo(tree).fileName();
    RunTool(QStringLiteral("bsdtar"), args);
    return archive;
}

bool WriteManyEntries(const QString& path)
{
    std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_pax_restricted(a.get());
    archive_write_add_filter_gzip(a.get());
    if (archive_write_open_filename(a.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    const QByteArray content(16, 'x');
    for (int i = 0; i < 300'000; ++i) {
        const QByteArray name = "project/module-" + QByteArray::number(i / 1000) + "/part-" + QByteArray::number(i / 50)
            + "/entry-" + QByteArray::number(i) + ".txt";
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(
            archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), content.size());
        archive_entry_set_mtime(entry.get(), 1'700'000'000, 0);
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK
            || archive_write_data(a.get(), content.constData(), size_t(content.size())) != content.size())
            return false;
    }
    return archive_write_close(a.get()) == ARCHIVE_OK;
}

void MeasureIndexMemory(const QString& work)
{
    const QString archive = work + QStringLiteral("/many.tar.gz");
    if (!WriteManyEntries(archive))
        Fail(QStringLiteral("could not write the archive of many entries"));
    const qint64 before = StatusKb("VmRSS:");
    ArchiveFileSystemProvider provider;
    QElapsedTimer timer;
    timer.start();
    const auto root
        = provider.Enumerate(VfsPath(QStringLiteral("zip"), QStringLiteral("/"), VfsPath::FromLocal(archive)), {});
    const double ms = ElapsedMs(timer);
    const qint64 after = StatusKb("VmRSS:");
    std::printf("%-34s %8.1f MB on disk  index built in %8.1f ms  resident +%.1f MB\n", "tar.gz, 300,000 entries",
        QFileInfo(archive).size() / 1e6, ms, (after - before) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    Platform::PinProcessTimeZone();
    QCoreApplication app(argc, argv);
    if (const QStringList args = QCoreApplication::arguments();
        args.size() == 4 && args[1] == QStringLiteral("--once")) {
        const UnpackTimes times = UnpackThroughCopyJob(args[2], args[3]);
        std::printf("enter %.1f ms, F5 %.1f ms\n", times.EnterMs, times.CopyMs);
        return 0;
    }
    const auto [parent, repetitions] = ParseArguments(MinimumPairedRuns);
    QTemporaryDir work(parent + QStringLiteral("/archive-bench-XXXXXX"));
    RequireFolder(work, parent);
    PrintLoad();

    std::printf("generating trees and archives in %s ...\n", qPrintable(work.path()));
    std::fflush(stdout);
    const QString small = work.filePath(QStringLiteral("trees/small/tree"));
    const QString big = work.filePath(QStringLiteral("trees/big/tree"));
    const QString large = work.filePath(QStringLiteral("trees/large/tree"));
    MakeNestedTree(small, 5'000, 1);
    MakeNestedTree(big, 50'000, 3);
    MakeLargeTree(large);
    const TreeCase cases[] = {
        { "tar.gz, 5,000 files", small, Pack(small, work.filePath(QStringLiteral("small.tar.gz")), false) },
        { "zip, 5,000 files", small, Pack(small, work.filePath(QStringLiteral("small.zip")), true) },
        { "tar.gz, 50,000 files", big, Pack(big, work.filePath(QStringLiteral("big.tar.gz")), false) },
        { "zip, 50,000 files", big, Pack(big, work.filePath(QStringLiteral("big.zip")), true) },
        { "zip, 200 x 1 MB", large, Pack(large, work.filePath(QStringLiteral("large.zip")), true) },
    };
    for (const TreeCase& c : cases)
        std::printf("  %-24s %8.1f MB\n", c.Label, QFileInfo(c.Archive).size() / 1e6);
    std::printf("copy job against bsdtar -xf, %d runs each, A B A B, a fresh process each; \"F5\": the job "
                "alone, as the panel has the index; \"enter + F5\": the whole process, which builds the index first. "
                "ratio = bsdtar / ours (>= 1 means we are faster)\n",
        std::max(repetitions, MinimumPairedRuns));
    for (const TreeCase& c : cases)
        Measure(c.Label, c.Archive, c.Tree, work.filePath(QStringLiteral("out")), repetitions);
    MeasureIndexMemory(work.path());
    return 0;
}

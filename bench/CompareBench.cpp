// Compare bench: the file comparison against diff and cmp, the folder comparison against
// rsync --dry-run and a synchronisation through the model against rsync -a, in one run.
// Prints each ratio (tool time / our time; above 1 means faster) and the peak memory.
// Usage: CompareBench [PARENT_FOLDER] [REPETITIONS] [text|binary|folders|sync]

#include "BenchSupport.h"
#include "PairedRuns.h"

#include "Norvane.App/ViewModels/SyncViewModel.h"
#include "Norvane.Core/Compare/DirectorySyncEngine.h"
#include "Norvane.Core/Compare/FileDiffService.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <sys/resource.h>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

double PeakMiB(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// diff and cmp answer 1 for "differ"; only a failure to run or 2 ends the bench.
void RunComparingTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1)
        Fail(program + QStringLiteral(" failed"));
}

void Report(const char* what, double ours, double theirs, const char* tool)
{
    std::printf("%-34s ours %9.1f ms  %-6s %9.1f ms  ratio %.2fx  peak %.0f MiB (tools %.0f MiB)\n", what, ours, tool,
        theirs, theirs / ours, PeakMiB(RUSAGE_SELF), PeakMiB(RUSAGE_CHILDREN));
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        Fail(QStringLiteral("cannot write ") + path);
}

void TextFiles(const QString& dir, int repetitions)
{
    QRandomGenerator random(7);
    QStringList lines;
    for (int i = 0; i < 100'000; ++i)
        lines.append(QStringLiteral("line %1 of the text with some words to make it about eighty bytes %2")
                         .arg(i)
                         .arg(random.generate(), 10, 10, QLatin1Char('0')));
    QStringList right = lines;
    // 1,000 edits inside a 40,000-line stretch: changed, inserted and deleted lines.
    for (int e = 0; e < 1000; ++e) {
        const int at = 30'000 + e * 40;
        switch (e % 3) {
        case 0:
            right[at] = QStringLiteral("changed ") + right[at];
            break;
        case 1:
            right.insert(at, QStringLiteral("inserted %1").arg(e));
            break;
        default:
            right.removeAt(at);
            break;
        }
    }
    const QString left = dir + QStringLiteral("/left.txt");
    const QString rightPath = dir + QStringLiteral("/right.txt");
    WriteFile(left, (lines.join(u'\n') + u'\n').toUtf8());
    WriteFile(rightPath, (right.join(u'\n') + u'\n').toUtf8());
    auto local = std::make_shared<LocalFileSystemProvider>();
    FileDiffService service;
    FileDiff last;
    const PairedTiming timing = RunPaired(
        repetitions,
        [&] { last = service.Compare(local, VfsPath::FromLocal(left), local, VfsPath::FromLocal(rightPath), {}); },
        [&] {
            RunComparingTool(QStringLiteral("diff"), { left, rightPath });
        });
    if (last.Mode != DiffMode::Text || last.Added + last.Removed + last.Changed == 0)
        Fail(QStringLiteral("text comparison found nothing"));
    PrintPaired("text, 100,000 lines, 1,000 edits", timing, "diff");
}

void BinaryFiles(const QString& dir, int repetitions)
{
    const qint64 size = qint64(1) << 30;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(11);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    block[0] = '\0';
    const QString left = dir + QStringLiteral("/left.bin");
    const QString right = dir + QStringLiteral("/right.bin");
    for (const QString& path : { left, right }) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            Fail(QStringLiteral("cannot write ") + path);
        for (qint64 written = 0; written < size; written += block.size()) {
            if (path == right && written + block.size() >= size)
                block[100] = static_cast<char>(block[100] ^ 0x5A); // differ near the end
            file.write(block);
        }
    }
    auto local = std::make_shared<LocalFileSystemProvider>();
    FileDiffService service;
    FileDiff last;
    const double ours = MedianMs(repetitions,
        [&] { last = service.Compare(local, VfsPath::FromLocal(left), local, VfsPath::FromLocal(right), {}); });
    if (!last.Binary || last.Binary->Equal)
        Fail(QStringLiteral("binary comparison found no difference"));
    const double theirs = MedianMs(repetitions, [&] { RunComparingTool(QStringLiteral("cmp"), { left, right }); });
    Report("binary, 1 GiB, differ near the end", ours, theirs, "cmp");
    QFile::remove(left);
    QFile::remove(right);
}

void Trees(const QString& dir, int repetitions)
{
    const QString left = dir + QStringLiteral("/tree-left");
    const QString right = dir + QStringLiteral("/tree-right");
    const QByteArray content(100, 'x');
    for (int folder = 0; folder < 100; ++folder) {
        const QString sub = QStringLiteral("/d%1").arg(folder);
        QDir().mkpath(left + sub);
        QDir().mkpath(right + sub);
        for (int file = 0; file < 1000; ++file) {
            const QString name = sub + QStringLiteral("/f%1.dat").arg(file);
            WriteFile(left + name, content);
            // 1 % differ: a different size on the right.
            WriteFile(right + name, file % 100 == 0 ? content + "y" : content);
        }
    }
    RunTool(QStringLiteral("touch"), { QStringLiteral("-r"), left + QStringLiteral("/d0/f1.dat"), right });
    auto local = std::make_shared<LocalFileSystemProvider>();
    DirectorySyncEngine engine;
    qsizetype rows = 0;
    const double ours = MedianMs(repetitions, [&] {
        rows
            = engine.CompareAsync(local, VfsPath::FromLocal(left), local, VfsPath::FromLocal(right), SyncOptions {}, {})
                  .result()
                  .Items.size();
    });
    if (rows != 100'000)
        Fail(QStringLiteral("folder comparison gave %1 rows").arg(rows));
    const double theirs = MedianMs(repetitions, [&] {
        RunTool(
            QStringLiteral("rsync"), { QStringLiteral("-a"), QStringLiteral("--dry-run"), left + u'/', right + u'/' });
    });
    Report("folders, 2 x 100,000 files, 1 % differ", ours, theirs, "rsync");
}

// One synchronisation as the user runs it: a fresh model compares, copies and compares again.
void SynchroniseThroughTheModel(const QString& source, const QString& target, int expectedRows)
{
    auto local = std::make_shared<LocalFileSystemProvider>();
    SyncViewModel model(
        std::make_shared<DirectorySyncEngine>(), local, VfsPath::FromLocal(source), local, VfsPath::FromLocal(target));
    model.Compare().waitForFinished();
    model.Synchronize().waitForFinished();
    if (model.StatusText() != QStringLiteral("Synchronized %1 item(s)").arg(expectedRows))
        Fail(QStringLiteral("synchronisation: ") + model.StatusText());
}

// Ours and rsync -a alternately (A B A B), each into a target of its own that holds the
// source's folders but none of its files, so that every file is a row of its own. The
// targets are removed between runs, outside the timings.
void SyncAgainstRsync(const char* what, const QString& dir, const QString& source, const QStringList& folders,
    int expectedRows, int repetitions)
{
    auto freshTarget = [&](const QString& name) {
        const QString target = dir + u'/' + name;
        QDir(target).removeRecursively();
        for (const QString& folder : folders)
            QDir().mkpath(target + u'/' + folder);
        return target;
    };
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int run = 0; run < std::max(repetitions, MinimumPairedRuns); ++run) {
        QElapsedTimer timer;
        const QString oursTarget = freshTarget(QStringLiteral("sync-ours"));
        RunTool(QStringLiteral("sync"), {});
        timer.start();
        SynchroniseThroughTheModel(source, oursTarget, expectedRows);
        ours.push_back(ElapsedMs(timer));
        const QString rsyncTarget = freshTarget(QStringLiteral("sync-rsync"));
        RunTool(QStringLiteral("sync"), {});
        timer.restart();
        RunTool(QStringLiteral("rsync"), { QStringLiteral("-a"), source + u'/', rsyncTarget + u'/' });
        theirs.push_back(ElapsedMs(timer));
    }
    for (const char* name : { "sync-ours", "sync-rsync" })
        QDir(dir + u'/' + QLatin1String(name)).removeRecursively();
    PrintPaired(what, { TimingOf(ours), TimingOf(theirs) }, "rsync -a");
}

void Synchronise(const QString& dir, int repetitions)
{
    const QString source = dir + QStringLiteral("/sync-source");
    QStringList folders;
    // 20,000 small files of mixed sizes in a nested tree: 20 folders of 10 folders of 100.
    QRandomGenerator random(23);
    for (int top = 0; top < 20; ++top) {
        for (int sub = 0; sub < 10; ++sub) {
            const QString folder = QStringLiteral("t%1/s%2").arg(top).arg(sub);
            folders.append(folder);
            QDir().mkpath(source + u'/' + folder);
            for (int file = 0; file < 100; ++file)
                WriteFile(source + u'/' + folder + QStringLiteral("/f%1.dat").arg(file),
                    QByteArray(static_cast<int>(random.bounded(16 * 1024)), 'z'));
        }
    }
    SyncAgainstRsync("sync, 20,000 small files", dir, source, folders, 20'000, repetitions);
    QDir(source).removeRecursively();

    // 10 files of 100 MiB.
    QDir().mkpath(source);
    QByteArray block(1 << 20, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    for (int file = 0; file < 10; ++file) {
        QFile out(source + QStringLiteral("/big%1.bin").arg(file));
        if (!out.open(QIODevice::WriteOnly))
            Fail(QStringLiteral("cannot write ") + out.fileName());
        for (int mib = 0; mib < 100; ++mib)
            out.write(block);
    }
    SyncAgainstRsync("sync, 10 x 100 MiB", dir, source, {}, 10, repetitions);
    QDir(source).removeRecursively();
}

void RequireRsync()
{
    if (!QStandardPaths::findExecutable(QStringLiteral("rsync")).isEmpty())
        return;
    std::printf("rsync is missing; installing it\n");
    RunTool(QStringLiteral("apt-get"), { QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("rsync") });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Arguments args = ParseArguments(3);
    // A third argument runs one part alone: text, binary, folders or sync.
    const QString only = app.arguments().value(3);
    auto wanted = [&only](const char* part) { return only.isEmpty() || only == QLatin1String(part); };
    PrintLoad();
    if (wanted("folders") || wanted("sync"))
        RequireRsync();
    QTemporaryDir work(args.Parent + QStringLiteral("/compare-bench-XXXXXX"));
    RequireFolder(work, args.Parent);
    if (wanted("text"))
        TextFiles(work.path(), args.Repetitions);
    if (wanted("binary"))
        BinaryFiles(work.path(), args.Repetitions);
    if (wanted("folders"))
        Trees(work.path(), args.Repetitions);
    if (wanted("sync"))
        Synchronise(work.path(), args.Repetitions);
    return 0;
}

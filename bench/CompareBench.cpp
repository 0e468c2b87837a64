// Compare bench: the file comparison against diff and cmp, the folder comparison against
// rsync --dry-run and a synchronisation through the model against rsync -a, in one run.
// Prints each ratio (tool time / our time; above 1 means faster) and the peak memory.
// The text comparison is timed twice: in this process, and as a fresh process of its own
// (this program started with --child compare LEFT RIGHT), each against diff.
// Usage: CompareBench [PARENT_FOLDER] [REPETITIONS] [text|pathological|binary|folders|sync]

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

QStringList NumberedLines(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("line %1 of the text with some words to make it about eighty bytes %2")
                         .arg(i)
                         .arg(random.generate(), 10, 10, QLatin1Char('0')));
    return lines;
}

// `edits` edits at random places over the whole file (from its first lines to its last), at
// least three lines apart so that each stays one row: changed, inserted and deleted lines
// in turn.
QStringList Scattered(const QStringList& lines, int edits, quint32 seed)
{
    QRandomGenerator random(seed);
    const int slot = static_cast<int>(lines.size()) / edits;
    QStringList right = lines;
    // From the end, so the places still to edit keep their numbers.
    for (int e = edits - 1; e >= 0; --e) {
        const int at = e * slot + 1 + static_cast<int>(random.bounded(slot - 3));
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
    return right;
}

FileDiff CompareOnce(const QString& left, const QString& right)
{
    auto local = std::make_shared<LocalFileSystemProvider>();
    FileDiffService service;
    return service.Compare(local, VfsPath::FromLocal(left), local, VfsPath::FromLocal(right), {});
}

// The child's side of a fresh-process run: one comparison, its counts on the output.
int ChildCompare(const QString& left, const QString& right)
{
    const FileDiff diff = CompareOnce(left, right);
    std::printf("%d %d %d %d\n", diff.Changed, diff.Added, diff.Removed, diff.Approximate ? 1 : 0);
    return 0;
}

QStringList RunSelf(const QStringList& arguments)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        Fail(QStringLiteral("the child failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromLatin1(process.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
}

struct Expected
{
    int Changed;
    int Added;
    int Removed;
};

void RequireCounts(const char* what, int changed, int added, int removed, bool approximate, const Expected& expected)
{
    if (changed != expected.Changed || added != expected.Added || removed != expected.Removed || approximate)
        Fail(QStringLiteral("%1: %2 changed, %3 added, %4 removed%5; expected %6, %7, %8")
                 .arg(QLatin1String(what))
                 .arg(changed)
                 .arg(added)
                 .arg(removed)
                 .arg(approximate ? QStringLiteral(" (approximate)") : QString())
                 .arg(expected.Changed)
                 .arg(expected.Added)
                 .arg(expected.Removed));
}

struct TextPair
{
    QString Left;
    QString Right;
};

TextPair WritePair(const QString& dir, const QStringList& left, const QStringList& right)
{
    const TextPair pair { dir + QStringLiteral("/left.txt"), dir + QStringLiteral("/right.txt") };
    WriteFile(pair.Left, (left.join(u'\n') + u'\n').toUtf8());
    WriteFile(pair.Right, (right.join(u'\n') + u'\n').toUtf8());
    return pair;
}

template <typename Ours> PairedTiming AgainstDiff(const TextPair& pair, int repetitions, Ours ours)
{
    return RunPaired(repetitions, ours, [&] { RunComparingTool(QStringLiteral("diff"), { pair.Left, pair.Right }); });
}

// The comparison in this process (as the window runs it, a warm process) and in a fresh
// process of its own (start, read, compare, exit), each against diff on the same files.
void TimeText(const char* what, const QString& dir, const QStringList& lines, const QStringList& right,
    const Expected& expected, int repetitions)
{
    const TextPair pair = WritePair(dir, lines, right);
    FileDiff last;
    const PairedTiming inProcess = AgainstDiff(pair, repetitions, [&] { last = CompareOnce(pair.Left, pair.Right); });
    RequireCounts(what, last.Changed, last.Added, last.Removed, last.Approximate, expected);
    PrintPaired(qPrintable(QStringLiteral("%1: comparison").arg(QLatin1String(what))), inProcess, "diff");
    QStringList counts;
    const PairedTiming fresh = AgainstDiff(pair, repetitions, [&] {
        counts = RunSelf({ QStringLiteral("--child"), QStringLiteral("compare"), pair.Left, pair.Right });
    });
    if (counts.size() != 4)
        Fail(QStringLiteral("the child printed no counts"));
    RequireCounts(what, counts[0].toInt(), counts[1].toInt(), counts[2].toInt(), counts[3] != u'0', expected);
    PrintPaired(qPrintable(QStringLiteral("%1: fresh process").arg(QLatin1String(what))), fresh, "diff");
}

void TextFiles(const QString& dir, int repetitions)
{
    const QStringList lines = NumberedLines(100'000, 7);
    // 300 edits over the whole file: 100 changed, 100 inserted, 100 deleted lines.
    TimeText(
        "text, 100,000 lines, 300 scattered", dir, lines, Scattered(lines, 300, 8), { 100, 100, 100 }, repetitions);
    TimeText("text, 100,000 lines, 3,000 scattered", dir, lines, Scattered(lines, 3000, 9), { 1000, 1000, 1000 },
        repetitions);
}

// Two files with little in common but much repeated: the search gives up, and the time it
// takes to do so is what a user waits for.
void PathologicalFiles(const QString& dir, int repetitions)
{
    QRandomGenerator random(13);
    QStringList left;
    QStringList right;
    for (int i = 0; i < 100'000; ++i) {
        left.append(QStringLiteral("value %1").arg(random.bounded(40)));
        right.append(QStringLiteral("value %1").arg(random.bounded(40)));
    }
    const TextPair pair = WritePair(dir, left, right);
    FileDiff last;
    const PairedTiming timing = AgainstDiff(pair, repetitions, [&] { last = CompareOnce(pair.Left, pair.Right); });
    PrintPaired(last.Approximate ? "text, pathological (approximate)" : "text, pathological (exact)", timing, "diff");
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
    FileDiff last;
    const double ours = MedianMs(repetitions, [&] { last = CompareOnce(left, right); });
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
    if (app.arguments().value(1) == QLatin1String("--child") && app.arguments().size() == 5)
        return ChildCompare(app.arguments()[3], app.arguments()[4]);
    const Arguments args = ParseArguments(3);
    // A third argument runs one part alone: text, pathological, binary, folders or sync.
    const QString only = app.arguments().value(3);
    auto wanted = [&only](const char* part) { return only.isEmpty() || only == QLatin1String(part); };
    PrintLoad();
    if (wanted("folders") || wanted("sync"))
        RequireRsync();
    QTemporaryDir work(args.Parent + QStringLiteral("/compare-bench-XXXXXX"));
    RequireFolder(work, args.Parent);
    if (wanted("text"))
        TextFiles(work.path(), args.Repetitions);
    if (wanted("pathological"))
        PathologicalFiles(work.path(), args.Repetitions);
    if (wanted("binary"))
        BinaryFiles(work.path(), args.Repetitions);
    if (wanted("folders"))
        Trees(work.path(), args.Repetitions);
    if (wanted("sync"))
        Synchronise(work.path(), args.Repetitions);
    return 0;
}

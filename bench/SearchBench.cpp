// Searches a tree of 100,000 text files (256 B to 64 KiB each, all below the 1 MiB content
// cap, so both sides read the same bytes) in folders of 1 to 500 files at depths that vary,
// as a user's tree is, a few files holding the needle. SearchEngine over the local provider
// runs in a fresh process each time (this program started with --child), as a user's first
// search does; it is timed against the usual tools: content against `grep -r -l` (plain, -i,
// -E) and the mask "*.log" against `find DIR -name '*.log'`. The tools write into a pipe that
// we read (GNU grep stops at the first match when it writes to /dev/null). The cache is warmed
// first; the two sides run alternately, REPETITIONS times each (at least five), and the
// medians count, with their spread. It prints the times and the ratio tool time / our time
// (1.0 = as fast as the tool). The hit counts of both sides must agree or the bench fails.
//
// Usage: SearchBench [PARENT_FOLDER] [REPETITIONS] [PART_OF_A_LABEL]
//        SearchBench --make-tree FOLDER (the tree alone, to profile one side by hand)

#include "BenchSupport.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Search/SearchEngine.h"
#include "Norvane.Core/Search/SearchHit.h"
#include "PairedRuns.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr int Files = 100000;
constexpr int NeedleEvery = 9973;

// Most folders hold a few dozen files and some hold hundreds; each hangs under a folder made
// before it, so the depth varies too. The shape comes from a fixed seed, not from a pattern
// the walk could profit from.
int FolderSize(QRandomGenerator& random)
{
    const double u = random.generateDouble();
    if (random.bounded(10) < 9)
        return std::clamp(static_cast<int>(std::exp(u * std::log(60.0))), 1, 60);
    return std::clamp(static_cast<int>(60.0 * std::exp(u * std::log(500.0 / 60.0))), 60, 500);
}

qint64 FileSize(QRandomGenerator& random)
{
    const int kind = random.bounded(20);
    if (kind < 10)
        return 256 + random.bounded(4096 - 256);
    if (kind < 19)
        return 4096 + random.bounded(12 * 1024);
    return 16384 + random.bounded(48 * 1024);
}

// Returns the number of folders made.
int MakeTree(const QString& root)
{
    static const char* words[] = { "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
        "juliet", "kilo", "lima", "mike", "november", "oscar", "papa", "Quebec", "Romeo" };
    QRandomGenerator random(11);
    QStringList folders { root };
    if (!QDir().mkpath(root))
        Fail(QStringLiteral("cannot create ") + root);
    int index = 0;
    while (index < Files) {
        const QString folder
            = QStringLiteral("%1/d%2").arg(folders[random.bounded(folders.size())]).arg(folders.size());
        if (!QDir().mkdir(folder))
            Fail(QStringLiteral("cannot create ") + folder);
        folders.append(folder);
        const int count = std::min(FolderSize(random), Files - index);
        for (int i = 0; i < count; ++i, ++index) {
            const qint64 size = FileSize(random);
            QByteArray text;
            text.reserve(size + 64);
            while (text.size() < size) {
                for (int w = 0; w < 10; ++w)
                    text.append(words[random.bounded(18)]).append(' ');
                text.append('\n');
            }
            text.truncate(size - 1);
            text.append('\n');
            if (index % NeedleEvery == 0)
                text.replace(size / 2, 9, "zqxneedle");
            const QString name = QStringLiteral("%1/f%2.%3").arg(folder).arg(i).arg(i % 5 == 0 ? "log" : "txt");
            QFile file(name);
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                Fail(QStringLiteral("cannot write ") + name);
        }
    }
    return static_cast<int>(folders.size()) - 1;
}

int ToolCount(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        Fail(program + QStringLiteral(" failed"));
    return static_cast<int>(process.readAllStandardOutput().count('\n'));
}

struct Case
{
    const char* Label;
    QString Program;
    QStringList Arguments;
    SearchCriteria Criteria;
};

QList<Case> Cases(const QString& root)
{
    SearchCriteria plain;
    plain.ContentQuery = QStringLiteral("zqxneedle");
    plain.MatchCase = true;
    SearchCriteria folded;
    folded.ContentQuery = QStringLiteral("ZQXNeedle");
    SearchCriteria extended;
    extended.ContentQuery = QStringLiteral("zqx(needle|thimble)");
    extended.ContentIsRegex = true;
    extended.MatchCase = true;
    SearchCriteria names;
    names.NameMask = QStringLiteral("*.log");
    return {
        { "content plain   vs grep -r -l   ", QStringLiteral("grep"), { "-r", "-l", "zqxneedle", root }, plain },
        { "content -i      vs grep -r -l -i", QStringLiteral("grep"), { "-r", "-l", "-i", "ZQXNeedle", root }, folded },
        { "content regex   vs grep -r -l -E", QStringLiteral("grep"), { "-r", "-l", "-E", "zqx(needle|thimble)", root },
            extended },
        { "names *.log     vs find -name   ", QStringLiteral("find"), { root, "-name", "*.log" }, names },
    };
}

// Our side, in a fresh process: the hit count it prints.
int ChildCount(qsizetype caseIndex, const QString& root)
{
    QProcess process;
    process.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--child"), QString::number(caseIndex), root });
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        Fail(QStringLiteral("the child failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    bool ok = false;
    const int count = process.readAllStandardOutput().trimmed().toInt(&ok);
    if (!ok)
        Fail(QStringLiteral("the child printed no count"));
    return count;
}

// The child's side of a fresh-process run: one search, its hit count on the output.
int RunChild(int caseIndex, const QString& root)
{
    const QList<Case> cases = Cases(root);
    if (caseIndex < 0 || caseIndex >= cases.size())
        Fail(QStringLiteral("no such case"));
    int count = 0;
    SearchEngine()
        .Search(std::make_shared<LocalFileSystemProvider>(), VfsPath::FromLocal(root), cases[caseIndex].Criteria)
        .Run([&](const SearchHit&) {
            ++count;
            return true;
        });
    std::printf("%d\n", count);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--child") && app.arguments().size() == 4)
        return RunChild(app.arguments()[2].toInt(), app.arguments()[3]);
    // Only the tree, for profiling a side on its own.
    if (app.arguments().value(1) == QLatin1String("--make-tree") && app.arguments().size() == 3) {
        std::printf("%d folders\n", MakeTree(app.arguments()[2]));
        return 0;
    }
    const Arguments args = ParseArguments(MinimumPairedRuns);
    PrintLoad();
    QTemporaryDir folder(args.Parent + QStringLiteral("/search-bench-XXXXXX"));
    RequireFolder(folder, args.Parent);
    const QString root = folder.path() + QStringLiteral("/tree");
    QElapsedTimer made;
    made.start();
    const int folders = MakeTree(root);
    std::printf("tree: %d files in %d folders of 1 to 500, made in %.0f ms\n", Files, folders, ElapsedMs(made));
    ToolCount(QStringLiteral("grep"), { QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("warm"), root });

    const QList<Case> cases = Cases(root);
    // A third argument runs only the cases whose label holds it.
    const QString only = app.arguments().value(3);
    for (qsizetype k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        if (!QLatin1String(c.Label).contains(only))
            continue;
        int oursCount = -1;
        int toolCount = -1;
        const PairedTiming timing = RunPaired(
            args.Repetitions, [&] { oursCount = ChildCount(k, root); },
            [&] { toolCount = ToolCount(c.Program, c.Arguments); });
        if (oursCount != toolCount)
            Fail(QStringLiteral("%1: %2 hits against the tool's %3").arg(c.Label).arg(oursCount).arg(toolCount));
        std::printf("hits %6d  ", oursCount);
        PrintPaired(c.Label, timing, qPrintable(c.Program));
    }
    return 0;
}

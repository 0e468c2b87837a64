// Searches a tree of 100,000 text files (4-16 KiB each, all below the 1 MiB content cap, so
// both sides read the same bytes) in 2,000 folders, a few of them holding the needle, with
// SearchEngine over the local provider and with the usual tools, in the same run:
// content against `grep -r -l` (plain, -i, -E) and the mask "*.log" against
// `find DIR -name '*.log'`. The tools write into a pipe that we read (GNU grep stops at the
// first match when it writes to /dev/null). The cache is warmed first; the two sides run
// alternately, REPETITIONS times each (at least five), and the medians count, with their
// spread. It prints the times and the ratio tool time / our time (1.0 = as fast as the
// tool). The hit counts of both sides must agree or the bench fails.
//
// Usage: SearchBench [PARENT_FOLDER] [REPETITIONS] [PART_OF_A_LABEL]

#include "BenchSupport.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Search/SearchEngine.h"
#include "Norvane.Core/Search/SearchHit.h"
#include "PairedRuns.h"

#include <QFile>
#include <QRandomGenerator>

#include <limits>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr int Folders = 2000;
constexpr int FilesPerFolder = 50;
constexpr int NeedleEvery = 9973;

void MakeTree(const QString& root)
{
    static const char* words[] = { "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
        "juliet", "kilo", "lima", "mike", "november", "oscar", "papa", "Quebec", "Romeo" };
    QRandomGenerator random(11);
    int index = 0;
    for (int f = 0; f < Folders; ++f) {
        const QString folder = QStringLiteral("%1/d%2/e%3").arg(root).arg(f % 40).arg(f);
        if (!QDir().mkpath(folder))
            Fail(QStringLiteral("cannot create ") + folder);
        for (int i = 0; i < FilesPerFolder; ++i, ++index) {
            const qint64 size = 4096 + random.bounded(12 * 1024);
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
}

int ToolCount(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        Fail(program + QStringLiteral(" failed"));
    return static_cast<int>(process.readAllStandardOutput().count('\n'));
}

int EngineCount(const std::shared_ptr<IFileSystemProvider>& provider, const VfsPath& root, const SearchCriteria& c)
{
    int count = 0;
    SearchEngine().Search(provider, root, c).Run([&](const SearchHit&) {
        ++count;
        return true;
    });
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Arguments args = ParseArguments(MinimumPairedRuns);
    PrintLoad();
    QTemporaryDir folder(args.Parent + QStringLiteral("/search-bench-XXXXXX"));
    RequireFolder(folder, args.Parent);
    const QString root = folder.path() + QStringLiteral("/tree");
    QElapsedTimer made;
    made.start();
    MakeTree(root);
    std::printf("tree: %d files in %d folders, made in %.0f ms\n", Folders * FilesPerFolder, Folders, ElapsedMs(made));
    ToolCount(QStringLiteral("grep"), { QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("warm"), root });

    auto local = std::make_shared<LocalFileSystemProvider>();
    const VfsPath rootPath = VfsPath::FromLocal(root);
    struct Case
    {
        const char* Label;
        QString Program;
        QStringList Arguments;
        SearchCriteria Criteria;
    };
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
    const QList<Case> cases {
        { "content plain   vs grep -r -l   ", QStringLiteral("grep"), { "-r", "-l", "zqxneedle", root }, plain },
        { "content -i      vs grep -r -l -i", QStringLiteral("grep"), { "-r", "-l", "-i", "ZQXNeedle", root }, folded },
        { "content regex   vs grep -r -l -E", QStringLiteral("grep"), { "-r", "-l", "-E", "zqx(needle|thimble)", root },
            extended },
        { "names *.log     vs find -name   ", QStringLiteral("find"), { root, "-name", "*.log" }, names },
    };
    // A third argument runs only the cases whose label holds it.
    const QString only = app.arguments().value(3);
    for (const Case& c : cases) {
        if (!QLatin1String(c.Label).contains(only))
            continue;
        int oursCount = -1;
        int toolCount = -1;
        const PairedTiming timing = RunPaired(
            args.Repetitions, [&] { oursCount = EngineCount(local, rootPath, c.Criteria); },
            [&] { toolCount = ToolCount(c.Program, c.Arguments); });
        if (oursCount != toolCount)
            Fail(QStringLiteral("%1: %2 hits against the tool's %3").arg(c.Label).arg(oursCount).arg(toolCount));
        std::printf("hits %6d  ", oursCount);
        PrintPaired(c.Label, timing, qPrintable(c.Program));
    }
    return 0;
}

/*
 * Checks that files in a rename batch end at their new name, back at their old one, or in the list
 * of stranded paths. Run takes pairs of a current path and a new name, and fills a log of pairs
 * pointing the other way: where a file is now and the name it had. Feeding that log to a second
 * Run therefore undoes the first. Files pass through temporary names between the two phases of a
 * run, which is what lets names be swapped. Local files cover the plain case, and an in-memory
 * provider makes chosen steps fail through its BeforeRename hook.
 */
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Rename/BatchRenamer.h"
#include "Support/RenamingMemoryProvider.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

using OverwritingProvider = RenamingMemoryProvider;

// A failed ASSERT returns from this helper alone, so the calling test goes on and its later checks
// fail too. The data reaches the disk when QFile closes on leaving the scope.
void Write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The "<missing>" marker keeps an absent file apart from an empty one, which would read as an
// empty array.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(BatchRenamer, SwapsTwoLocalFilesAndUndoesTheSwap)
{
    QTemporaryDir dir;
    Write(dir.filePath(QStringLiteral("1.txt")), "one");
    Write(dir.filePath(QStringLiteral("2.txt")), "two");
    LocalFileSystemProvider local;
    const VfsPath one = VfsPath::FromLocal(dir.filePath(QStringLiteral("1.txt")));
    const VfsPath two = VfsPath::FromLocal(dir.filePath(QStringLiteral("2.txt")));

    QList<RenamePair> renamed;
    // Each target is the other file's current name, so neither file could move first without
    // meeting the other. Both must be parked before either takes its final name.
    BatchRenamer::Run(local, { { one, QStringLiteral("2.txt") }, { two, QStringLiteral("1.txt") } }, renamed);
    EXPECT_EQ(renamed.size(), 2);
    // The content "one" now sits at 2.txt, so its log entry pairs the path of 2.txt with the old
    // name 1.txt. Checking with contains leaves the order of the log open.
    EXPECT_TRUE(renamed.contains(RenamePair { two, QStringLiteral("1.txt") }));
    EXPECT_TRUE(renamed.contains(RenamePair { one, QStringLiteral("2.txt") }));
    EXPECT_EQ(Read(one.ToLocalPath()), QByteArray("two"));
    EXPECT_EQ(Read(two.ToLocalPath()), QByteArray("one"));

    QList<RenamePair> reverted;
    BatchRenamer::Run(local, renamed, reverted);
    EXPECT_EQ(reverted.size(), 2);
    EXPECT_EQ(Read(one.ToLocalPath()), QByteArray("one"));
    EXPECT_EQ(Read(two.ToLocalPath()), QByteArray("two"));
    // The exact listing also shows that no visible temporary name is left over from the two runs.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "1.txt", "2.txt" }));
}

TEST(BatchRenamer, NeverReplacesAFileOutsideTheBatch)
{
    OverwritingProvider provider;
    provider.AddFile(QStringLiteral("/d/a.txt"), "batch");
    provider.AddFile(QStringLiteral("/d/b.txt"), "batch b");
    provider.AddFile(QStringLiteral("/d/keep.txt"), "precious");
    QList<RenamePair> renamed;
    // The first pair aims at a file the batch does not move, so it must be refused even though
    // this provider would replace the target. The second pair has a free target and must still go
    // through.
    BatchRenamer::Run(provider,
        { { provider.PathOf(QStringLiteral("/d/a.txt")), QStringLiteral("keep.txt") },
            { provider.PathOf(QStringLiteral("/d/b.txt")), QStringLiteral("c.txt") } },
        renamed);
    EXPECT_EQ(provider.Content(QStringLiteral("/d/keep.txt")), QByteArray("precious"));
    EXPECT_EQ(provider.Content(QStringLiteral("/d/a.txt")), QByteArray("batch"));
    // A refused pair leaves no log entry, so an undo would touch c.txt and nothing else.
    EXPECT_EQ(
        renamed, (QList<RenamePair> { { provider.PathOf(QStringLiteral("/d/c.txt")), QStringLiteral("b.txt") } }));
    EXPECT_EQ(provider.Names(QStringLiteral("/d")), QStringList({ "a.txt", "c.txt", "keep.txt" }));
}

TEST(BatchRenamer, FailedStepsAreSkippedAndPutBack)
{
    OverwritingProvider provider;
    for (const char* name : { "a", "b", "c" })
        provider.AddFile(QStringLiteral("/d/") + QLatin1String(name), name);
    // The two errors hit different phases: a fails while leaving its own name, b when it already
    // sits at a temporary name. So a needs no repair, while b must be moved back to "b".
    provider.BeforeRename = [](const QString& from, const QString& to) {
        if (from == QLatin1String("/d/a")) // first phase of a
            throw AccessDeniedError(QStringLiteral("denied"));
        if (to == QLatin1String("/d/b2")) // second phase of b
            throw IoError(QStringLiteral("disk trouble"));
    };
    QList<RenamePair> renamed;
    // The last pair names the root folder, which has no name of its own to change. It must be
    // passed over without ending the run for the others.
    BatchRenamer::Run(provider,
        { { provider.PathOf(QStringLiteral("/d/a")), QStringLiteral("a2") },
            { provider.PathOf(QStringLiteral("/d/b")), QStringLiteral("b2") },
            { provider.PathOf(QStringLiteral("/d/c")), QStringLiteral("c2") },
            { provider.PathOf(QStringLiteral("/")), QStringLiteral("root") } },
        renamed);
    EXPECT_EQ(renamed, (QList<RenamePair> { { provider.PathOf(QStringLiteral("/d/c2")), QStringLiteral("c") } }));
    EXPECT_EQ(provider.Names(QStringLiteral("/d")), QStringList({ "a", "b", "c2" }));
}

TEST(BatchRenamer, AnotherErrorEndsTheRunWithNothingLeftAtATemporaryName)
{
    OverwritingProvider provider;
    for (const char* name : { "a", "b", "c" })
        provider.AddFile(QStringLiteral("/d/") + QLatin1String(name), name);
    // This error type is not one that Run skips, unlike the access and I/O errors of the test
    // above. It strikes in the second phase, when a has its final name and b and c are still
    // parked.
    provider.BeforeRename = [](const QString&, const QString& to) {
        if (to == QLatin1String("/d/b2"))
            throw InvalidOperationError(QStringLiteral("session lost its mind"));
    };
    QList<RenamePair> renamed;
    EXPECT_THROW(BatchRenamer::Run(provider,
                     { { provider.PathOf(QStringLiteral("/d/a")), QStringLiteral("a2") },
                         { provider.PathOf(QStringLiteral("/d/b")), QStringLiteral("b2") },
                         { provider.PathOf(QStringLiteral("/d/c")), QStringLiteral("c2") } },
                     renamed),
        InvalidOperationError);
    // The rename that succeeded before the failure is in the log; the rest are back.
    EXPECT_EQ(renamed, (QList<RenamePair> { { provider.PathOf(QStringLiteral("/d/a2")), QStringLiteral("a") } }));
    // c is back at its old name although nothing was wrong with it: the error at b ended the run
    // before c's turn for c2, and the cleanup had to return both.
    EXPECT_EQ(provider.Names(QStringLiteral("/d")), QStringList({ "a2", "b", "c" }));
}

TEST(BatchRenamer, AChainWhoseLastNameIsTakenStaysAsItWas)
{
    // Renumbering 1 to 2 and 2 to 3 while 3 lies outside the batch: 2 must keep its name,
    // so 1 cannot take it.
    QTemporaryDir dir;
    for (const char* name : { "1.txt", "2.txt", "3.txt" })
        Write(dir.filePath(QLatin1String(name)), name);
    LocalFileSystemProvider local;
    const auto at = [&](const char* name) { return VfsPath::FromLocal(dir.filePath(QLatin1String(name))); };
    QList<RenamePair> renamed;
    // The returned list holds the paths of files stuck at a temporary name. An empty list and an
    // empty log together mean that the whole chain was undone.
    const QList<VfsPath> stranded = BatchRenamer::Run(
        local, { { at("1.txt"), QStringLiteral("2.txt") }, { at("2.txt"), QStringLiteral("3.txt") } }, renamed);
    EXPECT_TRUE(stranded.isEmpty());
    EXPECT_TRUE(renamed.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "1.txt", "2.txt", "3.txt" }));
    // Each file holds its own name as content, so a file that ended up under another's name would
    // show here even though the listing is the same.
    for (const char* name : { "1.txt", "2.txt", "3.txt" })
        EXPECT_EQ(Read(dir.filePath(QLatin1String(name))), QByteArray(name));

    // A server that replaces on rename loses nothing either.
    OverwritingProvider server;
    for (const char* name : { "1", "2", "3" })
        server.AddFile(QStringLiteral("/d/") + QLatin1String(name), name);
    renamed.clear();
    BatchRenamer::Run(server,
        { { server.PathOf(QStringLiteral("/d/1")), QStringLiteral("2") },
            { server.PathOf(QStringLiteral("/d/2")), QStringLiteral("3") } },
        renamed);
    EXPECT_EQ(server.Names(QStringLiteral("/d")), QStringList({ "1", "2", "3" }));
    for (const char* name : { "1", "2", "3" })
        EXPECT_EQ(server.Content(QStringLiteral("/d/") + QLatin1String(name)), QByteArray(name));
}

TEST(BatchRenamer, AFileThatCannotGoBackIsNamedAndUndoable)
{
    OverwritingProvider provider;
    provider.AddFile(QStringLiteral("/d/a"), "a");
    provider.AddFile(QStringLiteral("/d/b"), "b");
    // a's final rename fails, and so does every rename of its temporary name after that.
    QString parkedA;
    // The temporary name is chosen inside Run, so the hook learns it from the first rename of
    // /d/a. From then on it blocks both the final step to "c" and the attempt to go back to "a".
    provider.BeforeRename = [&](const QString& from, const QString& to) {
        if (from == QLatin1String("/d/a"))
            parkedA = to;
        else if (!parkedA.isEmpty() && from == parkedA)
            throw IoError(QStringLiteral("stuck"));
    };
    QList<RenamePair> renamed;
    const QList<VfsPath> stranded = BatchRenamer::Run(provider,
        { { provider.PathOf(QStringLiteral("/d/a")), QStringLiteral("c") },
            { provider.PathOf(QStringLiteral("/d/b")), QStringLiteral("d") } },
        renamed);
    ASSERT_EQ(stranded, QList<VfsPath> { provider.PathOf(parkedA) });
    // A stranded file is logged as well, with its temporary path and its old name. That entry is
    // what makes the second Run able to bring it home.
    EXPECT_TRUE(renamed.contains(RenamePair { provider.PathOf(parkedA), QStringLiteral("a") }));
    EXPECT_TRUE(renamed.contains(RenamePair { provider.PathOf(QStringLiteral("/d/d")), QStringLiteral("b") }));

    // The hook must go before the undo, since it would still throw for the parked name.
    provider.BeforeRename = nullptr;
    QList<RenamePair> reverted;
    EXPECT_TRUE(BatchRenamer::Run(provider, renamed, reverted).isEmpty());
    EXPECT_EQ(provider.Names(QStringLiteral("/d")), QStringList({ "a", "b" }));
    EXPECT_EQ(provider.Content(QStringLiteral("/d/a")), QByteArray("a"));
}

TEST(BatchRenamer, RefusesANameThatLeavesTheFolder)
{
    OverwritingProvider provider;
    provider.AddFile(QStringLiteral("/d/a"), "a");
    QList<RenamePair> renamed;
    BatchRenamer::Run(provider,
        { { provider.PathOf(QStringLiteral("/d/a")), QStringLiteral("../a") },
            { provider.PathOf(QStringLiteral("/d/a")), QStringLiteral("..") } },
        renamed);
    EXPECT_TRUE(renamed.isEmpty());
    // The count of zero shows that the names are rejected before the first phase: the file is not
    // even moved to a temporary name.
    EXPECT_EQ(provider.Renames, 0);
}

} // namespace

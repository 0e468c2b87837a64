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

void Write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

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
    BatchRenamer::Run(local, { { one, QStringLiteral("2.txt") }, { two, QStringLiteral("1.txt") } }, renamed);
    EXPECT_EQ(renamed, (QList<RenamePair> { { two, QStringLiteral("1.txt") }, { one, QStringLiteral("2.txt") } }));
    EXPECT_EQ(Read(one.ToLocalPath()), QByteArray("two"));
    EXPECT_EQ(Read(two.ToLocalPath()), QByteArray("one"));

    QList<RenamePair> reverted;
    BatchRenamer::Run(local, renamed, reverted);
    EXPECT_EQ(reverted.size(), 2);
    EXPECT_EQ(Read(one.ToLocalPath()), QByteArray("one"));
    EXPECT_EQ(Read(two.ToLocalPath()), QByteArray("two"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "1.txt", "2.txt" }));
}

TEST(BatchRenamer, NeverReplacesAFileOutsideTheBatch)
{
    OverwritingProvider provider;
    provider.AddFile(QStringLiteral("/d/a.txt"), "batch");
    provider.AddFile(QStringLiteral("/d/b.txt"), "batch b");
    provider.AddFile(QStringLiteral("/d/keep.txt"), "precious");
    QList<RenamePair> renamed;
    BatchRenamer::Run(provider,
        { { provider.PathOf(QStringLiteral("/d/a.txt")), QStringLiteral("keep.txt") },
            { provider.PathOf(QStringLiteral("/d/b.txt")), QStringLiteral("c.txt") } },
        renamed);
    EXPECT_EQ(provider.Content(QStringLiteral("/d/keep.txt")), QByteArray("precious"));
    EXPECT_EQ(provider.Content(QStringLiteral("/d/a.txt")), QByteArray("batch"));
    EXPECT_EQ(
        renamed, (QList<RenamePair> { { provider.PathOf(QStringLiteral("/d/c.txt")), QStringLiteral("b.txt") } }));
    EXPECT_EQ(provider.Names(QStringLiteral("/d")), QStringList({ "a.txt", "c.txt", "keep.txt" }));
}

TEST(BatchRenamer, FailedStepsAreSkippedAndPutBack)
{
    OverwritingProvider provider;
    for (const char* name : { "a", "b", "c" })
        provider.AddFile(QStringLiteral("/d/") + QLatin1String(name), name);
    provider.BeforeRename = [](const QString& from, const QString& to) {
        if (from == QLatin1String("/d/a")) // first phase of a
            throw AccessDeniedError(QStringLiteral("denied"));
        if (to == QLatin1String("/d/b2")) // second phase of b
            throw IoError(QStringLiteral("disk trouble"));
    };
    QList<RenamePair> renamed;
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
    EXPECT_EQ(provider.Names(QStringLiteral("/d")), QStringList({ "a2", "b", "c" }));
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
    EXPECT_EQ(provider.Renames, 0);
}

} // namespace

#include "FileSystem/ArchiveFixtures.h"

#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"
#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Support/ScriptedResolver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

struct StoredOrderCase
{
    const char* FileName;
    FixtureFormat Format;
    FixtureFilter Filter;
};

void PrintTo(const StoredOrderCase& c, std::ostream* os)
{
    *os << c.FileName;
}

class CopyFromArchiveTest : public ::testing::TestWithParam<StoredOrderCase>
{
};

// Stored the way archivers walk a tree, which is not the order of a listing: the root's
// own file first, a folder's files before and after its subfolders, every folder entry
// after its files, and entries too large to be kept while passed over.
QList<FixtureEntry> FoldersStoredAfterTheirFiles()
{
    return {
        File("top/late.txt", QByteArray(2 * 1024 * 1024 + 5, 'l')),
        File("top/b/deep/z.txt", "zzz"),
        File("top/a/big.bin", QByteArray(3 * 1024 * 1024 + 17, 'q')),
        File("top/own.txt", "own"),
        File("top/a/y.txt", "yyy"),
        Folder("top/b/deep/"),
        Folder("top/b/"),
        Folder("top/a/"),
        Folder("top/empty/"),
        Folder("top/"),
        File("root.txt", "root file, stored last"),
    };
}

TEST_P(CopyFromArchiveTest, FoldersStoredAfterTheirFilesUnpackCompletelyInOnePass)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QString::fromLatin1(GetParam().FileName));
    const QList<FixtureEntry> entries = FoldersStoredAfterTheirFiles();
    WriteArchive(archive, GetParam().Format, GetParam().Filter, entries);
    const QString target = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(target));

    const int openedBefore = ArchiveReader::OpenedCount();
    auto archives = std::make_shared<ArchiveFileSystemProvider>();
    const VfsPath root(QStringLiteral("zip"), QStringLiteral("/"), VfsPath::FromLocal(archive));
    QList<VfsPath> selection;
    for (const FileSystemEntry& entry : archives->Enumerate(root, {}))
        selection.append(entry.Path);
    CopyOperation job(
        archives, std::make_shared<LocalFileSystemProvider>(), selection, VfsPath::FromLocal(target), 0, false, true);
    job.Run(std::make_shared<AutoSkipConflictResolver>(), {});

    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    // One reader for the listing, one that walks forward through every entry it copies.
    EXPECT_EQ(ArchiveReader::OpenedCount() - openedBefore, 2);
    int files = 0;
    for (const FixtureEntry& entry : entries) {
        const QString path = target + QLatin1Char('/') + QString::fromUtf8(entry.Name);
        if (entry.IsDirectory) {
            EXPECT_TRUE(QFileInfo(path).isDir()) << entry.Name.constData();
            continue;
        }
        ++files;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entry.Name.constData();
        EXPECT_EQ(file.readAll(), entry.Data) << entry.Name.constData();
    }
    int written = 0;
    for (QDirIterator it(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++written;
    EXPECT_EQ(written, files) << "no temporary or extra file is left";
    EXPECT_EQ(job.Progress().ItemsDone, files);
}

INSTANTIATE_TEST_SUITE_P(Formats, CopyFromArchiveTest,
    ::testing::Values(StoredOrderCase { "stored.tar.gz", FixtureFormat::Tar, FixtureFilter::Gzip },
        StoredOrderCase { "stored.zip", FixtureFormat::Zip, FixtureFilter::None },
        StoredOrderCase { "stored.tar", FixtureFormat::Tar, FixtureFilter::None },
        StoredOrderCase { "stored.7z", FixtureFormat::SevenZip, FixtureFilter::None }));

TEST(CopyFromArchiveConflictTest, ExistingTargetsAreAskedInStoredOrderAndSettledWithoutReadingAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("conflicts.tar.gz"));
    WriteArchive(archive, FixtureFormat::Tar, FixtureFilter::Gzip,
        { File("top/c.txt", "new c"), File("top/a.txt", "new a"), File("top/b.txt", "new b") });
    const QString target = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/top")));
    for (const char* name : { "a.txt", "c.txt" }) {
        QFile file(target + QStringLiteral("/top/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("old ") + name[0]);
    }

    const int openedBefore = ArchiveReader::OpenedCount();
    auto archives = std::make_shared<ArchiveFileSystemProvider>();
    const VfsPath top(QStringLiteral("zip"), QStringLiteral("/top"), VfsPath::FromLocal(archive));
    CopyOperation job(
        archives, std::make_shared<LocalFileSystemProvider>(), { top }, VfsPath::FromLocal(target), 0, false, true);
    auto resolver = std::make_shared<ScriptedResolver>(QList<ConflictDecision> {
        { ConflictAction::Skip, false, std::nullopt }, { ConflictAction::Overwrite, false, std::nullopt } });
    job.Run(resolver, {});

    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    ASSERT_EQ(resolver->Asked().size(), 2);
    EXPECT_EQ(resolver->Asked()[0].Source.Name, QStringLiteral("c.txt"));
    EXPECT_EQ(resolver->Asked()[1].Source.Name, QStringLiteral("a.txt"));
    EXPECT_EQ(ArchiveReader::OpenedCount() - openedBefore, 2);
    const auto read = [&](const char* name) {
        QFile file(target + QStringLiteral("/top/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    };
    EXPECT_EQ(read("c.txt"), "old c");
    EXPECT_EQ(read("a.txt"), "new a");
    EXPECT_EQ(read("b.txt"), "new b");
}

} // namespace

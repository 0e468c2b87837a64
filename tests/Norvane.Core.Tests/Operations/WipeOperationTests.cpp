/*
 * Runs wipe jobs over an in-memory file system and checks what they write, in which order, and
 * what they leave behind. The Wipe helper turns paths into a selection, runs the job to its end
 * and keeps it in a member, so a test can afterwards read progress and error text from the job,
 * and write sizes and the call log from the file system. Files, hooks and failures have to be set
 * up before Wipe is called, because the job has ended when it returns.
 */
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/WipeOperation.h"
#include "Support/MemoryFileSystemProvider.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

class WipeTest : public ::testing::Test
{
protected:
    std::shared_ptr<MemoryFileSystemProvider> fs = std::make_shared<MemoryFileSystemProvider>();

    void SetUp() override { fs->SetInPlaceWrites(true); }

    // The expected state defaults to Completed. On a mismatch the job's own error text is printed,
    // which tells why it stopped.
    void Wipe(const QStringList& paths, OperationState expected = OperationState::Completed)
    {
        QList<VfsPath> selected;
        for (const QString& p : paths)
            selected.append(fs->PathOf(p));
        job = std::make_shared<WipeOperation>(fs, selected);
        job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
        EXPECT_EQ(job->State(), expected) << job->ErrorMessage().toStdString();
    }
    std::shared_ptr<WipeOperation> job;
};

TEST_F(WipeTest, EveryFileIsOverwrittenForItsSizeBeforeTheTreeGoes)
{
    const QByteArray pattern = QByteArray("ORIGINAL").repeated(40000); // 320,000 bytes
    fs->AddFile(QStringLiteral("/t/a"), pattern);
    fs->AddFile(QStringLiteral("/t/sub/b"), pattern.left(10));
    fs->AddFile(QStringLiteral("/t/sub/empty"), QByteArray());
    QMap<QString, QByteArray> atDelete;
    // Takes a snapshot of all three files when the first deletion is about to happen. A file that
    // is already missing is stored as "gone", 4 bytes instead of the 320,000 expected for /t/a, so
    // the size check below would notice it.
    fs->SetBeforeDelete([&](const QString&) {
        if (!atDelete.isEmpty())
            return; // the state at the first deletion is what counts
        for (const char* p : { "/t/a", "/t/sub/b", "/t/sub/empty" })
            atDelete.insert(QString::fromLatin1(p), fs->Content(QString::fromLatin1(p)).value_or("gone"));
    });
    Wipe({ QStringLiteral("/t") });
    EXPECT_EQ(job->Progress().ItemsTotal, 3);
    EXPECT_EQ(fs->WriteSizes(QStringLiteral("/t/a")), QList<qint64> { 320000 });
    EXPECT_EQ(fs->WriteSizes(QStringLiteral("/t/sub/b")), QList<qint64> { 10 });
    // An empty file counts as one of the 3 items but gets no write at all.
    EXPECT_TRUE(fs->WriteSizes(QStringLiteral("/t/sub/empty")).isEmpty());
    EXPECT_EQ(atDelete.value(QStringLiteral("/t/a")).size(), 320000);
    EXPECT_FALSE(atDelete.value(QStringLiteral("/t/a")).contains("ORIGINAL"));
    EXPECT_NE(atDelete.value(QStringLiteral("/t/sub/b")), pattern.left(10));
    // Only what was overwritten is deleted, then the folders one by one, deepest first.
    EXPECT_EQ(fs->Log().filter(QRegularExpression(QStringLiteral("^(delete|rmdir) "))),
        (QStringList { QStringLiteral("delete /t/a"), QStringLiteral("delete /t/sub/b"),
            QStringLiteral("delete /t/sub/empty"), QStringLiteral("rmdir /t/sub"), QStringLiteral("rmdir /t") }));
    EXPECT_FALSE(fs->Has(QStringLiteral("/t")));
}

TEST_F(WipeTest, LargeFileIsWrittenInMebibyteBlocks)
{
    fs->AddFile(QStringLiteral("/big"), QByteArray(2'500'000, 'x'));
    Wipe({ QStringLiteral("/big") });
    // Two full blocks of 1,048,576 make 2,097,152 bytes; the remaining 402,848 show that the last
    // write stops at the file's size and is not rounded up to a block.
    EXPECT_EQ(fs->WriteSizes(QStringLiteral("/big")), (QList<qint64> { 1048576, 1048576, 402848 }));
}

TEST_F(WipeTest, LinksAreDeletedNeverWrittenThrough)
{
    fs->AddFile(QStringLiteral("/outside/keep"), "keep");
    fs->AddFile(QStringLiteral("/t/a"), "a");
    fs->AddFolderLink(QStringLiteral("/t/link"), QStringLiteral("/outside"));
    fs->AddFolderLink(QStringLiteral("/selectedlink"), QStringLiteral("/outside"));
    Wipe({ QStringLiteral("/t"), QStringLiteral("/selectedlink"), QStringLiteral("/missing") });
    // Only /t/a counts. The two links and the missing path add nothing to the total, and the
    // missing path does not fault the job either.
    EXPECT_EQ(job->Progress().ItemsTotal, 1);
    EXPECT_EQ(fs->Content(QStringLiteral("/outside/keep")), QByteArray("keep"));
    EXPECT_TRUE(fs->WriteSizes(QStringLiteral("/outside/keep")).isEmpty());
    EXPECT_FALSE(fs->Log().contains(QStringLiteral("list /t/link")));
    EXPECT_FALSE(fs->Has(QStringLiteral("/selectedlink")));
}

TEST_F(WipeTest, FailureBeforeTheEndDeletesNothing)
{
    fs->AddFile(QStringLiteral("/a"), "aaaa");
    fs->AddFile(QStringLiteral("/b"), "bbbb");
    // The error comes at the close of the second file, so a job that deleted each file right after
    // overwriting it would already have removed /a.
    fs->FailOn(MemoryFileSystemProvider::Op::Close, QStringLiteral("/b"),
        [] { throw IoError(QStringLiteral("sync failed")); });
    Wipe({ QStringLiteral("/a"), QStringLiteral("/b") }, OperationState::Faulted);
    EXPECT_EQ(job->ErrorMessage(), QStringLiteral("sync failed"));
    EXPECT_TRUE(fs->Has(QStringLiteral("/a")));
    EXPECT_EQ(fs->Content(QStringLiteral("/b")), QByteArray("bbbb"));
    EXPECT_TRUE(fs->Log().filter(QStringLiteral("delete ")).isEmpty());
}

} // namespace

/*
 * Runs delete jobs on an in-memory file system and checks what is left, what the job counted and
 * how it ended. A test fills the fixture's provider, turns texts into that provider's paths with
 * Paths, and hands them to a job with a trash service and a flag that picks the recycle bin. Run
 * returns when the job is finished, so state, progress and files can be checked straight after it.
 */
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/DeleteOperation.h"
#include "Norvane.Core/Platform/UnavailableTrashService.h"
#include "Support/MemoryFileSystemProvider.h"

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Notes the paths and touches no file, so a file that is still there after a job shows that the
// job left the removal to the trash service.
class RecordingTrash final : public ITrashService
{
public:
    void SendToTrash(const VfsPath& path, CancellationToken) override { Sent.append(path); }
    QList<VfsPath> Sent;
};

class DeleteTest : public ::testing::Test
{
protected:
    std::shared_ptr<MemoryFileSystemProvider> fs = std::make_shared<MemoryFileSystemProvider>();
    std::shared_ptr<AutoSkipConflictResolver> resolver = std::make_shared<AutoSkipConflictResolver>();

    QList<VfsPath> Paths(const QStringList& paths) const
    {
        QList<VfsPath> result;
        for (const QString& p : paths)
            result.append(fs->PathOf(p));
        return result;
    }
};

TEST_F(DeleteTest, FolderIsOneItem)
{
    fs->AddFile(QStringLiteral("/d/a"), "a");
    fs->AddFile(QStringLiteral("/d/sub/b"), "b");
    fs->AddFile(QStringLiteral("/f"), "f");
    DeleteOperation job(fs, nullptr, Paths({ QStringLiteral("/d"), QStringLiteral("/f") }), false);
    EXPECT_EQ(job.Title(), QStringLiteral("Delete"));
    job.Run(resolver, {});
    EXPECT_EQ(job.State(), OperationState::Completed);
    // Three files go, but the count is 2 of 2, one for each path handed in: the whole tree under
    // /d is a single item. Both byte fields stay 0 and the name is that of the last item.
    EXPECT_EQ(job.Progress(), (OperationProgress { QStringLiteral("f"), 0, 0, 2, 2 }));
    EXPECT_FALSE(fs->Has(QStringLiteral("/d/sub/b")));
    EXPECT_FALSE(fs->Has(QStringLiteral("/f")));
}

TEST_F(DeleteTest, FailureOnTheThirdPathKeepsTheRest)
{
    QStringList names;
    for (int i = 1; i <= 5; ++i) {
        names.append(QStringLiteral("/%1").arg(i));
        fs->AddFile(names.last(), "x");
    }
    // Paths are deleted in the order given and the first failure ends the job: /1 and /2 are gone
    // by then, /3 is refused, /4 and /5 are not tried.
    fs->FailOn(MemoryFileSystemProvider::Op::Delete, QStringLiteral("/3"),
        [] { throw AccessDeniedError(QStringLiteral("denied")); });
    DeleteOperation job(fs, nullptr, Paths(names), false);
    job.Run(resolver, {});
    EXPECT_EQ(job.State(), OperationState::Faulted);
    EXPECT_THROW(std::rethrow_exception(job.Error()), AccessDeniedError);
    EXPECT_FALSE(fs->Has(QStringLiteral("/1")));
    EXPECT_FALSE(fs->Has(QStringLiteral("/2")));
    for (const char* left : { "/3", "/4", "/5" })
        EXPECT_TRUE(fs->Has(QString::fromLatin1(left)));
}

TEST_F(DeleteTest, RecycleBin)
{
    fs->AddFile(QStringLiteral("/a"), "a");
    auto trash = std::make_shared<RecordingTrash>();
    DeleteOperation job(fs, trash, Paths({ QStringLiteral("/a") }), true);
    EXPECT_EQ(job.Title(), QStringLiteral("Delete to recycle bin"));
    job.Run(resolver, {});
    EXPECT_EQ(trash->Sent, Paths({ QStringLiteral("/a") }));
    EXPECT_TRUE(fs->Has(QStringLiteral("/a")));

    // Without a bin the job must fail and keep the file; falling back to a permanent delete would
    // lose what the user expected to get back.
    DeleteOperation unavailable(fs, std::make_shared<UnavailableTrashService>(), Paths({ QStringLiteral("/a") }), true);
    unavailable.Run(resolver, {});
    EXPECT_EQ(unavailable.State(), OperationState::Faulted);
    EXPECT_EQ(unavailable.ErrorMessage(), QStringLiteral("A recycle bin is not available on this platform."));
    EXPECT_THROW(UnavailableTrashService().SendToTrashAsync(fs->PathOf(QStringLiteral("/a")), {}).waitForFinished(),
        NotSupportedError);
    EXPECT_TRUE(fs->Has(QStringLiteral("/a")));
}

} // namespace

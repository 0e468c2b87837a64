/*
 * Tests comparing and synchronising two folders through the view model, first on in-memory
 * providers and then on real temporary folders. A comparison fills the rows and proposes a
 * direction for each, the test may change it, and synchronising carries the rows out. The
 * in-memory providers log their operations and can fail or stall at a chosen one, which makes
 * errors, cancelling and the order of work repeatable. Both calls return futures, so a test waits
 * for one before it reads rows or status, except where it steps in during a run.
 */
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/SyncViewModel.h"
#include "Norvane.Core/Compare/DirectorySyncEngine.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Support/MemoryFileSystemProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Norvane;
using Norvane::Testing::MemoryFileSystemProvider;

namespace {

// A fixed time that the files are dated from, so newer, older and equal do not depend on the
// clock.
const DateTimeOffset T0 = DateTimeOffset::FromUtcTicks(638'000'000'000'000'000);
// One second in ticks, for shifting T0 by whole seconds.
constexpr qint64 Second = DateTimeOffset::TicksPerSecond;

class SyncViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both roots must exist before a comparison can list them.
        m_left->AddFolder(QStringLiteral("/root"));
        m_right->AddFolder(QStringLiteral("/root"));
    }
    std::unique_ptr<SyncViewModel> Make()
    {
        // The model shares the fixture's providers, so a test can change files between the
        // comparison and the synchronisation.
        return std::make_unique<SyncViewModel>(std::make_shared<DirectorySyncEngine>(), m_left,
            m_left->PathOf(QStringLiteral("/root")), m_right, m_right->PathOf(QStringLiteral("/root")));
    }
    // The row paths in the order shown, relative to the roots.
    static QStringList Paths(const SyncViewModel& model)
    {
        QStringList paths;
        for (const SyncRowViewModel& row : model.Rows()->Rows())
            paths.append(row.Path());
        return paths;
    }

    std::shared_ptr<MemoryFileSystemProvider> m_left = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("l"));
    std::shared_ptr<MemoryFileSystemProvider> m_right = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("r"));
};

TEST_F(SyncViewModelTest, StartsIdleAndRefusesMissingArguments)
{
    auto model = Make();
    EXPECT_EQ(model->StatusText(), QStringLiteral("Press Compare to begin."));
    EXPECT_EQ(model->Rows()->Count(), 0);
    EXPECT_FALSE(model->SynchronizeCommand()->CanExecute());
    EXPECT_EQ(model->LeftLabel(), QStringLiteral("/root"));
    // Caught by hand because the name of the refused argument is checked as well, not just the
    // type of the exception.
    try {
        SyncViewModel(std::make_shared<DirectorySyncEngine>(), m_left, std::nullopt, m_right, m_right->PathOf("/"));
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), QStringLiteral("leftRoot"));
    }
}

TEST_F(SyncViewModelTest, ComparisonRowsStatusAndActions)
{
    m_left->AddFile(QStringLiteral("/root/same"), "1", T0);
    m_right->AddFile(QStringLiteral("/root/same"), "1", T0);
    auto model = Make();
    model->Compare().waitForFinished();
    // Equal files get no row unless ShowEqual is set.
    EXPECT_EQ(model->Rows()->Count(), 0);
    EXPECT_EQ(model->StatusText(), QStringLiteral("Folders are in sync."));
    EXPECT_FALSE(model->HasActions());
    EXPECT_FALSE(model->IsBusy());

    model->SetShowEqual(true);
    // Same time but different sizes, so neither side can be called the newer one and the row is a
    // conflict.
    m_left->AddFile(QStringLiteral("/root/clash"), "22", T0);
    m_right->AddFile(QStringLiteral("/root/clash"), "1", T0);
    model->Compare().waitForFinished();
    EXPECT_EQ(Paths(*model), (QStringList { "clash", "same" }));
    // The equal file is listed now, but it is not counted as a difference.
    EXPECT_EQ(model->StatusText(), QStringLiteral("1 difference(s)"));
    EXPECT_FALSE(model->HasActions()); // a conflict proposes nothing
    // Choosing a direction for the conflict does not enable the command. It becomes available
    // below, after a comparison that proposes an action.
    model->SetDirection(0, SyncDirection::ToRight);
    EXPECT_FALSE(model->SynchronizeCommand()->CanExecute());

    m_left->AddFile(QStringLiteral("/root/new"), "1", T0);
    model->Compare().waitForFinished();
    EXPECT_TRUE(model->HasActions());
    EXPECT_TRUE(model->SynchronizeCommand()->CanExecute());
    // The rows are sorted by path: clash, new, same. Index 1 is therefore the new file.
    const SyncRowViewModel& row = model->Rows()->At(1);
    EXPECT_EQ(row.Direction, SyncDirection::ToRight);
    EXPECT_EQ(row.RightText(), QStringLiteral("\u2014"));
    EXPECT_EQ(row.DifferenceText(nullptr), QStringLiteral("left only"));
    // 262,144 bytes divided by 1,024 is 256 KB.
    EXPECT_EQ(SyncRowViewModel::Side(true, false, 262'144, std::nullopt), QStringLiteral("256 KB"));
}

TEST_F(SyncViewModelTest, UnreadFoldersLockTheirRowsAndAreCounted)
{
    m_left->AddFile(QStringLiteral("/root/d/x.txt"), "new", T0);
    // Ten seconds older than the left file, so without the read error this would be an ordinary
    // copy to the right.
    m_right->AddFile(QStringLiteral("/root/d/x.txt"), "old", T0.AddTicks(-10 * Second));
    m_left->AddFile(QStringLiteral("/root/ok.txt"), "1", T0);
    // The right side's folder cannot be listed, so the comparison does not know what it holds.
    m_right->FailOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/root/d"),
        [] { throw AccessDeniedError(QStringLiteral("denied")); });
    auto model = Make();
    model->Compare().waitForFinished();
    // The row still counts as a difference, and the unread folder is reported next to it.
    EXPECT_EQ(model->StatusText(), QStringLiteral("2 difference(s) \u00B7 1 folder(s) could not be read"));
    ASSERT_EQ(Paths(*model), (QStringList { "d/x.txt", "ok.txt" }));
    EXPECT_TRUE(model->Rows()->At(0).Locked);
    EXPECT_EQ(model->Rows()->At(0).Direction, SyncDirection::None);
    // A locked row ignores the request. Otherwise the user could overwrite a file the comparison
    // never saw.
    model->SetDirection(0, SyncDirection::ToRight);
    EXPECT_EQ(model->Rows()->At(0).Direction, SyncDirection::None);

    model->Synchronize().waitForFinished();
    // The unseen file keeps its content while the readable row is still copied.
    EXPECT_EQ(m_right->Content(QStringLiteral("/root/d/x.txt")), QByteArray("old"));
    EXPECT_EQ(m_right->Content(QStringLiteral("/root/ok.txt")), QByteArray("1"));
}

TEST_F(SyncViewModelTest, ATargetChangedAfterTheComparisonIsNotOverwritten)
{
    // The left file is a minute newer, so the plan is to copy it to the right.
    m_left->AddFile(QStringLiteral("/root/a.txt"), "left", T0.AddTicks(60 * Second));
    m_right->AddFile(QStringLiteral("/root/a.txt"), "right", T0);
    m_left->AddFile(QStringLiteral("/root/b.txt"), "left b", T0);
    auto model = Make();
    model->Compare().waitForFinished();
    ASSERT_EQ(model->Rows()->Count(), 2);
    // The edit is still 30 seconds older than the left file, so asking which one is newer would
    // let the copy go ahead. The target has to be checked against what the comparison saw.
    m_right->AddFile(QStringLiteral("/root/a.txt"), "edited meanwhile", T0.AddTicks(30 * Second));
    // This target was absent during the comparison, so its appearing also counts as a change.
    m_right->AddFile(QStringLiteral("/root/b.txt"), "appeared", T0);
    model->Synchronize().waitForFinished();
    EXPECT_EQ(m_right->Content(QStringLiteral("/root/a.txt")), QByteArray("edited meanwhile"));
    EXPECT_EQ(m_right->Content(QStringLiteral("/root/b.txt")), QByteArray("appeared"));
    EXPECT_EQ(model->StatusText(), QStringLiteral("Synchronized 0 \u00B7 2 failed"));
}

TEST_F(SyncViewModelTest, CancelDuringTheThirdOfFiveCopies)
{
    for (int i = 1; i <= 5; ++i)
        m_left->AddFile(QStringLiteral("/root/f%1").arg(i), "x", T0);
    // The run halts when it opens f3, after f1 and f2 are complete.
    auto stall = m_left->StallOn(MemoryFileSystemProvider::Op::OpenRead, QStringLiteral("/root/f3"));
    auto model = Make();
    model->Compare().waitForFinished();
    QFuture<void> run = model->Synchronize();
    // Waits until the copy has really reached f3, so the cancel cannot come too early.
    ASSERT_TRUE(stall->Reached.Wait());
    EXPECT_TRUE(model->IsBusy());
    // The call returns at once while the run is halted. Had it started a comparison, the rows
    // would change under the running job.
    model->Compare().waitForFinished(); // refused while busy
    model->Cancel();
    run.waitForFinished();
    EXPECT_EQ(model->StatusText(), QStringLiteral("Stopped \u00B7 2 done"));
    // A stopped run keeps the rows of its comparison, the finished ones included.
    EXPECT_EQ(model->Rows()->Count(), 5);
    EXPECT_FALSE(model->IsBusy());
    // The file being opened at the time of the cancel leaves nothing on the target.
    EXPECT_FALSE(m_right->Has(QStringLiteral("/root/f3")));
}

TEST_F(SyncViewModelTest, EachDirectionIsOneJobThatScansItsWholePlanBeforeCopying)
{
    m_left->AddFile(QStringLiteral("/root/a.txt"), "a", T0);
    m_left->AddFile(QStringLiteral("/root/new/deep/n.txt"), "n", T0);
    m_left->AddFile(QStringLiteral("/root/z.txt"), "z", T0);
    m_right->AddFile(QStringLiteral("/root/r1.txt"), "r1", T0);
    m_right->AddFile(QStringLiteral("/root/r2.txt"), "r2", T0);
    auto model = Make();
    model->Compare().waitForFinished();
    // The folder "new" is a single row, since the right side has nothing below it.
    ASSERT_EQ(Paths(*model), (QStringList { "a.txt", "new", "r1.txt", "r2.txt", "z.txt" }));
    // The comparison has already filled both logs, so the test notes their lengths and later looks
    // only at what the synchronisation added.
    const qsizetype leftBefore = m_left->Log().size();
    const qsizetype rightBefore = m_right->Log().size();
    model->Synchronize().waitForFinished();
    EXPECT_EQ(model->StatusText(), QStringLiteral("Synchronized 5 item(s)"));

    // One job per direction lists its whole plan (the new folder) before it copies the
    // first row, and the right-to-left job reads only after the left-to-right one wrote all.
    const QStringList leftLog = m_left->Log().mid(leftBefore);
    const QStringList rightLog = m_right->Log().mid(rightBefore);
    const qsizetype listed = leftLog.indexOf(QStringLiteral("list /root/new"));
    const qsizetype firstRead = leftLog.indexOf(QStringLiteral("open-read /root/a.txt"));
    // indexOf gives -1 for a missing entry, which would pass the comparison below, so the entry
    // must be proved present first.
    ASSERT_GE(listed, 0);
    EXPECT_LT(listed, firstRead);
    // z.txt sorts last among the rows going to the right, so its commit ends that job.
    const qsizetype lastWrite = rightLog.lastIndexOf(QStringLiteral("commit /root/z.txt"));
    const qsizetype firstRightRead = rightLog.indexOf(QStringLiteral("open-read /root/r1.txt"));
    ASSERT_GE(lastWrite, 0);
    EXPECT_LT(lastWrite, firstRightRead);
    EXPECT_EQ(m_right->Content(QStringLiteral("/root/new/deep/n.txt")), QByteArray("n"));
    // The copy keeps the source's time, without which the next comparison would list the file
    // again.
    EXPECT_EQ(m_right->ModifiedOf(QStringLiteral("/root/z.txt")), T0);
    EXPECT_EQ(m_left->Content(QStringLiteral("/root/r2.txt")), QByteArray("r2"));
}

TEST_F(SyncViewModelTest, ARowCopiedFromTheSideWhereItIsMissingFails)
{
    m_left->AddFile(QStringLiteral("/root/only-left.txt"), "l", T0);
    m_left->AddFile(QStringLiteral("/root/other.txt"), "o", T0);
    auto model = Make();
    model->Compare().waitForFinished();
    ASSERT_EQ(Paths(*model), (QStringList { "only-left.txt", "other.txt" }));
    // Reverses the proposed direction, so the right side becomes the source of a file it does not
    // have.
    model->SetDirection(0, SyncDirection::ToLeft);
    model->Synchronize().waitForFinished();
    EXPECT_EQ(model->StatusText(), QStringLiteral("Synchronized 1 \u00B7 1 failed"));
    // The failed row must not delete the left file, although its source side is empty.
    EXPECT_EQ(m_left->Content(QStringLiteral("/root/only-left.txt")), QByteArray("l"));
    EXPECT_EQ(m_right->Content(QStringLiteral("/root/other.txt")), QByteArray("o"));
}

TEST_F(SyncViewModelTest, ACancelledRunLeavesNoHalfWrittenFilesOnDisk)
{
    QTemporaryDir right;
    m_left->AddFile(QStringLiteral("/root/a.txt"), "a", T0);
    // 4 << 20 is 4,194,304 bytes, large enough for the copy to be in progress when its read
    // stalls.
    m_left->AddFile(QStringLiteral("/root/big.bin"), QByteArray(4 << 20, 'b'), T0);
    m_left->AddFile(QStringLiteral("/root/c.txt"), "c", T0);
    QFile back(right.filePath(QStringLiteral("back.txt")));
    ASSERT_TRUE(back.open(QIODevice::WriteOnly));
    back.write("back");
    back.close();
    auto stall = m_left->StallOn(MemoryFileSystemProvider::Op::Read, QStringLiteral("/root/big.bin"));
    // The target is a real folder, so leftovers on disk can be looked for.
    SyncViewModel model(std::make_shared<DirectorySyncEngine>(), m_left, m_left->PathOf(QStringLiteral("/root")),
        std::make_shared<LocalFileSystemProvider>(), VfsPath::FromLocal(right.path()));
    model.Compare().waitForFinished();
    // Three files to copy to the right and back.txt to copy to the left.
    ASSERT_EQ(model.Rows()->Count(), 4);
    QFuture<void> run = model.Synchronize();
    ASSERT_TRUE(stall->Reached.Wait());
    model.Cancel();
    run.waitForFinished();
    // a.txt was finished before the stall in big.bin, and c.txt was never reached.
    EXPECT_EQ(model.StatusText(), QStringLiteral("Stopped \u00B7 1 done"));
    // Only whole files under their own names; the stopped copy left no temporary behind.
    EXPECT_EQ(QDir(right.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
        (QStringList { "a.txt", "back.txt" }));
    EXPECT_FALSE(m_left->Has(QStringLiteral("/root/back.txt"))); // the other direction never started
}

TEST(SyncViewModelLocal, SynchronisesTempFoldersKeepingTimes)
{
    QTemporaryDir left;
    QTemporaryDir right;
    QDir(left.path()).mkpath(QStringLiteral("both/deep"));
    QDir(right.path()).mkpath(QStringLiteral("both"));
    QDir(right.path()).mkpath(QStringLiteral("only-right"));
    // Writes a file with a given age in seconds. The flush comes before the time is set, since a
    // later write would reset it. A failed assertion leaves just this lambda, not the test.
    auto write = [](const QString& path, const QByteArray& content, qint64 secondsAgo) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.flush();
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
    };
    write(left.filePath(QStringLiteral("both/deep/a.txt")), "a", 500);
    write(right.filePath(QStringLiteral("both/r.txt")), "r", 400);
    write(right.filePath(QStringLiteral("only-right/x")), "x", 300);
    QDir(right.path()).mkpath(QStringLiteral("only-right/sub"));
    write(right.filePath(QStringLiteral("only-right/sub/y")), "y", 200);
    // Written 100 seconds ago against 1,000 on the right, so the left version wins although it is
    // shorter.
    write(left.filePath(QStringLiteral("newer.txt")), "left", 100);
    write(right.filePath(QStringLiteral("newer.txt")), "right, older", 1000);

    auto local = std::make_shared<LocalFileSystemProvider>();
    SyncViewModel model(std::make_shared<DirectorySyncEngine>(), local, VfsPath::FromLocal(left.path()), local,
        VfsPath::FromLocal(right.path()));
    model.Compare().waitForFinished();
    // The rows are both/deep, both/r.txt, only-right and newer.txt. The folder "both" exists on
    // the two sides and is no difference itself.
    EXPECT_EQ(model.StatusText(), QStringLiteral("4 difference(s)"));
    model.Synchronize().waitForFinished();
    EXPECT_EQ(model.StatusText(), QStringLiteral("Synchronized 4 item(s)"));
    // After a complete run nothing is left to do, so the list is empty.
    EXPECT_EQ(model.Rows()->Count(), 0);
    EXPECT_TRUE(QFileInfo(left.filePath(QStringLiteral("only-right/sub/y"))).isFile());
    EXPECT_TRUE(QFileInfo(right.filePath(QStringLiteral("both/deep/a.txt"))).isFile());
    const QFileInfo copied(left.filePath(QStringLiteral("only-right/x")));
    EXPECT_TRUE(copied.exists());
    // Times may differ by one second, which allows for rounding when they are stored and read.
    EXPECT_LE(
        qAbs(copied.lastModified().secsTo(QFileInfo(right.filePath(QStringLiteral("only-right/x"))).lastModified())),
        1);
    QFile newer(right.filePath(QStringLiteral("newer.txt")));
    ASSERT_TRUE(newer.open(QIODevice::ReadOnly));
    EXPECT_EQ(newer.readAll(), QByteArray("left"));
    model.Compare().waitForFinished();
    EXPECT_EQ(model.StatusText(), QStringLiteral("Folders are in sync."));
}

// A link row onto a file the other side has: the copy replaces the file by the link (it
// used to leave the file and count the row synchronised).
TEST(SyncViewModelLocal, ALinkReplacesTheOlderFileOfTheOtherSide)
{
    QTemporaryDir left;
    QTemporaryDir right;
    QFile target(left.filePath(QStringLiteral("f.txt")));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("f");
    target.close();
    // A relative link, so it names whatever f.txt lies beside it.
    ASSERT_EQ(::symlink("f.txt", QFile::encodeName(left.filePath(QStringLiteral("l"))).constData()), 0);
    QFile::copy(left.filePath(QStringLiteral("f.txt")), right.filePath(QStringLiteral("f.txt")));
    QFile old(right.filePath(QStringLiteral("l")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file");
    old.flush();
    // Five years back, so the new link on the left is clearly the newer entry.
    old.setFileTime(QDateTime::currentDateTimeUtc().addYears(-5), QFileDevice::FileModificationTime);
    old.close();
    QFile(right.filePath(QStringLiteral("f.txt")))
        .setFileTime(
            QFileInfo(left.filePath(QStringLiteral("f.txt"))).lastModified(), QFileDevice::FileModificationTime);

    auto local = std::make_shared<LocalFileSystemProvider>();
    SyncViewModel model(std::make_shared<DirectorySyncEngine>(), local, VfsPath::FromLocal(left.path()), local,
        VfsPath::FromLocal(right.path()));
    model.Compare().waitForFinished();
    // Just the pair named "l" differs, as f.txt is the same on both sides.
    ASSERT_EQ(model.StatusText(), QStringLiteral("1 difference(s)"));
    model.Synchronize().waitForFinished();
    EXPECT_EQ(model.StatusText(), QStringLiteral("Synchronized 1 item(s)"));
    // The link was copied as a link with its relative target, so it now leads to the right side's
    // own f.txt and not back to the left folder.
    EXPECT_EQ(QFileInfo(right.filePath(QStringLiteral("l"))).symLinkTarget(), right.filePath(QStringLiteral("f.txt")));
}

TEST(SyncViewModelPaths, CombineAppendsCheckedSegments)
{
    const VfsPath root(QStringLiteral("sftp"), QStringLiteral("/home"), std::nullopt, QStringLiteral("c1"));
    // Empty segments are skipped, so the double and the final slash leave no trace in the result.
    EXPECT_EQ(SyncViewModel::Combine(root, QStringLiteral("a//b/")).Path(), QStringLiteral("/home/a/b"));
    EXPECT_EQ(SyncViewModel::CombineParent(root, QStringLiteral("a/b/c")).Path(), QStringLiteral("/home/a/b"));
    // A path of one segment has the root itself as its parent, with scheme and authority
    // unchanged.
    EXPECT_EQ(SyncViewModel::CombineParent(root, QStringLiteral("c")), root);
    // A ".." segment is refused, not resolved: here it would climb from /home/a to /etc, outside
    // the root.
    EXPECT_THROW(SyncViewModel::Combine(root, QStringLiteral("a/../../etc")), InvalidDataError);
}

} // namespace

/*
 * Drives the file comparison model through loading, stepping between changes, choosing sides and
 * saving a merge, with both files held in memory. Work finishes through a queued dispatcher that
 * the test itself must run, so the fixture's helpers pump it until the future has ended and the
 * model has shown the result. Most tests use the real comparison service. The ones about
 * overlapping, failing and closing loads use a scripted one, whose row text tells which call
 * produced it. A successful save reloads the comparison, which resets the choices, so tests set
 * them again before the next save.
 */
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/DiffViewModel.h"
#include "Norvane.Core/Compare/FileDiffService.h"
#include "Support/MemoryFileSystemProvider.h"
#include "Support/QueuedDispatcher.h"
#include "Support/Signal.h"

#include <gtest/gtest.h>

using namespace Norvane;
using Norvane::Testing::MemoryFileSystemProvider;
using Norvane::Testing::QueuedDispatcher;

namespace {

class DiffViewModelTest : public ::testing::Test
{
protected:
    // Writes both files to the current provider before building the model, and does not load it.
    // The model gets its own shared pointers, so a test may replace m_files afterwards and call
    // this again for an empty store.
    std::unique_ptr<DiffViewModel> Make(const QByteArray& left, const QByteArray& right,
        std::shared_ptr<IFileDiffService> service = std::make_shared<FileDiffService>())
    {
        m_files->AddFile(QStringLiteral("/a.txt"), left);
        m_files->AddFile(QStringLiteral("/b.txt"), right);
        return std::make_unique<DiffViewModel>(service, m_files, m_files->PathOf(QStringLiteral("/a.txt")), m_files,
            m_files->PathOf(QStringLiteral("/b.txt")), m_dispatcher);
    }
    void Load(DiffViewModel& model)
    {
        QFuture<void> future = model.LoadAsync();
        // Both conditions are needed: the future says that the work has ended, the flag says that
        // the model has taken note of it. Waiting for one alone could leave the other to a post
        // that has not run yet.
        ASSERT_TRUE(m_dispatcher->RunUntil([&] { return future.isFinished() && !model.IsLoading(); }));
    }
    void Save(DiffViewModel& model, bool toRight)
    {
        bool reported = false;
        // Connected before the save starts, so that a status set during the call itself is not
        // missed. The flag stays true once set, because a status may be cleared again by the time
        // the loop looks.
        auto connection = QObject::connect(
            &model, &DiffViewModel::MergeStatusChanged, [&] { reported = reported || !model.MergeStatus().isEmpty(); });
        QFuture<void> future = toRight ? model.SaveMergedToRight() : model.SaveMergedToLeft();
        ASSERT_TRUE(m_dispatcher->RunUntil([&] { return future.isFinished() && reported; }));
        // The handler refers to a local variable of this helper and must not outlive it, as the
        // model does.
        QObject::disconnect(connection);
    }
    // Turns the row kinds into numbers as text, so a failed comparison prints a readable list.
    static QStringList Kinds(const DiffViewModel& model)
    {
        QStringList kinds;
        for (const DiffRowViewModel& row : model.Rows()->Rows())
            kinds.append(QString::number(static_cast<int>(row.Kind())));
        return kinds;
    }

    std::shared_ptr<MemoryFileSystemProvider> m_files = std::make_shared<MemoryFileSystemProvider>();
    std::shared_ptr<QueuedDispatcher> m_dispatcher = std::make_shared<QueuedDispatcher>();
};

TEST_F(DiffViewModelTest, IdenticalTextAndHeaders)
{
    auto model = Make("x\ny\n", "x\ny\n");
    EXPECT_EQ(model->Title(), QStringLiteral("Compare: a.txt \u2194 b.txt"));
    Load(*model);
    EXPECT_EQ(model->Summary(), QStringLiteral("Files are identical."));
    // With no changed row to go to, the selection rests on the first row, and stepping either way
    // leaves it there.
    EXPECT_EQ(model->SelectedRow(), 0);
    model->NextChange();
    model->PreviousChange();
    EXPECT_EQ(model->SelectedRow(), 0);
}

TEST_F(DiffViewModelTest, StepChangeWrapsBothWays)
{
    QByteArray left;
    QByteArray right;
    for (int i = 1; i <= 12; ++i) {
        left += "line" + QByteArray::number(i) + "\n";
        right += (i == 3 || i == 10 ? "other" : "line") + QByteArray::number(i) + "\n";
    }
    auto model = Make(left, right);
    Load(*model);
    EXPECT_EQ(model->Summary(), QStringLiteral("2 changed \u00B7 0 added \u00B7 0 removed"));
    // Loading selects the first change by itself. From there the steps go 2, 9, then round to 2,
    // and backwards from 2 to 9.
    EXPECT_EQ(model->SelectedRow(), 2);
    model->NextChange();
    EXPECT_EQ(model->SelectedRow(), 9);
    model->NextChange();
    EXPECT_EQ(model->SelectedRow(), 2);
    model->PreviousChange();
    EXPECT_EQ(model->SelectedRow(), 9);
}

TEST_F(DiffViewModelTest, BinarySummaryUsesGroupedNumbersAndRefusesSaves)
{
    // A default-built QLocale copies the current default, which makes it the value to restore. The
    // English locale must be in force during the load, when the summary and its grouped numbers
    // are made.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QByteArray left(2000, 'a');
    // The NUL byte is what makes this content binary. The right side shares it, so the first
    // difference is the byte changed at offset 1024, counted from zero.
    left[0] = '\0';
    QByteArray right = left;
    right[1024] = 'b';
    auto model = Make(left, right);
    Load(*model);
    QLocale::setDefault(previous);
    EXPECT_TRUE(model->IsBinary());
    EXPECT_EQ(model->Rows()->Count(), 0);
    EXPECT_EQ(model->Summary(),
        QStringLiteral("Binary files differ \u2014 first difference at byte 1,024 (sizes 2,000 / 2,000)."));
    EXPECT_FALSE(model->SaveMergedToLeftCommand()->CanExecute());
    // Calling the method directly goes past the disabled command, and the file must still stay as
    // it was.
    model->SaveMergedToLeft().waitForFinished();
    EXPECT_EQ(m_files->Content(QStringLiteral("/a.txt")), left);
}

TEST_F(DiffViewModelTest, MergedLinesFollowTheChoices)
{
    auto model = Make("a\nb\nc\n", "a\nB\nc\nadded\n");
    Load(*model);
    // The rows are a/a, b/B, c/c and a lone "added" on the right: equal, changed, equal, added.
    ASSERT_EQ(Kinds(*model), (QStringList { "0", "3", "0", "1" }));
    // Every row starts with the left side chosen. The changed row gives "b" and the added row
    // gives nothing, as the left has no line there.
    EXPECT_EQ(model->BuildMergedLines(), (QStringList { "a", "b", "c" }));
    // Both puts the left line before the right one. On the added row only one side has a line, so
    // it appears once.
    model->SetChoice(1, MergeChoice::Both);
    model->SetChoice(3, MergeChoice::Both);
    EXPECT_EQ(model->BuildMergedLines(), (QStringList { "a", "b", "B", "c", "added" }));
    model->SetChoice(1, MergeChoice::Right);
    model->SetChoice(3, MergeChoice::Left);
    EXPECT_EQ(model->BuildMergedLines(), (QStringList { "a", "B", "c" }));
}

// Ends each line with a newline, the last one included, so a list of n lines becomes a text with n
// terminated lines.
QByteArray Joined(const QList<QByteArray>& lines)
{
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + '\n';
    return text;
}

TEST_F(DiffViewModelTest, LongFilesMergeTheChosenLinesOfScatteredEdits)
{
    // Edits near both ends of 51,000 lines: the middles hold nearly all of both files.
    QList<QByteArray> left;
    for (int i = 0; i < 51'000; ++i)
        left.append("line " + QByteArray::number(i));
    QList<QByteArray> right = left;
    right[50'990] = "changed near the end";
    right[25'000] = "changed in the middle";
    right.removeAt(10);
    right.insert(3, "inserted near the start");
    auto model = Make(Joined(left), Joined(right));
    Load(*model);
    EXPECT_EQ(model->Summary(), QStringLiteral("2 changed \u00B7 1 added \u00B7 1 removed"));

    // Take the insertion and the deletion only, into the left file.
    const int inserted = model->SelectedRow();
    ASSERT_EQ(model->Rows()->At(inserted).Kind(), DiffKind::Added);
    model->NextChange();
    const int removed = model->SelectedRow();
    ASSERT_EQ(model->Rows()->At(removed).Kind(), DiffKind::Removed);
    model->SetChoice(inserted, MergeChoice::Right);
    // Choosing the right side of a removed row takes its absence, so the line is dropped from the
    // merge.
    model->SetChoice(removed, MergeChoice::Right);
    Save(*model, false);
    // The two changed lines were not chosen, so they keep their left text.
    QList<QByteArray> expected = left;
    expected.removeAt(10);
    expected.insert(3, "inserted near the start");
    EXPECT_EQ(m_files->Content(QStringLiteral("/a.txt")), Joined(expected));
    // This summary comes from the reload after the save: the two edits taken over no longer
    // differ, and the two left alone still do.
    EXPECT_EQ(model->Summary(), QStringLiteral("2 changed \u00B7 0 added \u00B7 0 removed"));
}

TEST_F(DiffViewModelTest, AComparisonGivenUpSaysItIsApproximate)
{
    // One line in common among 60,000: too far apart to search, so paired by position.
    QList<QByteArray> left;
    QList<QByteArray> right;
    for (int i = 0; i < 30'000; ++i) {
        left.append("left " + QByteArray::number(i));
        right.append("right " + QByteArray::number(i));
    }
    // The shared line sits at index 5 on one side and 20,000 on the other. Pairing by position
    // never brings the two together, so all 30,000 rows count as changed.
    left[5] = "common";
    right[20'000] = "common";
    auto model = Make(Joined(left), Joined(right));
    Load(*model);
    EXPECT_EQ(model->Summary(),
        QStringLiteral("30000 changed \u00B7 0 added \u00B7 0 removed \u00B7 approximate: too different to find the "
                       "fewest changes"));
}

TEST_F(DiffViewModelTest, SavesInTheTargetsOwnFormThenReloads)
{
    // The left has a byte order mark and mixed line ends, the right has neither and no final
    // newline. Saving to the left without any choice keeps its words and mark, but the lone LF
    // after "three" becomes CRLF like the others.
    auto model = Make("\xEF\xBB\xBFone\r\ntwo\r\nthree\n", "one\nTWO\nthree");
    Load(*model);
    Save(*model, false);
    EXPECT_EQ(m_files->Content(QStringLiteral("/a.txt")), QByteArray("\xEF\xBB\xBFone\r\ntwo\r\nthree\r\n"));
    EXPECT_EQ(model->MergeStatus(), QStringLiteral("Saved merged result to a.txt."));

    model->SetChoice(1, MergeChoice::Right);
    Save(*model, true);
    // The right file keeps its LF line ends and has no mark, even though most of the merged lines
    // come from the left. It does gain a final newline.
    EXPECT_EQ(m_files->Content(QStringLiteral("/b.txt")), QByteArray("one\nTWO\nthree\n"));
    // The reload after the last save put this choice back to the left, so it has to be made again.
    model->SetChoice(1, MergeChoice::Right);
    Save(*model, false);
    EXPECT_EQ(m_files->Content(QStringLiteral("/a.txt")), QByteArray("\xEF\xBB\xBFone\r\nTWO\r\nthree\r\n"));
    // The files still differ in mark and line ends, so the comparison looks at the text of the
    // lines only.
    EXPECT_EQ(model->Summary(), QStringLiteral("Files are identical."));
    EXPECT_EQ(model->Rows()->At(1).Choice, MergeChoice::Left);

    // UTF-16 keeps its mark and code units.
    m_files = std::make_shared<MemoryFileSystemProvider>();
    auto wide = Make(TextEncoding::Utf16BE().Encode(u"x\ny\n"), "x\nz\n");
    Load(*wide);
    wide->SetChoice(1, MergeChoice::Right);
    Save(*wide, false);
    EXPECT_EQ(m_files->Content(QStringLiteral("/a.txt")), TextEncoding::Utf16BE().Encode(u"x\nz\n"));
}

TEST_F(DiffViewModelTest, RefusedSavesLeaveTheTargetAlone)
{
    struct Case
    {
        const char* Name;
        QByteArray Left;
        QByteArray Right;
        bool Load;
        QString Reason;
    };
    // A lone E9 byte is not valid UTF-8, so this file is read as Latin-1.
    QByteArray latin1("caf\xE9\n");
    // One byte over the cap is enough for the comparison to cover only part of the file. Saving
    // such a merge would lose the rest.
    QByteArray huge(FileDiffService::TextCap + 1, 'x');
    // The extra byte is half a UTF-16 code unit, which no text can hold and a save could not give
    // back.
    QByteArray badUtf16 = TextEncoding::Utf16LE().Encode(u"x\n") + 'y';
    const QList<Case> cases {
        { "nothing compared", "a\n", "b\n", false, "no text comparison has been shown yet" },
        { "truncated target", huge, "b\n", true, "only the first 16 MiB of 'a.txt' were compared" },
        { "not clean", badUtf16, "b\n", true, "'a.txt' is not clean UTF-16 LE text" },
        // The merged lines come from both sides: a cut or unclean other side refuses too.
        { "truncated other side", "a\n", huge, true, "only the first 16 MiB of 'b.txt' were compared" },
        { "other side not clean", "b\n", badUtf16, true, "'b.txt' is not clean UTF-16 LE text" },
        { "cannot encode", latin1, "\xE2\x82\xAC\n", true,
            "the merged text holds characters that Latin-1 cannot store" },
    };
    for (const Case& c : cases) {
        // A new provider for each case keeps its log free of entries from the case before.
        m_files = std::make_shared<MemoryFileSystemProvider>();
        auto model = Make(c.Left, c.Right);
        if (c.Load)
            Load(*model);
        // In the case that was never loaded there is no row 0, and the call must put up with that.
        // In the last case this choice brings in the euro sign, which Latin-1 lacks.
        model->SetChoice(0, MergeChoice::Right);
        // This blocks without running the dispatcher, and the status is read straight after, so a
        // refusal must be complete without any queued post.
        model->SaveMergedToLeft().waitForFinished();
        EXPECT_EQ(model->MergeStatus(), QStringLiteral("Could not save: ") + c.Reason) << c.Name;
        EXPECT_EQ(m_files->Content(QStringLiteral("/a.txt")), c.Left) << c.Name;
        // No commit in the log means that the target was never replaced, not merely replaced by
        // equal bytes.
        EXPECT_FALSE(m_files->Log().join(',').contains(QStringLiteral("commit"))) << c.Name;
    }
}

TEST_F(DiffViewModelTest, AWriteFailingHalfWayLeavesTheTarget)
{
    auto model = Make("a\nb\n", "a\nc\n");
    Load(*model);
    m_files->FailOn(MemoryFileSystemProvider::Op::Write, QStringLiteral("/a.txt"),
        [] { throw IoError(QStringLiteral("disk full")); });
    model->SetChoice(1, MergeChoice::Right);
    Save(*model, false);
    EXPECT_EQ(model->MergeStatus(), QStringLiteral("Could not save: disk full"));
    EXPECT_EQ(m_files->Content(QStringLiteral("/a.txt")), QByteArray("a\nb\n"));
    // A failed save does not reload, so the choices survive for another try.
    EXPECT_EQ(model->Rows()->At(1).Choice, MergeChoice::Right);
}

// A service that answers from a script; the first call can be held until the test lets go.
class ScriptedDiffService final : public IFileDiffService
{
public:
    FileDiff Compare(const std::shared_ptr<IFileSystemProvider>&, const VfsPath&,
        const std::shared_ptr<IFileSystemProvider>&, const VfsPath&, CancellationToken token) override
    {
        // Comes before the counter, so a call that is already cancelled uses up no place in the
        // script.
        ThrowIfCancellationRequested(token);
        const int call = m_calls++;
        if (call == 0 && m_holdFirst) {
            m_firstStarted.Set();
            // Holds the worker thread until the test releases it or the token is cancelled.
            // Without the second way out, closing the model during a load would hang.
            m_releaseFirst.WaitOrCancel(token);
        }
        if (call < int(m_failures.size()) && m_failures[call])
            m_failures[call]();
        FileDiff diff;
        // One row that carries the call number lets a test see which comparison the model has
        // applied.
        diff.Rows = { DiffRow { 1, QString::number(call), 1, QString::number(call), DiffKind::Equal } };
        return diff;
    }

    bool m_holdFirst = false;
    // Indexed by call number, where an empty function means no failure. It has no lock, so a test
    // must fill it while no comparison is running.
    std::vector<std::function<void()>> m_failures;
    // Atomic because two loads can be inside Compare at once on different threads.
    std::atomic<int> m_calls { 0 };
    Testing::Signal m_firstStarted;
    Testing::Signal m_releaseFirst;
};

TEST_F(DiffViewModelTest, OnlyTheLatestLoadIsAppliedAndEveryEndingClearsLoading)
{
    auto service = std::make_shared<ScriptedDiffService>();
    service->m_holdFirst = true;
    auto model = Make("a", "b", service);
    QFuture<void> stale = model->LoadAsync();
    // The first call must have taken number 0 before the second load starts, or the row texts
    // would not tell the two apart.
    ASSERT_TRUE(service->m_firstStarted.Wait());
    Load(*model);
    EXPECT_EQ(model->Rows()->At(0).LeftText(), QStringLiteral("1"));
    service->m_releaseFirst.Set();
    ASSERT_TRUE(m_dispatcher->RunUntil([&] { return stale.isFinished(); }));
    // Runs whatever the older load may have posted after its end. The row must still say "1", not
    // "0".
    while (m_dispatcher->RunOne()) { }
    EXPECT_EQ(model->Rows()->At(0).LeftText(), QStringLiteral("1"));
    EXPECT_FALSE(model->IsLoading());

    // Calls 0 and 1 are already spent, so their places stay empty and the next two loads, calls 2
    // and 3, are the ones that fail.
    service->m_failures = { {}, {}, [] { throw IoError(QStringLiteral("gone")); },
        [] { throw InvalidDataError(QStringLiteral("odd")); } };
    Load(*model);
    EXPECT_EQ(model->Summary(), QStringLiteral("Could not compare: gone"));
    Load(*model);
    EXPECT_EQ(model->Summary(), QStringLiteral("Could not compare: odd"));
    CancellationSource cancelled;
    cancelled.request_stop();
    // A load cancelled before it starts must clear the loading flag but leave the last summary
    // standing, since there is no new result to show.
    QFuture<void> quiet = model->LoadAsync(cancelled.get_token());
    ASSERT_TRUE(m_dispatcher->RunUntil([&] { return quiet.isFinished() && !model->IsLoading(); }));
    EXPECT_EQ(model->Summary(), QStringLiteral("Could not compare: odd"));
}

TEST_F(DiffViewModelTest, ClosingDuringALoadStopsItAndDropsWhatItPosts)
{
    auto service = std::make_shared<ScriptedDiffService>();
    service->m_holdFirst = true;
    auto model = Make("a", "b", service);
    QFuture<void> load = model->LoadAsync();
    ASSERT_TRUE(service->m_firstStarted.Wait());
    model.reset(); // cancels the held comparison and waits for it
    EXPECT_TRUE(load.isFinished());
    // Posts still in the queue outlive the model. Running them now shows that they do nothing
    // instead of touching a destroyed object.
    while (m_dispatcher->RunOne()) { }
}

} // namespace

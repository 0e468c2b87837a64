/*
 * Drives copies and moves between in-memory file providers and checks what is left on both sides,
 * along with the job state, errors, progress and provider logs. A test fills the source and target
 * providers, arms faults or stalls on chosen paths, builds a job and then runs it with a resolver
 * that answers name conflicts. Most jobs come from the fixture helper, which sends every source to
 * one target folder, while the plan tests construct the job directly from source and folder pairs.
 * Cancel and pause tests run the job asynchronously and wait on a stalled read or a fake clock, so
 * the interruption lands at a known point instead of depending on timing.
 */
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Support/FakeClock.h"
#include "Support/MemoryFileSystemProvider.h"
#include "Support/ScriptedResolver.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Norvane;
using namespace Norvane::Testing;
using Op = MemoryFileSystemProvider::Op;

namespace {

// The two times lie 100,000 seconds times a thousand apart, about three years, so no rounding of
// stored times can blur which file is newer.
const DateTimeOffset kOld = DateTimeOffset::FromUnixMilliseconds(1'600'000'000'000);
const DateTimeOffset kNew = DateTimeOffset::FromUnixMilliseconds(1'700'000'000'000);

// With all set, the decision is expected to cover later conflicts in the same job as well. The
// name matters for Rename, and leaving it out is itself a tested error.
ConflictDecision Answer(ConflictAction action, bool all = false, std::optional<QString> name = std::nullopt)
{
    return ConflictDecision { action, all, std::move(name) };
}

// GoogleTest builds a new fixture object for each test, so files, logs and armed faults in src and
// dst never carry over from one test to the next.
class CopyTest : public ::testing::Test
{
protected:
    std::shared_ptr<MemoryFileSystemProvider> src = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("src"));
    std::shared_ptr<MemoryFileSystemProvider> dst = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("dst"));

    // Builds the job without starting it, so a test can still change the providers or subscribe
    // before the run. A null provider falls back to the fixture's own; passing the same one as
    // from and to gives a copy within a single file system. A limit of 0 is used by the tests that
    // need no throttling, and a null clock is handed on as it is.
    std::shared_ptr<CopyOperation> Copy(QStringList sources, const QString& target, bool move = false, qint64 limit = 0,
        std::shared_ptr<IMonotonicClock> clock = nullptr, std::shared_ptr<MemoryFileSystemProvider> from = nullptr,
        std::shared_ptr<MemoryFileSystemProvider> to = nullptr)
    {
        from = from ? from : src;
        to = to ? to : dst;
        QList<VfsPath> paths;
        for (const QString& s : sources)
            paths.append(from->PathOf(s));
        return std::make_shared<CopyOperation>(
            from, to, paths, to->PathOf(target), limit, move, true, std::move(clock));
    }
};

// ---- conflicts ----

struct ConflictCase
{
    const char* name;
    // May be left empty. It receives both providers after the default a.txt pair has been added,
    // so it can replace those files or add more.
    std::function<void(MemoryFileSystemProvider& src, MemoryFileSystemProvider& dst)> setup;
    // Given in the order the questions are expected, one entry per question.
    QList<ConflictDecision> answers;
    QMap<QString, QByteArray> expectedTarget; // path -> content; empty content = must not exist
    int expectedQuestions;
    OperationState expectedState;
};

class ConflictMatrix : public CopyTest, public ::testing::WithParamInterface<ConflictCase>
{
};

// Every case starts from a newer /in/a.txt that collides with an older /out/a.txt; the setup
// varies that start and the answers decide the result.
TEST_P(ConflictMatrix, DecisionIsCarriedOut)
{
    const ConflictCase& c = GetParam();
    src->AddFile(QStringLiteral("/in/a.txt"), "new", kNew);
    dst->AddFile(QStringLiteral("/out/a.txt"), "old", kOld);
    // An empty std::function throws when it is called, so cases without a setup must be filtered
    // out here.
    if (c.setup)
        c.setup(*src, *dst);
    auto resolver = std::make_shared<ScriptedResolver>(c.answers);
    QStringList sources { QStringLiteral("/in/a.txt") };
    // b.txt joins the selection only when the setup put it in the source. A case that adds b.txt
    // to the target alone therefore still copies one file.
    if (src->Has(QStringLiteral("/in/b.txt")))
        sources.append(QStringLiteral("/in/b.txt"));
    auto job = Copy(sources, QStringLiteral("/out"));
    job->Run(resolver, {});

    EXPECT_EQ(job->State(), c.expectedState) << job->ErrorMessage().toStdString();
    EXPECT_EQ(resolver->Asked().size(), c.expectedQuestions);
    EXPECT_EQ(resolver->Surprises(), 0);
    for (auto it = c.expectedTarget.cbegin(); it != c.expectedTarget.cend(); ++it) {
        // Empty content stands for "must not exist", so this table cannot express the expectation
        // that an empty file is present.
        if (it.value().isEmpty())
            EXPECT_FALSE(dst->Has(it.key())) << it.key().toStdString();
        else
            EXPECT_EQ(dst->Content(it.key()), it.value()) << it.key().toStdString();
    }
}

// Adds a.txt again with the target's time. Equal times do not count as newer, so OverwriteIfNewer
// has to leave the old content in place.
const auto kSameTimes = [](MemoryFileSystemProvider& s, MemoryFileSystemProvider&) {
    s.AddFile(QStringLiteral("/in/a.txt"), "new", kOld);
};
// Gives the job a second collision, which shows whether an answer was remembered or has to be
// asked for again.
const auto kSecondConflict = [](MemoryFileSystemProvider& s, MemoryFileSystemProvider& d) {
    s.AddFile(QStringLiteral("/in/b.txt"), "new b", kNew);
    d.AddFile(QStringLiteral("/out/b.txt"), "old b", kOld);
};
// Occupies the name that the rename answer will pick. The source has no b.txt, so the only way to
// reach this file is through the rename.
const auto kRenameTargetTaken = [](MemoryFileSystemProvider&, MemoryFileSystemProvider& d) {
    d.AddFile(QStringLiteral("/out/b.txt"), "keep me", kOld);
};

// In the taken-rename case the first answer, b.txt, hits an existing file, so a second question
// follows and c.txt is free: two questions and three files in the target. An invalid rename is
// different: it faults the job after one question. "../x.txt" seen from /out would land at /x.txt,
// which is why that path must be absent.
INSTANTIATE_TEST_SUITE_P(Operations, ConflictMatrix,
    ::testing::Values(ConflictCase { "overwrite", {}, { Answer(ConflictAction::Overwrite) },
                          { { "/out/a.txt", "new" } }, 1, OperationState::Completed },
        ConflictCase {
            "skip", {}, { Answer(ConflictAction::Skip) }, { { "/out/a.txt", "old" } }, 1, OperationState::Completed },
        ConflictCase { "newer source overwrites", {}, { Answer(ConflictAction::OverwriteIfNewer) },
            { { "/out/a.txt", "new" } }, 1, OperationState::Completed },
        ConflictCase { "equal times skip", kSameTimes, { Answer(ConflictAction::OverwriteIfNewer) },
            { { "/out/a.txt", "old" } }, 1, OperationState::Completed },
        ConflictCase { "rename keeps the existing file", {},
            { Answer(ConflictAction::Rename, false, QStringLiteral("b.txt")) },
            { { "/out/a.txt", "old" }, { "/out/b.txt", "new" } }, 1, OperationState::Completed },
        ConflictCase { "rename onto another existing file asks again", kRenameTargetTaken,
            { Answer(ConflictAction::Rename, false, QStringLiteral("b.txt")),
                Answer(ConflictAction::Rename, false, QStringLiteral("c.txt")) },
            { { "/out/a.txt", "old" }, { "/out/b.txt", "keep me" }, { "/out/c.txt", "new" } }, 2,
            OperationState::Completed },
        ConflictCase { "rename to a path is refused", {},
            { Answer(ConflictAction::Rename, false, QStringLiteral("../x.txt")) },
            { { "/out/a.txt", "old" }, { "/x.txt", "" } }, 1, OperationState::Faulted },
        ConflictCase { "rename without a name is refused", {}, { Answer(ConflictAction::Rename) },
            { { "/out/a.txt", "old" } }, 1, OperationState::Faulted },
        ConflictCase { "skip for all asks once", kSecondConflict, { Answer(ConflictAction::Skip, true) },
            { { "/out/a.txt", "old" }, { "/out/b.txt", "old b" } }, 1, OperationState::Completed },
        ConflictCase { "overwrite for all asks once", kSecondConflict, { Answer(ConflictAction::Overwrite, true) },
            { { "/out/a.txt", "new" }, { "/out/b.txt", "new b" } }, 1, OperationState::Completed },
        ConflictCase { "answer for one asks again", kSecondConflict,
            { Answer(ConflictAction::Overwrite), Answer(ConflictAction::Skip) },
            { { "/out/a.txt", "new" }, { "/out/b.txt", "old b" } }, 2, OperationState::Completed }),
    [](const ::testing::TestParamInfo<ConflictCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, and they
        // must be unique within the suite. "equal times skip" becomes "equal_times_skip". The cast
        // to unsigned char is needed because std::isalnum is undefined for negative char values.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A resolver can decide only on what it is shown, so the conflict must describe both files. The
// contents differ in length, 3 bytes against 5, and the times differ too, so mixing up source and
// target would be noticed.
TEST_F(CopyTest, ConflictCarriesBothEntries)
{
    src->AddFile(QStringLiteral("/in/a.txt"), "new", kNew);
    dst->AddFile(QStringLiteral("/out/a.txt"), "older", kOld);
    auto resolver = std::make_shared<ScriptedResolver>(QList { Answer(ConflictAction::Skip) });
    Copy({ QStringLiteral("/in/a.txt") }, QStringLiteral("/out"))->Run(resolver, {});
    ASSERT_EQ(resolver->Asked().size(), 1);
    const ConflictInfo asked = resolver->Asked().first();
    EXPECT_EQ(asked.Source.Path, src->PathOf(QStringLiteral("/in/a.txt")));
    EXPECT_EQ(asked.Source.Size, 3);
    EXPECT_EQ(asked.Target.Path, dst->PathOf(QStringLiteral("/out/a.txt")));
    EXPECT_EQ(asked.Target.Modified, kOld);
}

// ---- trees, progress, times ----

TEST_F(CopyTest, TreeWithEmptyFolderCountsFilesOnlyAndKeepsTimes)
{
    src->AddFile(QStringLiteral("/in/dir/one.txt"), "1", kOld);
    src->AddFile(QStringLiteral("/in/dir/sub/two.txt"), "22", kNew);
    // No file lies below this folder, so it appears in the target only if folders are created for
    // their own sake and not just as parents of files.
    src->AddFolder(QStringLiteral("/in/dir/empty"));
    dst->AddFolder(QStringLiteral("/out"));
    auto job = Copy({ QStringLiteral("/in/dir") }, QStringLiteral("/out"));
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    ASSERT_EQ(job->State(), OperationState::Completed) << job->ErrorMessage().toStdString();
    EXPECT_EQ(dst->Content(QStringLiteral("/out/dir/one.txt")), QByteArray("1"));
    EXPECT_EQ(dst->Content(QStringLiteral("/out/dir/sub/two.txt")), QByteArray("22"));
    EXPECT_TRUE(dst->Has(QStringLiteral("/out/dir/empty")));
    EXPECT_EQ(dst->ModifiedOf(QStringLiteral("/out/dir/sub/two.txt")), kNew);
    // The bytes are 1 + 2 = 3 and the items are the two files; dir, sub and empty are not counted.
    // The name is that of the file copied last.
    EXPECT_EQ(job->Progress(), (OperationProgress { QStringLiteral("two.txt"), 3, 3, 2, 2 }));
}

// ---- plans: each source into its own folder, each on its own ----

class RefusingResolver final : public IConflictResolver
{
public:
    // Gives back a failed future instead of a decision, which turns a conflict into an error of
    // the source that caused it.
    QFuture<ConflictDecision> ResolveAsync(const ConflictInfo&, CancellationToken) override
    {
        return FailedFuture<ConflictDecision>(IoError(QStringLiteral("refused")));
    }
};

// Mixes three sources that succeed with three that fail for different reasons: gone was never
// created, b.txt meets a conflict the resolver refuses, and c.txt cannot be opened. Each failure
// has a source after it, so stopping early would show in the outcomes.
TEST_F(CopyTest, PlanGoesOnPastAFailedSourceAndKeepsEachOutcome)
{
    using Outcome = CopyOperation::PlacementOutcome;
    src->AddFile(QStringLiteral("/in/a.txt"), "a", kOld);
    src->AddFile(QStringLiteral("/in/dir/one.txt"), "1");
    src->AddFile(QStringLiteral("/in/dir/sub/two.txt"), "22");
    src->AddFile(QStringLiteral("/in/b.txt"), "new b");
    src->AddFile(QStringLiteral("/in/c.txt"), "c");
    src->AddFile(QStringLiteral("/in/d.txt"), "d");
    dst->AddFolder(QStringLiteral("/out/x"));
    dst->AddFile(QStringLiteral("/out/b.txt"), "old b");
    src->FailOn(Op::OpenRead, QStringLiteral("/in/c.txt"), [] { throw IoError(QStringLiteral("unreadable")); });
    auto at = [&](const QString& source, const QString& folder) {
        return CopyOperation::Placement { src->PathOf(source), dst->PathOf(folder) };
    };
    const QList<CopyOperation::Placement> plan { at(QStringLiteral("/in/a.txt"), QStringLiteral("/out/x")),
        at(QStringLiteral("/in/gone"), QStringLiteral("/out")), at(QStringLiteral("/in/dir"), QStringLiteral("/out/x")),
        at(QStringLiteral("/in/b.txt"), QStringLiteral("/out")),
        at(QStringLiteral("/in/c.txt"), QStringLiteral("/out")),
        at(QStringLiteral("/in/d.txt"), QStringLiteral("/out")) };
    // This constructor takes the plan itself, so each source names its own target folder, unlike
    // the jobs built by the fixture helper.
    auto job = std::make_shared<CopyOperation>(src, dst, plan, true);
    job->Run(std::make_shared<RefusingResolver>(), {});

    // Outcomes match the plan by index: a.txt, gone, dir, b.txt, c.txt, d.txt.
    EXPECT_EQ(job->Outcomes(),
        (QList<Outcome> { Outcome::Completed, Outcome::Failed, Outcome::Completed, Outcome::Failed, Outcome::Failed,
            Outcome::Completed }));
    // Failed placements count as finished too, so the number reaches 6 although only three
    // succeeded. One failure is enough to fault the whole job.
    EXPECT_EQ(job->PlacementsFinished(), 6);
    EXPECT_EQ(job->State(), OperationState::Faulted);
    // One entry for each failed source, in plan order, so the missing item comes first.
    ASSERT_EQ(job->LeftOut().size(), 3);
    EXPECT_TRUE(job->LeftOut()[0].Name.contains(QStringLiteral("/in/gone")));
    EXPECT_EQ(dst->Content(QStringLiteral("/out/x/a.txt")), QByteArray("a"));
    EXPECT_EQ(dst->ModifiedOf(QStringLiteral("/out/x/a.txt")), kOld);
    EXPECT_EQ(dst->Content(QStringLiteral("/out/x/dir/sub/two.txt")), QByteArray("22"));
    EXPECT_EQ(dst->Content(QStringLiteral("/out/b.txt")), QByteArray("old b"));
    // The source failed to open, and that must not leave an empty or partial file behind in the
    // target.
    EXPECT_FALSE(dst->Has(QStringLiteral("/out/c.txt")));
    EXPECT_EQ(dst->Content(QStringLiteral("/out/d.txt")), QByteArray("d"));
}

TEST_F(CopyTest, PlanRefusesOnlyTheFolderThatWouldGoIntoItself)
{
    using Outcome = CopyOperation::PlacementOutcome;
    src->AddFile(QStringLiteral("/t/d/f.txt"), "f");
    src->AddFolder(QStringLiteral("/t/other"));
    // The parent of /t/d/f.txt is /t/d, so the first placement would put the folder inside itself
    // as /t/d/d. The second reads a file from that same folder and must still go through, because
    // a refusal applies to one placement and not to the plan.
    const QList<CopyOperation::Placement> plan {
        { src->PathOf(QStringLiteral("/t/d")), src->PathOf(QStringLiteral("/t/d/f.txt")).Parent().value() },
        { src->PathOf(QStringLiteral("/t/d/f.txt")), src->PathOf(QStringLiteral("/t/other")) },
    };
    auto job = std::make_shared<CopyOperation>(src, src, plan, true);
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    EXPECT_EQ(job->Outcomes(), (QList<Outcome> { Outcome::Failed, Outcome::Completed }));
    EXPECT_FALSE(src->Has(QStringLiteral("/t/d/d")));
    EXPECT_EQ(src->Content(QStringLiteral("/t/other/f.txt")), QByteArray("f"));
}

TEST_F(CopyTest, SkippedFileDoesNotAdvanceBytes)
{
    src->AddFile(QStringLiteral("/in/a"), QByteArray(100, 'a'));
    src->AddFile(QStringLiteral("/in/b"), QByteArray(200, 'b'));
    dst->AddFile(QStringLiteral("/out/a"), "x");
    auto job = Copy({ QStringLiteral("/in/a"), QStringLiteral("/in/b") }, QStringLiteral("/out"));
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    const OperationProgress p = job->Progress();
    // The total of 300 includes the skipped file, but only the 200 bytes really transferred count
    // as done. Items reach their total all the same, since a skipped file has been dealt with.
    // Completion therefore cannot be judged from bytes alone.
    EXPECT_EQ(p.BytesTotal, 300);
    EXPECT_EQ(p.BytesDone, 200);
    EXPECT_EQ(p.ItemsDone, p.ItemsTotal);
}

TEST_F(CopyTest, TargetWithoutSettableTimesStillCompletes)
{
    src->AddFile(QStringLiteral("/in/a"), "a", kOld);
    dst->AddFolder(QStringLiteral("/out"));
    // Keeping times is best effort: a target that cannot store them must not turn a good copy into
    // a failure.
    dst->SetModifiedTimeSupported(false);
    auto job = Copy({ QStringLiteral("/in/a") }, QStringLiteral("/out"));
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    EXPECT_EQ(job->State(), OperationState::Completed);
    EXPECT_EQ(dst->Content(QStringLiteral("/out/a")), QByteArray("a"));
}

// ---- refusals ----

TEST_F(CopyTest, SameFileIsRefusedAndKeepsItsBytes)
{
    // Pairs a source and target folder with the part of the error text that tells the two refusals
    // apart.
    struct Case
    {
        const char* name;
        NameComparer comparer;
        QString source;
        QString targetFolder;
        QString message;
    };
    // The path that counts is the target folder plus the source's name. /d/a.txt into /d gives
    // /d/a.txt again, and /d into / gives /d. /D/a.txt is the same file only under the comparer
    // that ignores case, so the check has to use the provider's own comparer.
    const QList<Case> cases = {
        { "same path", NameComparer::Ordinal(), QStringLiteral("/d/a.txt"), QStringLiteral("/d"),
            QStringLiteral("onto itself") },
        { "same path ignoring case", NameComparer::OrdinalIgnoreCase(), QStringLiteral("/D/a.txt"),
            QStringLiteral("/d"), QStringLiteral("onto itself") },
        { "folder onto itself", NameComparer::Ordinal(), QStringLiteral("/d"), QStringLiteral("/"),
            QStringLiteral("onto itself") },
        { "folder into itself", NameComparer::Ordinal(), QStringLiteral("/d"), QStringLiteral("/d/sub"),
            QStringLiteral("into itself") },
    };
    for (const Case& c : cases) {
        auto fs = std::make_shared<MemoryFileSystemProvider>(
            QStringLiteral("mem"), ProviderCapabilities::RandomWrite, c.comparer);
        fs->AddFile(QStringLiteral("/d/a.txt"), "precious");
        fs->AddFolder(QStringLiteral("/d/sub"));
        // Both modes are tried because a move could lose the file twice over, by truncating it as
        // the target or by deleting it as the source.
        for (const bool move : { false, true }) {
            auto job = Copy({ c.source }, c.targetFolder, move, 0, nullptr, fs, fs);
            // The resolver would agree to overwrite everything, so a refusal here cannot come from
            // a conflict answer.
            job->Run(std::make_shared<ScriptedResolver>(QList { Answer(ConflictAction::Overwrite, true) }), {});
            EXPECT_EQ(job->State(), OperationState::Faulted) << c.name;
            EXPECT_TRUE(job->ErrorMessage().contains(c.message)) << c.name << ": " << job->ErrorMessage().toStdString();
            EXPECT_EQ(fs->Content(QStringLiteral("/d/a.txt")), QByteArray("precious")) << c.name;
            // Intact content alone would not show that the file was left alone; the log proves it
            // was never opened for writing.
            EXPECT_FALSE(fs->Log().join(' ').contains(QStringLiteral("open-write"))) << c.name;
        }
    }
}

// Names in a listing come from the provider and are joined to the target path, so "../escape"
// could leave the target folder and "a/b" could reach into another one. The backslash and the
// newline are refused as well.
TEST_F(CopyTest, HostileListedNameIsRefusedBeforeAnythingIsWritten)
{
    for (const QString& hostile : { QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral(".."),
             QStringLiteral("x\ny"), QStringLiteral("a\\b") }) {
        // New providers for each name, since the check at the end needs a target log that holds
        // nothing from an earlier pass.
        auto from = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("src"));
        auto to = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("dst"));
        from->AddFile(QStringLiteral("/in/dir/fine.txt"), "ok");
        from->AddListedName(QStringLiteral("/in/dir"), hostile, "evil");
        to->AddFolder(QStringLiteral("/out"));
        auto job = Copy({ QStringLiteral("/in/dir") }, QStringLiteral("/out"), false, 0, nullptr, from, to);
        job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
        EXPECT_EQ(job->State(), OperationState::Faulted);
        // The job stores its error as an exception pointer, so rethrowing it is the way to check
        // the type.
        EXPECT_THROW(std::rethrow_exception(job->Error()), InvalidDataError);
        // Even fine.txt must not have been written, which means the whole tree is checked before
        // the first change to the target.
        EXPECT_TRUE(to->Log().isEmpty()) << to->Log().join(QStringLiteral(", ")).toStdString();
    }
}

// ---- links ----

TEST_F(CopyTest, LinkToFolderIsNotFollowed)
{
    // Following the link to / would pull this file into the copy, and following the loop back to
    // /in/dir would never end.
    src->AddFile(QStringLiteral("/outside/secret"), "s");
    src->AddFile(QStringLiteral("/in/dir/a"), "a");
    src->AddFolderLink(QStringLiteral("/in/dir/root"), QStringLiteral("/"));
    src->AddFolderLink(QStringLiteral("/in/dir/loop"), QStringLiteral("/in/dir"));
    dst->AddFolder(QStringLiteral("/out"));
    auto job = Copy({ QStringLiteral("/in/dir") }, QStringLiteral("/out"), true);
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    // Links no target of this kind can hold are named, with the reason, and fail the job.
    ASSERT_EQ(job->State(), OperationState::Faulted);
    // The two are the links root and loop; the ordinary file a is still copied.
    EXPECT_TRUE(job->ErrorMessage().contains(QStringLiteral("2 items were left out")))
        << job->ErrorMessage().toStdString();
    EXPECT_TRUE(job->ErrorMessage().contains(QStringLiteral("A link can only be recreated")))
        << job->ErrorMessage().toStdString();
    EXPECT_EQ(dst->Content(QStringLiteral("/out/dir/a")), QByteArray("a"));
    EXPECT_FALSE(dst->Has(QStringLiteral("/out/dir/root")));
    EXPECT_FALSE(dst->Has(QStringLiteral("/out/dir/loop")));
    // In listing order.
    EXPECT_EQ(job->SkippedLinks(),
        (QList<VfsPath> { src->PathOf(QStringLiteral("/in/dir/loop")), src->PathOf(QStringLiteral("/in/dir/root")) }));
    // The trailing slash matters: listing /in/dir itself is expected, while listing anything below
    // it would mean that a link was entered.
    for (const QString& line : src->Log())
        EXPECT_FALSE(line.startsWith(QStringLiteral("list /in/dir/"))) << line.toStdString();
    // The move took the copied file and left the links with the folder that holds them.
    EXPECT_FALSE(src->Has(QStringLiteral("/in/dir/a")));
    EXPECT_TRUE(src->Has(QStringLiteral("/in/dir/root")));
    // A move that deleted through the root link would have removed this file.
    EXPECT_TRUE(src->Has(QStringLiteral("/outside/secret")));
}

// ---- a selection that is gone ----

class VanishedSelection : public CopyTest, public ::testing::WithParamInterface<bool>
{
};

// Runs once as a copy and once as a move. The missing item faults the job but does not stop the
// rest of the selection.
TEST_P(VanishedSelection, IsNamedAndTheOtherItemIsStillCopied)
{
    const bool move = GetParam();
    src->AddFile(QStringLiteral("/in/a"), "a");
    src->AddFile(QStringLiteral("/in/b"), "b");
    dst->AddFolder(QStringLiteral("/out"));
    auto job = Copy({ QStringLiteral("/in/a"), QStringLiteral("/in/b") }, QStringLiteral("/out"), move);
    // Removed after it was selected, before the job reached it.
    src->Delete(src->PathOf(QStringLiteral("/in/b")), true, {});
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});

    EXPECT_EQ(job->State(), OperationState::Faulted);
    EXPECT_EQ(job->LeftOut(),
        (QList<UnlistedEntry> {
            { src->PathOf(QStringLiteral("/in/b")).ToDisplayText(), QStringLiteral("It no longer exists.") } }));
    EXPECT_EQ(dst->Content(QStringLiteral("/out/a")), QByteArray("a"));
    EXPECT_FALSE(dst->Has(QStringLiteral("/out/b")));
    // A move still removes a.txt here although the job ends as faulted: a was copied completely,
    // and the missing b has no data left to lose. A transfer that breaks off is treated
    // differently and keeps all the sources.
    EXPECT_EQ(src->Has(QStringLiteral("/in/a")), !move);
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, VanishedSelection, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Move" : "Copy"; });

// ---- move ----

TEST_F(CopyTest, MoveKeepsSkippedFilesAndTheirFolders)
{
    // keep.txt exists on both sides and will be skipped, so the source holds the only copy of
    // "mine" and must stay. Its folder has to stay with it.
    src->AddFile(QStringLiteral("/in/dir/keep.txt"), "mine");
    src->AddFile(QStringLiteral("/in/dir/go.txt"), "go");
    src->AddFile(QStringLiteral("/in/other/x.txt"), "x");
    dst->AddFile(QStringLiteral("/out/dir/keep.txt"), "theirs");
    auto job = Copy({ QStringLiteral("/in/dir"), QStringLiteral("/in/other") }, QStringLiteral("/out"), true);
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    ASSERT_EQ(job->State(), OperationState::Completed) << job->ErrorMessage().toStdString();
    EXPECT_EQ(src->Content(QStringLiteral("/in/dir/keep.txt")), QByteArray("mine"));
    EXPECT_EQ(dst->Content(QStringLiteral("/out/dir/keep.txt")), QByteArray("theirs"));
    EXPECT_FALSE(src->Has(QStringLiteral("/in/dir/go.txt")));
    EXPECT_EQ(dst->Content(QStringLiteral("/out/dir/go.txt")), QByteArray("go"));
    // Everything in this folder was moved, so the folder goes too, whereas /in/dir remains for the
    // skipped file. Skipping is not a failure, and the job still counts as completed.
    EXPECT_FALSE(src->Has(QStringLiteral("/in/other")));
    EXPECT_EQ(dst->Content(QStringLiteral("/out/other/x.txt")), QByteArray("x"));
}

TEST_F(CopyTest, MoveThatFailsDeletesNoSource)
{
    for (const QString& name : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") })
        src->AddFile(QStringLiteral("/in/") + name, name.toUtf8());
    dst->AddFolder(QStringLiteral("/out"));
    // The fault sits on the last file, so a and b have already reached the target when the job
    // fails. Finding their sources still there shows that deletion waits until the transfers are
    // over and does not follow each file.
    src->DropAfter(Op::Read, QStringLiteral("/in/c"), 0);
    auto job = Copy(
        { QStringLiteral("/in/a"), QStringLiteral("/in/b"), QStringLiteral("/in/c") }, QStringLiteral("/out"), true);
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    EXPECT_EQ(job->State(), OperationState::Faulted);
    EXPECT_TRUE(dst->Has(QStringLiteral("/out/a")));
    EXPECT_TRUE(dst->Has(QStringLiteral("/out/b")));
    EXPECT_FALSE(dst->Has(QStringLiteral("/out/c"))) << "a dropped transfer is aborted, not committed";
    EXPECT_TRUE(dst->Log().contains(QStringLiteral("abort /out/c")));
    for (const QString& name : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") })
        EXPECT_TRUE(src->Has(QStringLiteral("/in/") + name));
}

TEST_F(CopyTest, MoveOutOfReadOnlyLocationOnlyCopies)
{
    // A provider without capabilities cannot delete. The move then works as a plain copy and
    // completes, with the source left in place.
    auto archive = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("zip"), ProviderCapabilities::None);
    archive->AddFile(QStringLiteral("/a"), "a");
    dst->AddFolder(QStringLiteral("/out"));
    auto job = Copy({ QStringLiteral("/a") }, QStringLiteral("/out"), true, 0, nullptr, archive, dst);
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    EXPECT_EQ(job->State(), OperationState::Completed);
    EXPECT_TRUE(archive->Has(QStringLiteral("/a")));
    EXPECT_TRUE(dst->Has(QStringLiteral("/out/a")));
}

// ---- failures and cancellation ----

TEST_F(CopyTest, CloseErrorFailsTheJob)
{
    src->AddFile(QStringLiteral("/in/a"), "a");
    dst->AddFolder(QStringLiteral("/out"));
    // An error can surface only at close, after every write has succeeded. It must count as a
    // failed transfer, because this is a move and deleting the source would lose the only good
    // copy.
    dst->FailOn(Op::Close, QStringLiteral("/out/a"), [] { throw IoError(QStringLiteral("disk full")); });
    auto job = Copy({ QStringLiteral("/in/a") }, QStringLiteral("/out"), true);
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    EXPECT_EQ(job->State(), OperationState::Faulted);
    EXPECT_EQ(job->ErrorMessage(), QStringLiteral("disk full"));
    EXPECT_TRUE(src->Has(QStringLiteral("/in/a")));
}

TEST_F(CopyTest, CancelDuringALargeFileAbortsTheTarget)
{
    src->AddFile(QStringLiteral("/in/big"), QByteArray(3 * CopyOperation::BlockSize, 'x'));
    dst->AddFile(QStringLiteral("/out/big"), "previous");
    // Armed before the job starts, so the read is certain to be caught.
    auto stall = src->StallOn(Op::Read, QStringLiteral("/in/big"));
    auto job = Copy({ QStringLiteral("/in/big") }, QStringLiteral("/out"));
    QFuture<void> run
        = job->RunAsync(std::make_shared<ScriptedResolver>(QList { Answer(ConflictAction::Overwrite) }), {});
    // Cancelling before this point could stop the job before the target was opened, and then there
    // would be no abort to observe.
    ASSERT_TRUE(stall->Reached.Wait());
    // The stall is never released by the test, so the cancellation itself has to end the blocked
    // read; otherwise the wait below would hang.
    job->Cancel();
    run.waitForFinished();
    EXPECT_EQ(job->State(), OperationState::Canceled);
    EXPECT_EQ(job->Error(), nullptr);
    // Overwrite was chosen and the transfer had begun, yet the old content survives: new bytes
    // replace the target only on commit. Cancelling is also not an error, hence the null Error().
    EXPECT_EQ(dst->Content(QStringLiteral("/out/big")), QByteArray("previous"));
    EXPECT_TRUE(dst->Log().contains(QStringLiteral("abort /out/big")));
}

TEST_F(CopyTest, CancelDuringTheSpeedLimitWait)
{
    auto clock = std::make_shared<FakeClock>();
    // Keeps the throttle wait pending, so the cancel arrives while the job is waiting and not
    // while it copies.
    clock->SetBlockWaits(true);
    src->AddFile(QStringLiteral("/in/a"), QByteArray(65536, 'x'));
    dst->AddFolder(QStringLiteral("/out"));
    auto job = Copy({ QStringLiteral("/in/a") }, QStringLiteral("/out"), false, 1024, clock);
    QFuture<void> run = job->RunAsync(std::make_shared<AutoSkipConflictResolver>(), {});
    ASSERT_TRUE(clock->WaitStarted().Wait());
    // 65536 bytes at 1024 bytes per second take 64 seconds, given here in milliseconds.
    EXPECT_EQ(clock->Waits().first(), 64000);
    job->Cancel();
    run.waitForFinished();
    EXPECT_EQ(job->State(), OperationState::Canceled);
    EXPECT_FALSE(dst->Has(QStringLiteral("/out/a")));
}

TEST_F(CopyTest, SpeedLimitedCopyMovesIn64KiBBlocks)
{
    // Each block waits a second on the fake clock, so every block is its own progress event.
    auto clock = std::make_shared<FakeClock>();
    // Three full blocks and a rest of 100 bytes, 196708 in all, so the short last block is covered
    // as well.
    const qint64 size = 3 * 65536 + 100;
    src->AddFile(QStringLiteral("/in/a"), QByteArray(size, 'x'));
    dst->AddFolder(QStringLiteral("/out"));
    auto job = Copy({ QStringLiteral("/in/a") }, QStringLiteral("/out"), false, 65536, clock);
    QList<qint64> done;
    auto sub = job->Updated().Subscribe([&](IFileOperation& op) {
        const qint64 bytes = op.Progress().BytesDone;
        // Updates may arrive without new bytes, so zero and repeated values are dropped and one
        // entry per step remains. The isEmpty test must come first, because last() needs a list
        // that is not empty.
        if (bytes > 0 && (done.isEmpty() || done.last() != bytes))
            done.append(bytes);
    });
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    EXPECT_EQ(job->State(), OperationState::Completed);
    // The running sums of 65536, ending with 196608 + 100 for the short block.
    EXPECT_EQ(done, (QList<qint64> { 65536, 131072, 196608, size }));
    EXPECT_EQ(dst->Content(QStringLiteral("/out/a"))->size(), size);
}

TEST_F(CopyTest, PauseHoldsTheCopyBetweenBlocks)
{
    src->AddFile(QStringLiteral("/in/a"), QByteArray(2 * CopyOperation::BlockSize, 'x'));
    dst->AddFolder(QStringLiteral("/out"));
    auto stall = src->StallOn(Op::Read, QStringLiteral("/in/a"));
    auto job = Copy({ QStringLiteral("/in/a") }, QStringLiteral("/out"));
    QFuture<void> run = job->RunAsync(std::make_shared<AutoSkipConflictResolver>(), {});
    ASSERT_TRUE(stall->Reached.Wait());
    // The pause is requested while the read is still held. Releasing first would let the copy run
    // on, perhaps to its end, before the pause took effect.
    job->Pause();
    stall->Release();
    EXPECT_EQ(job->State(), OperationState::Paused);
    job->Resume();
    run.waitForFinished();
    EXPECT_EQ(job->State(), OperationState::Completed);
    // The full size shows that the block in flight during the pause was neither lost nor written
    // twice.
    EXPECT_EQ(dst->Content(QStringLiteral("/out/a"))->size(), 2 * CopyOperation::BlockSize);
}

} // namespace

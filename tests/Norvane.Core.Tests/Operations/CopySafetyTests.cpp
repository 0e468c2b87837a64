// The copy and move job on real folders where a file could be lost: one file under two
// providers' names, links, a copy killed part way, a move's sources deleted too early, a
// paused job holding the shared pool, folder modes after a failed run.
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/SearchFeedProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Support/LocalTreeTest.h"
#include "Support/ScriptedResolver.h"
#include "Support/Signal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <latch>
#include <mutex>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// The local provider with a record of what a job asked of it, and a hook on new folders.
class RecordingLocalProvider final : public LocalFileSystemProvider
{
public:
    std::function<void(const VfsPath&)> OnCreateDirectory;

    void CreateDirectory(const VfsPath& path, CancellationToken token) override
    {
        if (OnCreateDirectory)
            OnCreateDirectory(path);
        LocalFileSystemProvider::CreateDirectory(path, token);
    }
    void FlushWritten(const VfsPath& folder, CancellationToken token) override
    {
        Record(QStringLiteral("flush ") + folder.Name());
        LocalFileSystemProvider::FlushWritten(folder, token);
    }
    void Delete(const VfsPath& path, bool permanent, CancellationToken token) override
    {
        Record(QStringLiteral("delete ") + path.Name());
        LocalFileSystemProvider::Delete(path, permanent, token);
    }
    QStringList Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void Record(const QString& call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(call);
    }
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

class CopySafetyTest : public Testing::LocalTreeTest
{
protected:
    void Link(const QString& target, const QString& relative) const
    {
        QDir().mkpath(QFileInfo(P(relative)).path());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(P(relative)).constData()), 0);
    }
    QString LinkText(const QString& relative) const
    {
        char text[4096];
        const ssize_t n = ::readlink(QFile::encodeName(P(relative)).constData(), text, sizeof text);
        return n < 0 ? QString() : QFile::decodeName(QByteArray(text, n));
    }
    bool IsLink(const QString& relative) const
    {
        struct stat st = {};
        return ::lstat(QFile::encodeName(P(relative)).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    mode_t Mode(const QString& relative) const
    {
        struct stat st = {};
        return ::lstat(QFile::encodeName(P(relative)).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    void Chmod(const QString& relative, mode_t mode) const
    {
        ASSERT_EQ(::chmod(QFile::encodeName(P(relative)).constData(), mode), 0);
    }
};

// ---- one file under two providers' names ----

struct SameFileCase
{
    const char* name;
    bool feedSource; // the sources come from a search-results listing
    bool feedTarget; // the target panel is a search-results panel entered into a found folder
    QString source;
    QString target;
    const char* refusal;
};

class SameFileThroughTheFeed : public CopySafetyTest, public ::testing::WithParamInterface<SameFileCase>
{
};

// The feed fronts local files: a move from the results onto the hit's own folder used to
// copy the file onto itself and then delete it as the "source", ending Completed.
TEST_P(SameFileThroughTheFeed, IsRefusedAndNothingIsLost)
{
    const SameFileCase& c = GetParam();
    Write(QStringLiteral("d/a.txt"), "precious");
    Write(QStringLiteral("d/sub/inner/b.txt"), "inner");
    Link(P(QStringLiteral("d")), QStringLiteral("link"));
    std::shared_ptr<IVfsRegistry> registry;
    auto feed = std::make_shared<SearchFeedProvider>([&registry] { return registry; });
    registry = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { local, feed });

    std::shared_ptr<IFileSystemProvider> from = c.feedSource ? std::shared_ptr<IFileSystemProvider>(feed) : local;
    std::shared_ptr<IFileSystemProvider> to = c.feedTarget ? std::shared_ptr<IFileSystemProvider>(feed) : local;
    CopyOperation job(from, to, { V(c.source) }, V(c.target), 0, true, true);
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});

    EXPECT_EQ(job.State(), OperationState::Faulted);
    EXPECT_TRUE(job.ErrorMessage().contains(QLatin1String(c.refusal))) << job.ErrorMessage().toStdString();
    EXPECT_EQ(Read(QStringLiteral("d/a.txt")), "precious");
    EXPECT_EQ(Read(QStringLiteral("d/sub/inner/b.txt")), "inner");
}

INSTANTIATE_TEST_SUITE_P(CopySafety, SameFileThroughTheFeed,
    ::testing::Values(SameFileCase { "FileOntoItsOwnFolder", true, false, QStringLiteral("d/a.txt"),
                          QStringLiteral("d"), "onto itself" },
        SameFileCase { "FileOntoItsFolderThroughALink", true, false, QStringLiteral("d/a.txt"), QStringLiteral("link"),
            "onto itself" },
        SameFileCase { "FolderIntoItsOwnSubfolder", true, false, QStringLiteral("d/sub"), QStringLiteral("d/sub/inner"),
            "into itself" },
        SameFileCase { "LocalFileIntoAFoundFolderItLiesIn", false, true, QStringLiteral("d/a.txt"), QStringLiteral("d"),
            "onto itself" },
        SameFileCase { "LocalFolderIntoAFoundSubfolder", false, true, QStringLiteral("d/sub"),
            QStringLiteral("d/sub/inner"), "into itself" }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- links ----

// Links to files, a dangling one and one to a folder: copied and moved as links. A dangling
// link used to fail the whole tree, a link to a file became a copy of its target's content.
TEST_F(CopySafetyTest, LinksAreCopiedAndMovedAsLinks)
{
    for (const bool move : { false, true }) {
        SCOPED_TRACE(move ? "move" : "copy");
        const QString src = move ? QStringLiteral("msrc") : QStringLiteral("csrc");
        const QString out = move ? QStringLiteral("mout") : QStringLiteral("cout");
        Write(src + QStringLiteral("/tree/file.txt"), "content");
        Write(QStringLiteral("elsewhere/secret.txt"), "elsewhere");
        Link(QStringLiteral("file.txt"), src + QStringLiteral("/tree/near"));
        Link(P(QStringLiteral("elsewhere/secret.txt")), src + QStringLiteral("/tree/far"));
        Link(QStringLiteral("nothing-here"), src + QStringLiteral("/tree/dangling"));
        Link(P(QStringLiteral("elsewhere")), src + QStringLiteral("/tree/folder"));
        Link(QStringLiteral("gone"), src + QStringLiteral("/top-dangling"));
        QDir().mkpath(P(out));

        CopyOperation job(local, local, { V(src + QStringLiteral("/tree")), V(src + QStringLiteral("/top-dangling")) },
            V(out), 0, move, true);
        job.Run(std::make_shared<AutoSkipConflictResolver>(), {});

        ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
        EXPECT_TRUE(job.SkippedLinks().isEmpty());
        EXPECT_EQ(Read(out + QStringLiteral("/tree/file.txt")), "content");
        const QList<std::pair<QString, QString>> links { { QStringLiteral("tree/near"), QStringLiteral("file.txt") },
            { QStringLiteral("tree/far"), P(QStringLiteral("elsewhere/secret.txt")) },
            { QStringLiteral("tree/dangling"), QStringLiteral("nothing-here") },
            { QStringLiteral("tree/folder"), P(QStringLiteral("elsewhere")) },
            { QStringLiteral("top-dangling"), QStringLiteral("gone") } };
        for (const auto& [name, text] : links) {
            EXPECT_TRUE(IsLink(out + QLatin1Char('/') + name)) << name.toStdString();
            EXPECT_EQ(LinkText(out + QLatin1Char('/') + name), text) << name.toStdString();
            EXPECT_EQ(IsLink(src + QLatin1Char('/') + name), !move) << name.toStdString();
        }
        // What the links lead to is untouched.
        EXPECT_EQ(Read(QStringLiteral("elsewhere/secret.txt")), "elsewhere");
        EXPECT_EQ(QFileInfo::exists(P(src + QStringLiteral("/tree"))), !move);
    }
}

// A local link onto a taken name is a conflict like a file's. It used to be passed over
// without a question (the other file stayed whatever the answer) and its entry ended
// Completed. Through a plan, as synchronisation builds it, and through a selection.
TEST_F(CopySafetyTest, ALinkOntoATakenNameIsAskedAboutLikeAFile)
{
    using Outcome = CopyOperation::PlacementOutcome;
    struct Case
    {
        const char* Name;
        ConflictAction Answer;
        bool OntoFolder; // a real folder has the name
        bool Plan;
        Outcome Expected;
    };
    const Case cases[] = {
        { "overwrite replaces the file by the link", ConflictAction::Overwrite, false, true, Outcome::Completed },
        { "skip keeps the file and says so", ConflictAction::Skip, false, true, Outcome::Completed },
        { "a folder is never replaced by a link", ConflictAction::Overwrite, true, true, Outcome::Failed },
        { "overwrite in a selection", ConflictAction::Overwrite, false, false, Outcome::Completed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir fresh;
        dir.swap(fresh);
        Write(QStringLiteral("src/file.txt"), "content");
        Link(QStringLiteral("file.txt"), QStringLiteral("src/link"));
        if (c.OntoFolder)
            Write(QStringLiteral("out/link/inside.txt"), "inside");
        else
            Write(QStringLiteral("out/link"), "other");

        auto resolver = std::make_shared<ScriptedResolver>(QList<ConflictDecision> { { c.Answer, false, {} } });
        std::unique_ptr<CopyOperation> job = c.Plan
            ? std::make_unique<CopyOperation>(local, local,
                QList<CopyOperation::Placement> { { V(QStringLiteral("src/link")), V(QStringLiteral("out")) } }, true)
            : std::make_unique<CopyOperation>(local, local, QList<VfsPath> { V(QStringLiteral("src/link")) },
                V(QStringLiteral("out")), 0, false, true);
        job->Run(resolver, {});

        ASSERT_EQ(resolver->Asked().size(), 1);
        EXPECT_EQ(resolver->Asked()[0].Target.Path, V(QStringLiteral("out/link")));
        EXPECT_EQ(job->Outcomes(), QList<Outcome> { c.Expected });
        EXPECT_EQ(job->State(), c.Expected == Outcome::Completed ? OperationState::Completed : OperationState::Faulted)
            << job->ErrorMessage().toStdString();
        const bool replaced = c.Answer == ConflictAction::Overwrite && !c.OntoFolder;
        EXPECT_EQ(IsLink(QStringLiteral("out/link")), replaced);
        if (replaced)
            EXPECT_EQ(LinkText(QStringLiteral("out/link")), QStringLiteral("file.txt"));
        else if (c.OntoFolder)
            EXPECT_EQ(Read(QStringLiteral("out/link/inside.txt")), "inside");
        else
            EXPECT_EQ(Read(QStringLiteral("out/link")), "other");
        EXPECT_EQ(job->SkippedByAnswer().size(), c.Answer == ConflictAction::Skip ? 1 : 0);
        // Nothing is left beside the target.
        EXPECT_EQ(QDir(P(QStringLiteral("out")))
                      .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("link") });
    }
}

// ---- a copy killed part way ----

constexpr char KilledCopySource[] = "NORVANE_KILLED_COPY_SOURCE";
constexpr char KilledCopyTarget[] = "NORVANE_KILLED_COPY_TARGET";

// Run only as the child of the test below: copies slowly and says when bytes are written.
TEST(CopySafetyChild, DISABLED_CopySlowly)
{
    const QString source = qEnvironmentVariable(KilledCopySource);
    const QString target = qEnvironmentVariable(KilledCopyTarget);
    ASSERT_FALSE(source.isEmpty());
    auto local = std::make_shared<LocalFileSystemProvider>();
    auto job = std::make_shared<CopyOperation>(local, local, QList<VfsPath> { VfsPath::FromLocal(source) },
        VfsPath::FromLocal(target), 256 * 1024, false, true);
    bool said = false;
    auto subscription = job->Updated().Subscribe([&said](IFileOperation& op) {
        if (!said && op.Progress().BytesDone > 0) {
            said = true;
            std::fputs("writing\n", stdout);
            std::fflush(stdout);
        }
    });
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
}

// A copy killed mid-file (a crash, a power cut) used to leave a short file under the real
// name, which a later "skip" kept as if it were the copy: the run ended Completed.
TEST_F(CopySafetyTest, ACopyKilledMidFileLeavesNoFileUnderTheRealName)
{
    const QByteArray content = QByteArray(8 * 1024 * 1024, 'k') + "end";
    Write(QStringLiteral("src/big.bin"), content);
    QDir().mkpath(P(QStringLiteral("out")));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(KilledCopySource), P(QStringLiteral("src/big.bin")));
    env.insert(QString::fromLatin1(KilledCopyTarget), P(QStringLiteral("out")));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=CopySafetyChild.DISABLED_CopySlowly") });
    ASSERT_TRUE(child.waitForStarted());
    QByteArray said;
    while (!said.contains("writing") && child.waitForReadyRead(60000))
        said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("writing")) << said.constData();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(60000));

    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("out/big.bin"))));
    // The next run, told to skip what exists, copies the whole file.
    CopyOperation again(local, local, { V(QStringLiteral("src/big.bin")) }, V(QStringLiteral("out")), 0, false, true);
    again.Run(std::make_shared<AutoSkipConflictResolver>(), {});
    ASSERT_EQ(again.State(), OperationState::Completed) << again.ErrorMessage().toStdString();
    EXPECT_TRUE(Read(QStringLiteral("out/big.bin")) == content);
}

// ---- a move's sources go only after the copies are on the disk ----

TEST_F(CopySafetyTest, AMoveFlushesTheCopiesBeforeItDeletesASource)
{
    Write(QStringLiteral("src/a.txt"), "a");
    Write(QStringLiteral("src/tree/b.txt"), "b");
    QDir().mkpath(P(QStringLiteral("out")));
    auto recording = std::make_shared<RecordingLocalProvider>();
    CopyOperation job(recording, recording, { V(QStringLiteral("src/a.txt")), V(QStringLiteral("src/tree")) },
        V(QStringLiteral("out")), 0, true, true);
    job.Run(std::make_shared<AutoSkipConflictResolver>(), {});
    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    const QStringList calls = recording->Calls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), QStringLiteral("flush out")) << calls.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("delete a.txt")));
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("src/tree"))));
    EXPECT_EQ(Read(QStringLiteral("out/tree/b.txt")), "b");
}

// ---- a paused job and the shared pool ----

// Every copy job's small files share one pool. A paused job's files used to wait at its
// gate on that pool's threads, so another job's copy, and its Cancel, hung until the first
// one resumed.
TEST_F(CopySafetyTest, APausedJobDoesNotHoldTheSharedPoolFromOtherJobs)
{
    QThreadPool* pool = CopyOperation::SmallFilePool();
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < 16; ++i)
        Write(QStringLiteral("a/f%1").arg(i), "small");
    QDir().mkpath(P(QStringLiteral("z")));
    Write(QStringLiteral("b/one.txt"), "other job");
    QDir().mkpath(P(QStringLiteral("outA")));
    QDir().mkpath(P(QStringLiteral("outB")));

    // The pool's threads are held while job A hands it its files, so that they are still
    // waiting there when A is paused.
    std::latch holding(threads);
    Signal release;
    for (int i = 0; i < threads; ++i)
        pool->start([&] {
            holding.count_down();
            (void)release.Wait();
        });
    holding.wait();

    auto recording = std::make_shared<RecordingLocalProvider>();
    auto jobA = std::make_shared<CopyOperation>(recording, recording,
        QList<VfsPath> { V(QStringLiteral("a")), V(QStringLiteral("z")) }, V(QStringLiteral("outA")), 0, false, true);
    // The folder "z" comes after every file of "a": by then all of them were handed over.
    recording->OnCreateDirectory = [&](const VfsPath& path) {
        if (path.Name() == QLatin1String("z")) {
            jobA->Pause();
            release.Set();
        }
    };
    QFuture<void> runA = jobA->RunAsync(std::make_shared<AutoSkipConflictResolver>(), {});
    ASSERT_TRUE(release.Wait());

    auto jobB = std::make_shared<CopyOperation>(
        local, local, QList<VfsPath> { V(QStringLiteral("b/one.txt")) }, V(QStringLiteral("outB")), 0, false, true);
    Signal finishedB;
    auto subscription = jobB->Updated().Subscribe([&finishedB](IFileOperation& op) {
        if (IsFinished(op.State()))
            finishedB.Set();
    });
    QFuture<void> runB = jobB->RunAsync(std::make_shared<AutoSkipConflictResolver>(), {});
    const bool bFinished = finishedB.Wait(std::chrono::seconds(20));
    EXPECT_TRUE(bFinished) << "the other job's copy hung behind the paused job";
    if (!bFinished)
        jobB->Cancel();
    jobA->Resume();
    runA.waitForFinished();
    runB.waitForFinished();
    EXPECT_EQ(jobB->State(), OperationState::Completed);
    EXPECT_EQ(Read(QStringLiteral("outB/one.txt")), "other job");
    EXPECT_EQ(jobA->State(), OperationState::Completed) << jobA->ErrorMessage().toStdString();
    EXPECT_EQ(Read(QStringLiteral("outA/a/f15")), "small");
}

// ---- folder modes after a run that did not complete ----

struct UnfinishedRunCase
{
    const char* name;
    OperationState outcome;
};

class FolderModesOfAnUnfinishedRun : public CopySafetyTest, public ::testing::WithParamInterface<UnfinishedRunCase>
{
};

// A resolver that declines every question, as a user who cancels at the conflict dialog.
class DecliningResolver final : public IConflictResolver
{
public:
    QFuture<ConflictDecision> ResolveAsync(const ConflictInfo&, CancellationToken) override
    {
        return FailedFuture<ConflictDecision>(OperationCanceledError(QStringLiteral("Declined.")));
    }
};

// Folders a copy creates are the owner's only while they fill; a run that failed or was
// cancelled used to leave them so.
TEST_P(FolderModesOfAnUnfinishedRun, FoldersGetTheirSourcesModes)
{
    const UnfinishedRunCase& c = GetParam();
    Write(QStringLiteral("src/d/sub/a.txt"), "a");
    Chmod(QStringLiteral("src/d/sub"), 0751);
    Chmod(QStringLiteral("src/d"), 0755);
    QList<VfsPath> sources { V(QStringLiteral("src/d")) };
    if (c.outcome == OperationState::Faulted) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(P(QStringLiteral("src/d/sub/pipe"))).constData(), 0644), 0);
    } else {
        // A second "d" merges into the first one's new folder and meets its file there.
        Write(QStringLiteral("src2/d/sub/a.txt"), "again");
        sources.append(V(QStringLiteral("src2/d")));
    }
    QDir().mkpath(P(QStringLiteral("out")));
    CopyOperation job(local, local, sources, V(QStringLiteral("out")), 0, false, true);
    job.Run(c.outcome == OperationState::Faulted
            ? std::shared_ptr<IConflictResolver>(std::make_shared<AutoSkipConflictResolver>())
            : std::make_shared<DecliningResolver>(),
        {});
    EXPECT_EQ(job.State(), c.outcome) << job.ErrorMessage().toStdString();
    EXPECT_EQ(Mode(QStringLiteral("out/d")), 0755u);
    EXPECT_EQ(Mode(QStringLiteral("out/d/sub")), 0751u);
}

INSTANTIATE_TEST_SUITE_P(CopySafety, FolderModesOfAnUnfinishedRun,
    ::testing::Values(UnfinishedRunCase { "Faulted", OperationState::Faulted },
        UnfinishedRunCase { "Canceled", OperationState::Canceled }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

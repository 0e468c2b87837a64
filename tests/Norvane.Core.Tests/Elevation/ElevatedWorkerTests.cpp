/*
 * Exercises the elevated worker's file operations on throwaway folders and checks both the
 * response and what is left on disk. Most tests call ElevatedWorker::Handle directly through the
 * fixture's Do helper, some with a checkpoint callback that changes the tree or cancels while the
 * operation runs. One test forks so that the handler runs as a user without search permission on a
 * folder. The last suite extends the fixture and sends the same requests both to the handler and
 * through a started ElevatedWorkerSession, turning the session's results and exceptions back into
 * responses so that one set of checks covers both routes.
 */
#include "Norvane.Core/Elevation/ElevatedCopyMode.h"
#include "Norvane.Core/Elevation/ElevatedWorker.h"
#include "Norvane.Core/Elevation/ElevatedWorkerSession.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/ElevatedLauncher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Norvane;

namespace {

// Holds the small tree the tests share: full (with a.txt, .hidden and sub), empty and b.txt. Later
// checks count entries and compare sizes, so an item added here changes their expected numbers.
class ElevatedWorkerTests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An invalid QTemporaryDir has an empty path, and P would then build paths at the root of
        // the file system. A fatal failure here also keeps the test body from running.
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("full/sub"));
        QDir(m_dir.path()).mkpath(QStringLiteral("empty"));
        Write(QStringLiteral("full/a.txt"), "alpha");
        Write(QStringLiteral("full/.hidden"), "h");
        Write(QStringLiteral("b.txt"), "beta");
    }
    QString P(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    // Replaces whatever the file held, since WriteOnly truncates. The parent folder must exist. A
    // failed open ends only this helper, not the test that called it.
    void Write(const QString& relative, const QByteArray& bytes) const
    {
        QFile file(P(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray Read(const QString& relative) const
    {
        QFile file(P(relative));
        // The marker keeps a file that cannot be opened apart from an empty one, which reads as no
        // bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Builds a request from short arguments. A target left out is sent as null rather than as an
    // empty string, and the request's trailing mode field keeps its default.
    WorkerResponse Do(const char* op, std::optional<QString> path, std::optional<QString> target = {},
        bool recursive = false, bool overwrite = false)
    {
        return ElevatedWorker::Handle(
            { QString::fromLatin1(op), std::move(path), std::move(target), recursive, overwrite });
    }

    // Deletes the whole tree when the fixture is destroyed, so tests need not undo their changes.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ElevatedWorkerTests, ListAndStat)
{
    WorkerResponse listed = Do("list", P(QStringLiteral("full")));
    ASSERT_TRUE(listed.Ok);
    // Entries is optional, so it has to be checked before the loop dereferences it.
    ASSERT_TRUE(listed.Entries);
    QStringList names;
    for (const WorkerEntry& entry : *listed.Entries) {
        names << entry.Name;
        if (entry.Name == QLatin1String("a.txt")) {
            EXPECT_EQ(entry.Size, 5);
        }
        // Comparing the flag with the name test checks both directions: sub must be marked as a
        // folder and the two files must not be. The hidden flag below works the same way.
        EXPECT_EQ(entry.Dir, entry.Name == QLatin1String("sub"));
        EXPECT_EQ(entry.Hidden, entry.Name == QLatin1String(".hidden"));
        EXPECT_GT(entry.ModifiedTicks, 0);
    }
    // The order of a listing is not part of what is tested. After sorting, the dot of .hidden
    // comes before the letters.
    names.sort();
    EXPECT_EQ(names, (QStringList { QStringLiteral(".hidden"), QStringLiteral("a.txt"), QStringLiteral("sub") }));
    // An empty folder answers with a list that is present but empty; a null Entries would not
    // compare equal here.
    EXPECT_EQ(Do("list", P(QStringLiteral("empty"))).Entries, QList<WorkerEntry>());
    EXPECT_FALSE(Do("list", P(QStringLiteral("b.txt"))).Ok);
    EXPECT_FALSE(Do("list", P(QStringLiteral("nope"))).Ok);
    // A stat of a missing item succeeds with no entries, which lets a caller tell "not there" from
    // "could not look". A list of the same path fails, as checked just above.
    EXPECT_EQ(Do("stat", P(QStringLiteral("nope"))), (WorkerResponse { true, std::nullopt, QList<WorkerEntry>() }));
    const WorkerResponse stat = Do("stat", P(QStringLiteral("b.txt")));
    // Must stop the test on failure, because first() on an empty list is undefined.
    ASSERT_EQ(stat.Entries->size(), 1);
    EXPECT_EQ(stat.Entries->first().Name, QStringLiteral("b.txt"));
}

// Covers requests that are turned away for their form alone, before any path is used.
TEST_F(ElevatedWorkerTests, RefusalsAnswerWithoutTouchingAnything)
{
    // An empty path counts as missing just like a null one, and copy needs its target as well.
    // Operation names are case-sensitive. The last row lacks both an operation and a path and
    // expects the operation error, which fixes which message wins.
    const struct
    {
        WorkerRequest request;
        QString error;
    } cases[] = {
        { { QStringLiteral("list"), std::nullopt, std::nullopt, false, false }, QStringLiteral("Missing path.") },
        { { QStringLiteral("list"), QString(), std::nullopt, false, false }, QStringLiteral("Missing path.") },
        { { QStringLiteral("copy"), P(QStringLiteral("b.txt")), QString(), false, false },
            QStringLiteral("Missing path.") },
        { { QStringLiteral("LIST"), P(QStringLiteral("full")), std::nullopt, false, false },
            QStringLiteral("Unknown operation 'LIST'.") },
        { { QString(), std::nullopt, std::nullopt, false, false }, QStringLiteral("Unknown operation ''.") },
    };
    for (const auto& item : cases) {
        const WorkerResponse response = ElevatedWorker::Handle(item.request);
        // Compares the whole response, so a refusal that also carried entries would fail.
        EXPECT_EQ(response, (WorkerResponse { false, item.error, std::nullopt })) << item.request.Op.toStdString();
    }
    // Relative paths would depend on the worker's working folder.
    EXPECT_FALSE(Do("mkdir", QStringLiteral("rel/x")).Ok);
    // Looks in the test's own working folder, where a relative path handled in this process would
    // have ended up.
    EXPECT_FALSE(QDir(QStringLiteral("rel")).exists());
}

// The steps build on one another: a.txt becomes "beta", b.txt turns into c.txt, and full is
// removed near the end. Reordering them changes what the later checks see.
TEST_F(ElevatedWorkerTests, ChangingOperations)
{
    EXPECT_FALSE(Do("copy", P(QStringLiteral("b.txt")), P(QStringLiteral("full/a.txt"))).Ok);
    EXPECT_EQ(Read(QStringLiteral("full/a.txt")), "alpha");
    // The same copy as the refused one, now with overwrite set as the last argument; recursive
    // stays false.
    EXPECT_TRUE(Do("copy", P(QStringLiteral("b.txt")), P(QStringLiteral("full/a.txt")), false, true).Ok);
    EXPECT_EQ(Read(QStringLiteral("full/a.txt")), "beta");
    // Copy takes single files, so a folder as the source is refused.
    EXPECT_FALSE(Do("copy", P(QStringLiteral("full")), P(QStringLiteral("c.txt"))).Ok);

    // Missing parents are created too, and the repeat shows that an existing folder counts as
    // success.
    EXPECT_TRUE(Do("mkdir", P(QStringLiteral("m/n/o"))).Ok);
    EXPECT_TRUE(Do("mkdir", P(QStringLiteral("m/n/o"))).Ok);
    EXPECT_TRUE(QDir(P(QStringLiteral("m/n/o"))).exists());

    // Without overwrite a rename must not replace an existing target, and the source has to stay
    // where it was.
    EXPECT_FALSE(Do("rename", P(QStringLiteral("b.txt")), P(QStringLiteral("full/a.txt"))).Ok);
    EXPECT_EQ(Read(QStringLiteral("b.txt")), "beta");
    EXPECT_TRUE(Do("rename", P(QStringLiteral("b.txt")), P(QStringLiteral("c.txt"))).Ok);
    EXPECT_EQ(Read(QStringLiteral("c.txt")), "beta");

    // A folder with content needs the recursive flag. The refusal must come before anything inside
    // is removed, hence the look at a.txt.
    EXPECT_FALSE(Do("delete", P(QStringLiteral("full"))).Ok);
    EXPECT_TRUE(QFile::exists(P(QStringLiteral("full/a.txt"))));
    // Deleting a name already gone from an existing folder succeeds, but when the parent folder is
    // missing as well the delete fails.
    EXPECT_TRUE(Do("delete", P(QStringLiteral("full/gone.txt"))).Ok);
    EXPECT_FALSE(Do("delete", P(QStringLiteral("nofolder/gone.txt"))).Ok);
    EXPECT_TRUE(Do("delete", P(QStringLiteral("full")), std::nullopt, true).Ok);
    EXPECT_FALSE(QDir(P(QStringLiteral("full"))).exists());
    // An empty folder can go without the recursive flag.
    EXPECT_TRUE(Do("delete", P(QStringLiteral("empty"))).Ok);
}

TEST_F(ElevatedWorkerTests, CopyKeepsModeAndRefusesLinks)
{
    // 0640 differs from the mode a new file usually gets, so a replacement that lost the old mode
    // would show.
    ASSERT_EQ(::chmod(QFile::encodeName(P(QStringLiteral("full/a.txt"))).constData(), 0640), 0);
    ASSERT_TRUE(Do("copy", P(QStringLiteral("b.txt")), P(QStringLiteral("full/a.txt")), false, true).Ok);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(P(QStringLiteral("full/a.txt"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // A mode sent along is for a new file only, and only its permission bits count; the
    // replaced file above keeps its own.
    WorkerRequest withMode { QStringLiteral("copy"), P(QStringLiteral("b.txt")), P(QStringLiteral("full/a.txt")), false,
        true, 04755 };
    ASSERT_TRUE(ElevatedWorker::Handle(withMode).Ok);
    ASSERT_EQ(::stat(QFile::encodeName(P(QStringLiteral("full/a.txt"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Now the target is new, so the mode sent is applied: 04755 without its set-user-ID bit leaves
    // 0755.
    withMode.Target = P(QStringLiteral("new.txt"));
    ASSERT_TRUE(ElevatedWorker::Handle(withMode).Ok);
    ASSERT_EQ(::stat(QFile::encodeName(P(QStringLiteral("new.txt"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_TRUE(QFile::remove(P(QStringLiteral("new.txt"))));
    // c.txt does not exist, so the link dangles. A copy that followed it would create c.txt, which
    // is why its absence is checked after the refusal.
    ASSERT_TRUE(QFile::link(P(QStringLiteral("c.txt")), P(QStringLiteral("link"))));
    EXPECT_FALSE(Do("copy", P(QStringLiteral("b.txt")), P(QStringLiteral("link")), false, true).Ok);
    EXPECT_FALSE(QFile::exists(P(QStringLiteral("c.txt"))));
    // No temporary file is left beside a target.
    EXPECT_EQ(
        QDir(P(QStringLiteral("full"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

// The arguments are source and target pairs handled in order. The exit code is 0 when all were
// copied, 1 when a pair failed and 2 when the arguments do not form pairs.
TEST_F(ElevatedWorkerTests, ElevatedCopyStopsAtTheFirstFailingPair)
{
    EXPECT_EQ(RunElevatedCopy({ P(QStringLiteral("b.txt")), P(QStringLiteral("one.txt")) }), 0);
    EXPECT_EQ(Read(QStringLiteral("one.txt")), "beta");
    // The first pair succeeds and its copy stays, the second has no source, and the third is never
    // tried although it would have worked.
    EXPECT_EQ(RunElevatedCopy({ P(QStringLiteral("b.txt")), P(QStringLiteral("two.txt")), P(QStringLiteral("nope")),
                  P(QStringLiteral("x.txt")), P(QStringLiteral("b.txt")), P(QStringLiteral("three.txt")) }),
        1);
    EXPECT_EQ(Read(QStringLiteral("two.txt")), "beta");
    EXPECT_FALSE(QFile::exists(P(QStringLiteral("x.txt"))));
    EXPECT_FALSE(QFile::exists(P(QStringLiteral("three.txt"))));
    // One path without a partner is a malformed call, and so is an empty list.
    EXPECT_EQ(RunElevatedCopy({ P(QStringLiteral("b.txt")) }), 2);
    EXPECT_EQ(RunElevatedCopy({}), 2);
}

// A user who owns the tree swaps one of its folders for a link to a folder of someone else
// while the root delete runs, at every point of the walk in turn: nothing outside the tree
// is ever removed, and the link itself goes.
TEST_F(ElevatedWorkerTests, ARootDeleteNeverEntersAFolderSwappedForALink)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("outside"));
    for (const char* name : { "keep1", "keep2", "keep3" })
        Write(QStringLiteral("outside/") + QLatin1String(name), "k");
    const QStringList inside { QStringLiteral("a"), QStringLiteral("b") };
    // Each round rebuilds the tree and swaps at the next checkpoint. With swapAt 3, the first two
    // calls return at once, the third swaps, and later calls do nothing because the counter has
    // moved past 3.
    for (int swapAt = 1;; ++swapAt) {
        SCOPED_TRACE(swapAt);
        for (const QString& sub : inside) {
            // Creating "." below a path creates that folder itself along with its missing parents.
            QDir(P(QStringLiteral("tree/") + sub)).mkpath(QStringLiteral("."));
            for (const char* name : { "1", "2", "3" })
                Write(QStringLiteral("tree/%1/%2").arg(sub, QLatin1String(name)), "x");
        }
        int calls = 0;
        bool swapped = false;
        const WorkerCheckpoint swap = [&] {
            if (++calls != swapAt)
                return;
            for (const QString& sub : inside) {
                const QString folder = P(QStringLiteral("tree/") + sub);
                // isDir follows links, so a link to a folder must be ruled out separately. A
                // folder the walk has already removed is passed over and the other one is tried.
                if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
                    continue;
                // The folder is moved aside first because its name has to be free for the link.
                ASSERT_TRUE(QDir().rename(folder, P(QStringLiteral("tree/moved-") + sub)));
                ASSERT_TRUE(QFile::link(P(QStringLiteral("outside")), folder));
                // Stays false when the walk makes fewer than swapAt calls, and also when neither
                // folder is left at that call; either one ends the outer loop.
                swapped = true;
                return;
            }
        };
        // The response is not checked, since whether the delete finishes depends on the moment of
        // the swap. Only the state on disk matters.
        ElevatedWorker::Handle(
            { QStringLiteral("delete"), P(QStringLiteral("tree")), std::nullopt, true, false }, swap);
        EXPECT_EQ(QDir(P(QStringLiteral("outside"))).entryList(QDir::Files).size(), 3);
        // What is left in the tree is the moved folder or the link itself, which the walk
        // removes or stops at but never enters.
        for (const QString& name :
            QDir(P(QStringLiteral("tree")))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            EXPECT_TRUE(
                name.startsWith(QStringLiteral("moved-")) || QFileInfo(P(QStringLiteral("tree/") + name)).isSymLink())
                << name.toStdString();
        // Clears what the walk left so the next round can build real folders under the same names.
        // removeRecursively removes a link without entering it.
        QDir(P(QStringLiteral("tree"))).removeRecursively();
        if (!swapped)
            break; // the walk ended before this point: every point was tried
    }
}

TEST_F(ElevatedWorkerTests, ACopyOpensNoFifoOrLinkAsItsSourceAndStopsWhenTold)
{
    const QByteArray fifo = QFile::encodeName(P(QStringLiteral("fifo")));
    // Needs no peer to exist: opening such a pipe for reading normally waits until some process
    // opens it for writing.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(P(QStringLiteral("b.txt")), P(QStringLiteral("link"))));
    // No writer ever opens the pipe: a blocking open would never return.
    for (const char* source : { "fifo", "link", "full" }) {
        // "out" must still be absent after each refusal, so that no source leaves even an empty
        // target behind.
        const WorkerResponse response = Do("copy", P(QString::fromLatin1(source)), P(QStringLiteral("out")));
        EXPECT_FALSE(response.Ok) << source;
        EXPECT_FALSE(QFile::exists(P(QStringLiteral("out")))) << source;
    }

    // Large enough that the copy reaches its checkpoint at least three times; with a tiny file the
    // cancel below might never happen.
    Write(QStringLiteral("big"), QByteArray(4 * 1024 * 1024, 'b'));
    int blocks = 0;
    const WorkerResponse stopped = ElevatedWorker::Handle(
        { QStringLiteral("copy"), P(QStringLiteral("big")), P(QStringLiteral("b.txt")), false, true }, [&] {
            // Throwing from the checkpoint is how a caller cancels. The handler catches the
            // exception and answers with Canceled set instead of letting it escape.
            if (++blocks == 3)
                throw OperationCanceledError();
        });
    EXPECT_TRUE(stopped.Canceled);
    EXPECT_FALSE(stopped.Ok);
    // Overwrite was allowed and the copy was already under way, yet the old bytes are intact: a
    // partial copy must not appear under the target's name.
    EXPECT_EQ(Read(QStringLiteral("b.txt")), "beta");
    // The six are full, empty, b.txt, fifo, link and big, so a leftover temporary file would make
    // seven. The System filter is needed for the pipe to be counted.
    EXPECT_EQ(
        QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System).size(), 6);
}

// A listed folder whose items the worker cannot examine (a user's FUSE mount refuses even
// root; here the worker runs as a user who may read the folder but not search it): the
// items reach the program by name with the reason, never dropped as if the folder held less.
TEST_F(ElevatedWorkerTests, ItemsThatCannotBeExaminedAreNamedWithTheReason)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("closed"));
    Write(QStringLiteral("closed/one.txt"), "1");
    Write(QStringLiteral("closed/two.txt"), "2");
    // QTemporaryDir creates its folder for the owner alone. The child may run as another user and
    // has to pass through it to reach "closed".
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    // Others get read without search: they can list the names but not examine the items.
    ASSERT_EQ(::chmod(QFile::encodeName(P(QStringLiteral("closed"))).constData(), 0744), 0);
    // The child's memory is separate after the fork, so its response has to travel back through a
    // pipe.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so it never returns into the test framework or
    // runs the fixture's cleanup on the shared folder.
    if (child == 0) {
        // As root the search permission would not count: list as a user it counts for.
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        // A test started by an ordinary user owns the folder, and 0600 takes away the owner's
        // search bit. A child that has just given up root is not the owner, so the call fails and
        // 0744 already has the needed effect.
        if (::getuid() != 0)
            ::chmod(QFile::encodeName(P(QStringLiteral("closed"))).constData(), 0600);
        const QByteArray line = WorkerJsonContext::Serialize(ElevatedWorker::Handle(
            { QStringLiteral("list"), P(QStringLiteral("closed")), std::nullopt, false, false }));
        const bool written = ::write(pipeFds[1], line.constData(), line.size()) == line.size();
        ::_exit(written ? 0 : 4);
    }
    ::close(pipeFds[1]);
    QByteArray line;
    char buffer[4096];
    // Ends when read returns 0, which happens only once every write end is closed. That is why the
    // parent closes its own copy first.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, got);
    ::close(pipeFds[0]);
    int status = 0;
    // Comes after the pipe is drained, so the child cannot be stuck writing to a full pipe while
    // the parent waits for it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 3 means the child could not give up root and 4 that its write fell short. The raw
    // status is printed, so on Linux code 3 shows as 768.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::optional<WorkerResponse> response = WorkerJsonContext::DeserializeResponse(line);
    ASSERT_TRUE(response) << line.constData();
    // The listing itself succeeds with no entries; the two items appear only in Unlisted.
    EXPECT_TRUE(response->Ok);
    EXPECT_EQ(response->Entries, QList<WorkerEntry>());
    QStringList names;
    for (const WorkerUnlisted& item : response->Unlisted) {
        names << item.Name;
        EXPECT_TRUE(item.Reason.contains(QStringLiteral("could not be read"))) << item.Reason.toStdString();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList { QStringLiteral("one.txt"), QStringLiteral("two.txt") }));
    ::chmod(QFile::encodeName(P(QStringLiteral("closed"))).constData(), 0755);
}

namespace {

// A user owns "home", in which sits a tree of root's ("home/rootfs"); "sys" stands for the
// system's own folders. Between the administrator's listing and his request the user swaps
// "rootfs" for a link to "sys". Each request goes straight to the worker's handler or, with
// the parameter set, through a real worker process.
class ElevatedWorkerSwapTests : public ElevatedWorkerTests, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // The override hides the base version, so the shared tree is built only through this
        // explicit call.
        ElevatedWorkerTests::SetUp();
        for (const char* folder : { "sys/etc", "sys/usr" })
            QDir(m_dir.path()).mkpath(QLatin1String(folder));
        // The content differs from the "tree" written under rootfs, so a read through the link
        // would give different bytes.
        Write(QStringLiteral("sys/etc/conf"), "system");
        SetUpHome();
        // The parameter picks the route. m_session stays null for the handler route, and Send
        // decides by that.
        if (GetParam()) {
            m_session = std::make_unique<ElevatedWorkerSession>(
                std::make_shared<Platform::CommandElevatedLauncher>(Platform::ElevationMethod::Direct));
            ASSERT_TRUE(m_session->Start());
        }
    }

    // Also rebuilds "home" between cases, after the old one is removed. "sys" is not rebuilt,
    // because a passing case leaves it unchanged.
    void SetUpHome() const
    {
        for (const char* folder : { "home/rootfs/etc", "home/rootfs/usr" })
            QDir(m_dir.path()).mkpath(QLatin1String(folder));
        Write(QStringLiteral("home/rootfs/etc/conf"), "tree");
        Write(QStringLiteral("home/b.txt"), "beta");
    }

    // Gives both routes the same response shape. On the session route the operation name picks the
    // method, and Path, and for copy and rename Target, must be set because they are dereferenced
    // unchecked.
    WorkerResponse Send(const WorkerRequest& request)
    {
        if (!m_session)
            return ElevatedWorker::Handle(request);
        const auto entries = [](const QList<ElevatedEntry>& items) {
            QList<WorkerEntry> result;
            // The modification time is filled in as 0, so checks on a response from Send must not
            // compare times.
            for (const ElevatedEntry& item : items)
                result.append({ item.Name, item.IsDirectory, item.Size, 0, item.IsHidden });
            return result;
        };
        WorkerResponse ok { true, std::nullopt, std::nullopt };
        try {
            const QString& op = request.Op;
            if (op == QLatin1String("list")) {
                ok.Entries = entries(m_session->List(*request.Path));
            } else if (op == QLatin1String("stat")) {
                const std::optional<ElevatedEntry> entry = m_session->Stat(*request.Path);
                // An item that does not exist becomes an empty list, matching the handler's own
                // answer to such a stat.
                ok.Entries = entries(entry ? QList<ElevatedEntry> { *entry } : QList<ElevatedEntry>());
            } else if (op == QLatin1String("copy")) {
                m_session->Copy(*request.Path, *request.Target, request.Overwrite);
            } else if (op == QLatin1String("mkdir")) {
                m_session->CreateDirectory(*request.Path);
            } else if (op == QLatin1String("delete")) {
                m_session->Delete(*request.Path, request.Recursive);
            } else if (op == QLatin1String("rename")) {
                m_session->Rename(*request.Path, *request.Target);
            }
        } catch (const IoError& error) {
            // The session reports a refusal by throwing, so the message is put back into Error for
            // the same text check as on the handler route. Other exception types pass through and
            // fail the test.
            return WorkerResponse { false, error.Message(), std::nullopt };
        }
        return ok;
    }

    // Every item under the test folder, links not followed, with the bytes of each file.
    QStringList Snapshot() const
    {
        QStringList items;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            // The link test comes first because isDir follows links and would record a link to
            // "sys" as a plain folder. For files, the root and its slash are cut off since Read
            // adds them again: /tmp/x/home/b.txt becomes home/b.txt.
            items << path + QLatin1Char('=')
                    + (info.isSymLink()    ? QStringLiteral("link:") + info.symLinkTarget()
                            : info.isDir() ? QStringLiteral("folder")
                                           : QString::fromUtf8(Read(path.mid(m_dir.path().size() + 1))));
        }
        // The iterator promises no order, and two snapshots are compared as lists.
        items.sort();
        return items;
    }

    // Being a member of the derived class, the session is destroyed before the base's temporary
    // folder is deleted.
    std::unique_ptr<ElevatedWorkerSession> m_session;
};

// One request together with its own proof of success, which looks at the response for reading
// operations and at the disk for changing ones.
struct SwapCase
{
    const char* Name;
    WorkerRequest Request;
    // Whether the request did its work, when nothing was swapped.
    std::function<bool(const WorkerResponse&)> Done;
};

} // namespace

TEST_P(ElevatedWorkerSwapTests, EveryOperationRefusesAFolderOnItsPathSwappedForALink)
{
    const auto at = [this](const char* relative) { return std::optional<QString>(P(QLatin1String(relative))); };
    const auto exists = [this](const char* relative) { return QFileInfo::exists(P(QLatin1String(relative))); };
    // A null Entries is treated as an empty list, so a response without entries fails the
    // comparison rather than crashing.
    const auto names = [](const WorkerResponse& response) {
        QStringList result;
        for (const WorkerEntry& entry : response.Entries.value_or(QList<WorkerEntry>()))
            result << entry.Name;
        return result;
    };
    const auto op = [](const char* name) { return QString::fromLatin1(name); };
    // Operations with two paths appear once for each side that can run through rootfs. One row has
    // rootfs as the last part of the path, and mkdir has two missing levels below it.
    const SwapCase cases[] = {
        { "list", { op("list"), at("home/rootfs/etc"), std::nullopt, false, false },
            [&](const WorkerResponse& r) { return names(r) == QStringList { QStringLiteral("conf") }; } },
        { "list the folder itself", { op("list"), at("home/rootfs"), std::nullopt, false, false },
            [&](const WorkerResponse& r) { return names(r).size() == 2; } },
        { "stat", { op("stat"), at("home/rootfs/etc/conf"), std::nullopt, false, false },
            [&](const WorkerResponse& r) { return names(r) == QStringList { QStringLiteral("conf") }; } },
        { "copy over a file", { op("copy"), at("home/b.txt"), at("home/rootfs/etc/conf"), false, true },
            [&](const WorkerResponse&) { return Read(QStringLiteral("home/rootfs/etc/conf")) == "beta"; } },
        { "copy a file out", { op("copy"), at("home/rootfs/etc/conf"), at("home/out.txt"), false, false },
            [&](const WorkerResponse&) { return Read(QStringLiteral("home/out.txt")) == "tree"; } },
        { "mkdir", { op("mkdir"), at("home/rootfs/new/sub"), std::nullopt, false, false },
            [&](const WorkerResponse&) { return QFileInfo(P(QStringLiteral("home/rootfs/new/sub"))).isDir(); } },
        { "delete", { op("delete"), at("home/rootfs/etc"), std::nullopt, true, false },
            [&](const WorkerResponse&) { return !exists("home/rootfs/etc"); } },
        { "rename", { op("rename"), at("home/rootfs/etc"), at("home/etc"), false, false },
            [&](const WorkerResponse&) { return exists("home/etc") && !exists("home/rootfs/etc"); } },
        { "rename into", { op("rename"), at("home/b.txt"), at("home/rootfs/usr/b.txt"), false, false },
            [&](const WorkerResponse&) { return exists("home/rootfs/usr/b.txt"); } },
    };
    for (const SwapCase& item : cases) {
        // The run without a swap shows that the request is valid by itself, so the refusal in the
        // second run can only come from the link.
        for (const bool swap : { false, true }) {
            SCOPED_TRACE(std::string(item.Name) + (swap ? " with the swap" : " without a swap"));
            // Plays the administrator's listing. On the session route the same worker answers it,
            // so having seen the real folder must not make the later link acceptable.
            ASSERT_TRUE(Send({ op("list"), at("home/rootfs"), std::nullopt, false, false }).Ok);
            if (swap) {
                ASSERT_TRUE(QDir().rename(P(QStringLiteral("home/rootfs")), P(QStringLiteral("home/rootfs.old"))));
                // "sys" holds the same etc, usr and etc/conf names, so a followed link would find
                // real items instead of failing for want of them.
                ASSERT_TRUE(QFile::link(P(QStringLiteral("sys")), P(QStringLiteral("home/rootfs"))));
            }
            // Taken after the swap, so the link and rootfs.old belong to the expected state and
            // any difference comes from the request.
            const QStringList before = Snapshot();
            const WorkerResponse response = Send(item.Request);
            if (swap) {
                EXPECT_FALSE(response.Ok);
                const QString error = response.Error.value_or(QString());
                // The message has to name the link itself, home/rootfs, even when the request went
                // deeper, such as home/rootfs/etc/conf.
                EXPECT_TRUE(
                    error.contains(QStringLiteral("'%1' is a symbolic link").arg(P(QStringLiteral("home/rootfs")))))
                    << error.toStdString();
                EXPECT_EQ(Snapshot(), before);
            } else {
                EXPECT_TRUE(response.Ok) << response.Error.value_or(QString()).toStdString();
                EXPECT_TRUE(item.Done(response));
            }
            // The next case starts from the same tree.
            ASSERT_TRUE(QDir(P(QStringLiteral("home"))).removeRecursively());
            SetUpHome();
        }
    }
}

// Runs the whole table once per route; the function gives the two runs readable names in place of
// index numbers.
INSTANTIATE_TEST_SUITE_P(Routes, ElevatedWorkerSwapTests, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "RealWorker" : "Handler"; });

#include "Norvane.Core/Elevation/ElevatedCopyMode.h"
#include "Norvane.Core/Elevation/ElevatedWorker.h"
#include "Norvane.Core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Norvane;

namespace {

class ElevatedWorkerTests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("full/sub"));
        QDir(m_dir.path()).mkpath(QStringLiteral("empty"));
        Write(QStringLiteral("full/a.txt"), "alpha");
        Write(QStringLiteral("full/.hidden"), "h");
        Write(QStringLiteral("b.txt"), "beta");
    }
    QString P(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    void Write(const QString& relative, const QByteArray& bytes) const
    {
        QFile file(P(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray Read(const QString& relative) const
    {
        QFile file(P(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    WorkerResponse Do(const char* op, std::optional<QString> path, std::optional<QString> target = {},
        bool recursive = false, bool overwrite = false)
    {
        return ElevatedWorker::Handle(
            { QString::fromLatin1(op), std::move(path), std::move(target), recursive, overwrite });
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ElevatedWorkerTests, ListAndStat)
{
    WorkerResponse listed = Do("list", P(QStringLiteral("full")));
    ASSERT_TRUE(listed.Ok);
    ASSERT_TRUE(listed.Entries);
    QStringList names;
    for (const WorkerEntry& entry : *listed.Entries) {
        names << entry.Name;
        if (entry.Name == QLatin1String("a.txt")) {
            EXPECT_EQ(entry.Size, 5);
        }
        EXPECT_EQ(entry.Dir, entry.Name == QLatin1String("sub"));
        EXPECT_EQ(entry.Hidden, entry.Name == QLatin1String(".hidden"));
        EXPECT_GT(entry.ModifiedTicks, 0);
    }
    names.sort();
    EXPECT_EQ(names, (QStringList { QStringLiteral(".hidden"), QStringLiteral("a.txt"), QStringLiteral("sub") }));
    EXPECT_EQ(Do("list", P(QStringLiteral("empty"))).Entries, QList<WorkerEntry>());
    EXPECT_FALSE(Do("list", P(QStringLiteral("b.txt"))).Ok);
    EXPECT_FALSE(Do("list", P(QStringLiteral("nope"))).Ok);
    EXPECT_EQ(Do("stat", P(QStringLiteral("nope"))), (WorkerResponse { true, std::nullopt, QList<WorkerEntry>() }));
    const WorkerResponse stat = Do("stat", P(QStringLiteral("b.txt")));
    ASSERT_EQ(stat.Entries->size(), 1);
    EXPECT_EQ(stat.Entries->first().Name, QStringLiteral("b.txt"));
}

TEST_F(ElevatedWorkerTests, RefusalsAnswerWithoutTouchingAnything)
{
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
        EXPECT_EQ(response, (WorkerResponse { false, item.error, std::nullopt })) << item.request.Op.toStdString();
    }
    // Relative paths would depend on the worker's working folder.
    EXPECT_FALSE(Do("mkdir", QStringLiteral("rel/x")).Ok);
    EXPECT_FALSE(QDir(QStringLiteral("rel")).exists());
}

TEST_F(ElevatedWorkerTests, ChangingOperations)
{
    EXPECT_FALSE(Do("copy", P(QStringLiteral("b.txt")), P(QStringLiteral("full/a.txt"))).Ok);
    EXPECT_EQ(Read(QStringLiteral("full/a.txt")), "alpha");
    EXPECT_TRUE(Do("copy", P(QStringLiteral("b.txt")), P(QStringLiteral("full/a.txt")), false, true).Ok);
    EXPECT_EQ(Read(QStringLiteral("full/a.txt")), "beta");
    EXPECT_FALSE(Do("copy", P(QStringLiteral("full")), P(QStringLiteral("c.txt"))).Ok);

    EXPECT_TRUE(Do("mkdir", P(QStringLiteral("m/n/o"))).Ok);
    EXPECT_TRUE(Do("mkdir", P(QStringLiteral("m/n/o"))).Ok);
    EXPECT_TRUE(QDir(P(QStringLiteral("m/n/o"))).exists());

    EXPECT_FALSE(Do("rename", P(QStringLiteral("b.txt")), P(QStringLiteral("full/a.txt"))).Ok);
    EXPECT_EQ(Read(QStringLiteral("b.txt")), "beta");
    EXPECT_TRUE(Do("rename", P(QStringLiteral("b.txt")), P(QStringLiteral("c.txt"))).Ok);
    EXPECT_EQ(Read(QStringLiteral("c.txt")), "beta");

    EXPECT_FALSE(Do("delete", P(QStringLiteral("full"))).Ok);
    EXPECT_TRUE(QFile::exists(P(QStringLiteral("full/a.txt"))));
    EXPECT_TRUE(Do("delete", P(QStringLiteral("full/gone.txt"))).Ok);
    EXPECT_FALSE(Do("delete", P(QStringLiteral("nofolder/gone.txt"))).Ok);
    EXPECT_TRUE(Do("delete", P(QStringLiteral("full")), std::nullopt, true).Ok);
    EXPECT_FALSE(QDir(P(QStringLiteral("full"))).exists());
    EXPECT_TRUE(Do("delete", P(QStringLiteral("empty"))).Ok);
}

TEST_F(ElevatedWorkerTests, CopyKeepsModeAndRefusesLinks)
{
    ASSERT_EQ(::chmod(QFile::encodeName(P(QStringLiteral("full/a.txt"))).constData(), 0640), 0);
    ASSERT_TRUE(Do("copy", P(QStringLiteral("b.txt")), P(QStringLiteral("full/a.txt")), false, true).Ok);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(P(QStringLiteral("full/a.txt"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ASSERT_TRUE(QFile::link(P(QStringLiteral("c.txt")), P(QStringLiteral("link"))));
    EXPECT_FALSE(Do("copy", P(QStringLiteral("b.txt")), P(QStringLiteral("link")), false, true).Ok);
    EXPECT_FALSE(QFile::exists(P(QStringLiteral("c.txt"))));
    // No temporary file is left beside a target.
    EXPECT_EQ(
        QDir(P(QStringLiteral("full"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

TEST_F(ElevatedWorkerTests, ElevatedCopyStopsAtTheFirstFailingPair)
{
    EXPECT_EQ(RunElevatedCopy({ P(QStringLiteral("b.txt")), P(QStringLiteral("one.txt")) }), 0);
    EXPECT_EQ(Read(QStringLiteral("one.txt")), "beta");
    EXPECT_EQ(RunElevatedCopy({ P(QStringLiteral("b.txt")), P(QStringLiteral("two.txt")), P(QStringLiteral("nope")),
                  P(QStringLiteral("x.txt")), P(QStringLiteral("b.txt")), P(QStringLiteral("three.txt")) }),
        1);
    EXPECT_EQ(Read(QStringLiteral("two.txt")), "beta");
    EXPECT_FALSE(QFile::exists(P(QStringLiteral("x.txt"))));
    EXPECT_FALSE(QFile::exists(P(QStringLiteral("three.txt"))));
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
    for (int swapAt = 1;; ++swapAt) {
        SCOPED_TRACE(swapAt);
        for (const QString& sub : inside) {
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
                if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
                    continue;
                ASSERT_TRUE(QDir().rename(folder, P(QStringLiteral("tree/moved-") + sub)));
                ASSERT_TRUE(QFile::link(P(QStringLiteral("outside")), folder));
                swapped = true;
                return;
            }
        };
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
        QDir(P(QStringLiteral("tree"))).removeRecursively();
        if (!swapped)
            break; // the walk ended before this point: every point was tried
    }
}

TEST_F(ElevatedWorkerTests, ACopyOpensNoFifoOrLinkAsItsSourceAndStopsWhenTold)
{
    const QByteArray fifo = QFile::encodeName(P(QStringLiteral("fifo")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(P(QStringLiteral("b.txt")), P(QStringLiteral("link"))));
    // No writer ever opens the pipe: a blocking open would never return.
    for (const char* source : { "fifo", "link", "full" }) {
        const WorkerResponse response = Do("copy", P(QString::fromLatin1(source)), P(QStringLiteral("out")));
        EXPECT_FALSE(response.Ok) << source;
        EXPECT_FALSE(QFile::exists(P(QStringLiteral("out")))) << source;
    }

    Write(QStringLiteral("big"), QByteArray(4 * 1024 * 1024, 'b'));
    int blocks = 0;
    const WorkerResponse stopped = ElevatedWorker::Handle(
        { QStringLiteral("copy"), P(QStringLiteral("big")), P(QStringLiteral("b.txt")), false, true }, [&] {
            if (++blocks == 3)
                throw OperationCanceledError();
        });
    EXPECT_TRUE(stopped.Canceled);
    EXPECT_FALSE(stopped.Ok);
    EXPECT_EQ(Read(QStringLiteral("b.txt")), "beta");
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
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(P(QStringLiteral("closed"))).constData(), 0744), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As root the search permission would not count: list as a user it counts for.
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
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
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, got);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::optional<WorkerResponse> response = WorkerJsonContext::DeserializeResponse(line);
    ASSERT_TRUE(response) << line.constData();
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

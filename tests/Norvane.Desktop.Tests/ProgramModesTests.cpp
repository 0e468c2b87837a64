/*
 * Runs the built program as a child process in its elevated modes and judges it by exit codes and
 * by the files it leaves. The copy mode is covered by a table of argument lists. The worker mode
 * needs root: the test process plays the root side on a thread, while the program side is a
 * disabled test of this same executable, rerun under an unprivileged uid. Two FIFOs beside a relay
 * script carry each launch request one way and the worker's exit code back. Both sides count on
 * the same fixed order of three launches.
 */
#include "Norvane.Core/Elevation/AdminFileSystemProvider.h"
#include "Norvane.Core/Elevation/ElevatedWorkerSession.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/Platform/ElevatedLauncher.h"
#include "Norvane.Core/Platform/LineSocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;

namespace {

const QString Program = QStringLiteral(NORVANE_EXECUTABLE);
// Serves as user id and group id alike, both for setpriv and for the chown of the runtime folder.
constexpr uid_t Nobody = 65534;
// A second unprivileged user: only a number, as setpriv needs no account for it.
constexpr uid_t Stranger = 65533;

// The marker keeps a file that cannot be opened apart from an empty one in a failed comparison.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed ASSERT leaves only this helper; the calling test records the failure and carries on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

struct Outcome
{
    // Stays -1 for a command that did not start, crashed or had to be killed, a value no normally
    // ended process can report.
    int ExitCode = -1;
    QByteArray Output;
};

// Runs a command to its end; a program that opened a window instead would never end, so
// the guard kills it and the run fails.
Outcome RunCommand(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(), const QByteArray& input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // One merged stream keeps error output in order with the rest, so a failure message shows the
    // whole run.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(60000))
        return { -1, "did not start" };
    process.write(input);
    // Gives the child an end of file after the input; one that reads its input to the end would
    // otherwise wait until the guard kills it.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(10000);
        return { -1, "did not end: " + process.readAll() };
    }
    // exitCode means something only after a normal exit, so a crash is mapped to -1.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll() };
}

// Builds the argument list for setpriv. Without --clear-groups the child would keep root's
// supplementary groups and might still get into places the uid alone cannot.
QStringList AsUser(uid_t uid, const QStringList& command)
{
    const QString id = QString::number(uid);
    return QStringList { QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
        QStringLiteral("--clear-groups") }
    + command;
}

// Runs one disabled test of this executable as `uid`.
Outcome RunChildTest(uid_t uid, const char* test, const QProcessEnvironment& environment)
{
    // The child tests carry the DISABLED_ prefix, so an ordinary run skips them and the extra flag
    // is needed here. The filter narrows the run to one test, which lets the caller look for
    // exactly one pass in the output.
    return RunCommand(QStringLiteral("setpriv"),
        AsUser(uid,
            { QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=") + QString::fromLatin1(test) }),
        environment);
}

// --- the one-shot copy mode --------------------------------------------------------------

struct CopyCase
{
    const char* Name;
    QStringList Arguments; // "@" stands for the test folder
    // In the cases below 0 means that all pairs were copied, 1 that a pair failed, and 2 that the
    // argument list itself was malformed.
    int ExitCode;
    QStringList Copied; // targets that must hold the source's bytes afterwards
    QStringList Untouched; // targets that must not exist afterwards
};

class ElevatedCopyMode : public ::testing::TestWithParam<CopyCase>
{
};

TEST_P(ElevatedCopyMode, ExitCodesAndStopsAtTheFirstFailingPair)
{
    const CopyCase& c = GetParam();
    QTemporaryDir dir;
    WriteFile(dir.path() + QStringLiteral("/src.txt"), "source bytes");
    WriteFile(dir.path() + QStringLiteral("/old.txt"), "old");
    QStringList arguments;
    // Takes each argument by value because replace edits in place and the shared parameter must
    // stay as it is. With the folder /tmp/x, "@/src.txt" becomes "/tmp/x/src.txt".
    for (QString argument : c.Arguments)
        arguments << argument.replace(QLatin1Char('@'), dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets Qt start on a machine without a display server.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const Outcome run = RunCommand(Program, arguments, environment);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output.constData();
    for (const QString& copied : c.Copied)
        EXPECT_EQ(ReadFile(dir.path() + QLatin1Char('/') + copied), "source bytes") << copied.toStdString();
    for (const QString& untouched : c.Untouched)
        EXPECT_FALSE(QFile::exists(dir.path() + QLatin1Char('/') + untouched)) << untouched.toStdString();
    // The source must survive unchanged in failing cases as well.
    EXPECT_EQ(ReadFile(dir.path() + QStringLiteral("/src.txt")), "source bytes");
}

const QString Copy = QStringLiteral("--elevated-copy");
const QString Worker = QStringLiteral("--elevated-worker");

INSTANTIATE_TEST_SUITE_P(Program, ElevatedCopyMode,
    ::testing::Values(CopyCase { "OnePair", { Copy, QStringLiteral("@/src.txt"), QStringLiteral("@/t1.txt") }, 0,
                          { QStringLiteral("t1.txt") }, {} },
        CopyCase { "PairsAndAReplacedTarget",
            { Copy, QStringLiteral("@/src.txt"), QStringLiteral("@/t1.txt"), QStringLiteral("@/src.txt"),
                QStringLiteral("@/old.txt") },
            0, { QStringLiteral("t1.txt"), QStringLiteral("old.txt") }, {} },
        CopyCase { "MissingSourceInTheMiddle",
            { Copy, QStringLiteral("@/src.txt"), QStringLiteral("@/t1.txt"), QStringLiteral("@/nope"),
                QStringLiteral("@/t2.txt"), QStringLiteral("@/src.txt"), QStringLiteral("@/t3.txt") },
            1, { QStringLiteral("t1.txt") }, { QStringLiteral("t2.txt"), QStringLiteral("t3.txt") } },
        CopyCase { "MissingTargetFolderFirst",
            { Copy, QStringLiteral("@/src.txt"), QStringLiteral("@/no/t1.txt"), QStringLiteral("@/src.txt"),
                QStringLiteral("@/t2.txt") },
            1, {}, { QStringLiteral("no"), QStringLiteral("t2.txt") } },
        CopyCase { "RelativePath", { Copy, QStringLiteral("src.txt"), QStringLiteral("@/t1.txt") }, 1, {},
            { QStringLiteral("t1.txt") } },
        // Malformed lists end with an error instead of opening a window with these rights.
        CopyCase { "NoPairs", { Copy }, 2, {}, {} },
        CopyCase { "HalfAPair", { Copy, QStringLiteral("@/src.txt") }, 2, {}, {} },
        CopyCase { "ThreePaths",
            { Copy, QStringLiteral("@/src.txt"), QStringLiteral("@/t1.txt"), QStringLiteral("@/src.txt") }, 2, {},
            { QStringLiteral("t1.txt") } },
        CopyCase { "WorkerWithoutPipe", { Worker }, 2, {}, {} },
        CopyCase { "WorkerWithTwoPipes", { Worker, QStringLiteral("@/a"), QStringLiteral("@/b") }, 2, {}, {} }),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.Name); });

// --- the worker as root serving an unprivileged program ----------------------------------

const char* const RootOnlyVariable = "NORVANE_TEST_ROOT_ONLY";
// The child tests get their paths through the environment, as their command line holds only test
// framework flags.
const char* const RelayVariable = "NORVANE_TEST_RELAY";
const char* const SocketVariable = "NORVANE_TEST_SOCKET";

// Stands in for the authentication tool. Run by the unprivileged program side, it hands the
// worker's arguments and token to the root test process, which starts the worker, and ends
// with the worker's exit code as pkexec does.
const char* const RelayScript = "#!/bin/sh\n"
                                "{ printf '%s\\n' \"$2\" \"$3\"; cat; } > \"$0.request\"\n"
                                "read code < \"$0.done\"\n"
                                "exit \"$code\"\n";

// Opening blocks until a writer appears, and read returns 0 once the last writer has closed its
// end, which marks the end of a request. A failed open gives the same empty result as a writer
// that sent nothing.
QByteArray ReadWholeFifo(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray all;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, got);
    ::close(fd);
    return all;
}

// Opening blocks until the relay script starts to read its answer, so the script and the root side
// meet here.
void WriteFifo(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    EXPECT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
    ::close(fd);
}

// Plays the authentication tool's root side for the program's three starts:
// 1. the worker runs as root but was asked for by another user: it must refuse the program;
// 2. a stranger tries the socket (it must not get through), then a worker that is not root
//    connects: the program must refuse it;
// 3. a proper worker: root, launched for the program's user.
class RootRelay
{
public:
    RootRelay(QString relay, QProcessEnvironment environment)
        : m_relay(std::move(relay))
        , m_environment(std::move(environment))
        , m_thread([this] { Serve(); })
    {
    }
    ~RootRelay() { Stop(); }

    // Waits for the round in progress to end. An empty request ends the loop; it is retried
    // until the thread waits for one.
    void Stop()
    {
        // Makes a second call do nothing: the test calls Stop itself and the destructor calls it
        // again.
        if (!m_thread.joinable())
            return;
        const QByteArray request = QFile::encodeName(m_relay + QStringLiteral(".request"));
        for (int attempt = 0; attempt < 600; ++attempt) {
            // Without a reader, a non-blocking open for writing fails at once instead of hanging,
            // which is what makes polling possible. 600 attempts with 100 ms between them give the
            // round in progress about a minute.
            const int fd = ::open(request.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        m_thread.join();
    }

    // The thread writes Rounds, Stranger and WorkerCodes without a lock, so read them only after
    // Stop has joined it.
    int Rounds = 0;
    // Inside the class this name hides the uid constant, hence the ::Stranger in Serve.
    Outcome Stranger;
    QList<int> WorkerCodes;

private:
    // Handles one request at a time: read the request, run the worker to its end, then send its
    // exit code back. The script cannot exit before that answer arrives.
    void Serve()
    {
        for (;;) {
            const QList<QByteArray> lines
                = ReadWholeFifo(QFile::encodeName(m_relay + QStringLiteral(".request"))).split('\n');
            // A request is the mode, the socket path and the token, one per line. The empty
            // request sent by Stop splits into a single empty element, so it fails the size check
            // and ends the thread.
            if (lines.size() < 3 || lines[0] != "--elevated-worker")
                return;
            const QString socket = QFile::decodeName(lines[1]);
            // Puts back the newline that split removed, so the worker receives the token as a full
            // line on its input.
            const QByteArray token = lines[2] + '\n';
            const int round = Rounds++;
            QProcessEnvironment environment = m_environment;
            // The program side runs as 65534. Round 0 names 65533 as the launching user, which the
            // worker must notice; later rounds name the right one.
            environment.insert(QStringLiteral("PKEXEC_UID"), QString::number(round == 0 ? ::Stranger : Nobody));
            Outcome worker;
            // The stranger's attempt runs to its end before any worker is started, so the program
            // is still waiting on the socket while it is made.
            if (round == 1) {
                QProcessEnvironment strangers = m_environment;
                strangers.insert(QString::fromLatin1(SocketVariable), socket);
                Stranger = RunChildTest(::Stranger, "ElevatedCrossUserChild.DISABLED_StrangerCannotConnect", strangers);
                worker = RunCommand(
                    QStringLiteral("setpriv"), AsUser(Nobody, { Program, Worker, socket }), environment, token);
            } else {
                worker = RunCommand(Program, { Worker, socket }, environment, token);
            }
            WorkerCodes << worker.ExitCode;
            WriteFifo(QFile::encodeName(m_relay + QStringLiteral(".done")), QByteArray::number(worker.ExitCode) + '\n');
        }
    }

    QString m_relay;
    QProcessEnvironment m_environment;
    // Must stay the last member: members are built in declaration order, and the thread uses all
    // the others as soon as it starts.
    std::thread m_thread;
};

void Chmod(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

TEST(ElevatedCrossUser, AnUnprivilegedProgramWorksInARootOnlyFolderThroughTheWorker)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starts the worker as root; runs as root in CI";
    QTemporaryDir base;
    // QTemporaryDir creates a folder for its owner alone; the unprivileged children must be able
    // to pass through it to the runtime folder and the relay.
    Chmod(base.path(), 0755);
    const QString rootOnly = base.path() + QStringLiteral("/root-only");
    const QString runtime = base.path() + QStringLiteral("/run");
    const QString relayDir = base.path() + QStringLiteral("/relay");
    for (const QString& folder : { rootOnly, runtime, relayDir })
        ASSERT_TRUE(QDir().mkdir(folder));
    Chmod(rootOnly, 0700);
    WriteFile(rootOnly + QStringLiteral("/secret.txt"), "for root only");
    Chmod(rootOnly + QStringLiteral("/secret.txt"), 0600);
    // The program uses this folder as home, runtime and temporary folder, so its user has to own
    // it.
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), Nobody, Nobody), 0);
    Chmod(runtime, 0700);
    Chmod(relayDir, 0755);
    const QString relay = relayDir + QStringLiteral("/relay");
    WriteFile(relay, RelayScript);
    Chmod(relay, 0755);
    for (const char* suffix : { ".request", ".done" }) {
        const QByteArray fifo = QFile::encodeName(relay + QString::fromLatin1(suffix));
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        // The mode given to mkfifo is cut by the umask, so it is set again here. The script runs
        // as another user and must open one FIFO for writing and the other for reading.
        Chmod(QFile::decodeName(fifo), 0666);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("TMPDIR"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(RootOnlyVariable), rootOnly);
    environment.insert(QString::fromLatin1(RelayVariable), relay);
    // Values inherited from the way the tests were launched must not reach the program or the
    // workers; Serve sets PKEXEC_UID for each worker itself.
    environment.remove(QStringLiteral("PKEXEC_UID"));
    environment.remove(QStringLiteral("SUDO_UID"));
    RootRelay root(relay, environment);
    const Outcome program = RunChildTest(Nobody, "ElevatedCrossUserChild.DISABLED_ProgramSide", environment);
    // The last worker ends when the program closes the session.
    root.Stop();
    EXPECT_EQ(program.ExitCode, 0) << program.Output.constData();
    // A filter that matches nothing can also exit with 0, so the pass count proves that the child
    // test really ran.
    EXPECT_TRUE(program.Output.contains("[  PASSED  ] 1 test")) << program.Output.constData();
    EXPECT_EQ(root.Rounds, 3);
    EXPECT_EQ(root.Stranger.ExitCode, 0) << root.Stranger.Output.constData();
    EXPECT_TRUE(root.Stranger.Output.contains("[  PASSED  ] 1 test")) << root.Stranger.Output.constData();
    // The worker launched for another user refuses to serve; the proper one ends cleanly.
    ASSERT_EQ(root.WorkerCodes.size(), 3);
    EXPECT_EQ(root.WorkerCodes[0], 1);
    EXPECT_EQ(root.WorkerCodes[2], 0);

    EXPECT_EQ(ReadFile(rootOnly + QStringLiteral("/written.txt")), "written through the worker");
    struct stat written
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(rootOnly + QStringLiteral("/written.txt")).constData(), &written), 0);
    // Owner 0 shows that the root worker created the file and not the program's own user.
    EXPECT_EQ(written.st_uid, 0u);
    EXPECT_EQ(ReadFile(rootOnly + QStringLiteral("/secret.txt")), "for root only");
    EXPECT_EQ(QDir(runtime).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The program side, run as "nobody" by the test above.
TEST(ElevatedCrossUserChild, DISABLED_ProgramSide)
{
    // As root the access checks below would prove nothing, so a run by hand as root stops here.
    ASSERT_NE(::geteuid(), 0u);
    const QString rootOnly = qEnvironmentVariable(RootOnlyVariable);
    ASSERT_FALSE(rootOnly.isEmpty());
    // Directly, the folder is closed to this user.
    EXPECT_FALSE(QFile(rootOnly + QStringLiteral("/secret.txt")).open(QIODevice::ReadOnly));
    EXPECT_TRUE(QDir(rootOnly).entryList(QDir::Files).isEmpty());

    // The relay script takes the place of the pkexec command, so each Start sends one request to
    // RootRelay.
    auto session = std::make_shared<ElevatedWorkerSession>(std::make_shared<Platform::CommandElevatedLauncher>(
        Platform::ElevationMethod::Pkexec, Program, qEnvironmentVariable(RelayVariable)));
    // The three Start calls must match the rounds in RootRelay::Serve one for one. They also show
    // that a refused start leaves the session able to try again.
    EXPECT_FALSE(session->Start()) << "a worker launched for another user must not serve this program";
    EXPECT_FALSE(session->Start()) << "a worker that is not root must be refused";
    ASSERT_TRUE(session->Start());

    AdminFileSystemProvider provider(session);
    // An empty name stands for the folder itself, any other for an entry directly in it.
    const auto admin = [&](const QString& name) {
        return AdminFileSystemProvider::ToAdminPath(
            VfsPath::FromLocal(name.isEmpty() ? rootOnly : rootOnly + QLatin1Char('/') + name));
    };
    const QList<FileSystemEntry> listed = provider.Enumerate(admin({}), {});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].Name, QStringLiteral("secret.txt"));
    // "for root only" is 13 bytes long, the same count the read below must return.
    EXPECT_EQ(listed[0].Size, 13);

    auto reader = provider.OpenRead(admin(QStringLiteral("secret.txt")), {});
    char buffer[64] {};
    EXPECT_EQ(reader->Read(buffer, sizeof buffer), 13);
    EXPECT_EQ(QByteArray(buffer, 13), "for root only");
    reader->Close();

    auto writer = provider.OpenWrite(admin(QStringLiteral("written.txt")), false, {});
    // 26 is the length of the text without its terminating zero.
    writer->Write("written through the worker", 26);
    writer->Close();
    EXPECT_TRUE(provider.Exists(admin(QStringLiteral("written.txt")), {}));
    // The new file lies in a folder with mode 0700, so this user still cannot open it directly.
    EXPECT_FALSE(QFile(rootOnly + QStringLiteral("/written.txt")).open(QIODevice::ReadOnly));
    session->Dispose();
}

// Run as a second unprivileged user while the program waits for its worker.
TEST(ElevatedCrossUserChild, DISABLED_StrangerCannotConnect)
{
    ASSERT_NE(::geteuid(), 0u);
    const QString socket = qEnvironmentVariable(SocketVariable);
    ASSERT_FALSE(socket.isEmpty());
    // The error type matters: an unrelated exception fails the test, so a refusal is told apart
    // from other ways of not connecting.
    EXPECT_THROW(Platform::ConnectUnixSocket(socket, 1000), AccessDeniedError);
}

} // namespace

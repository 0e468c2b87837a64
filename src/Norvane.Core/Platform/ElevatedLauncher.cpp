/*
 * Builds an argument list for pkexec, sudo or the executable itself, spawns it and feeds its
 * standard input through a pipe. The constructor settles both paths, and Start refuses to run
 * unless IsSupported accepts them. The returned ElevatedProcess holds the pid; the exit code it
 * collects is what IsDeclined judges. A child can be reaped only once, so the code is kept in
 * m_exitCode and later calls answer from there.
 */
#include "Norvane.Core/Platform/ElevatedLauncher.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Norvane::Platform {

namespace {

// Exit code 126 stays 126, while death by SIGKILL (9) gives 137.
int DecodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

ElevatedProcess::~ElevatedProcess()
{
    if (m_exitCode || TryExitCode())
        return;
    // The thread outlives this object, so it takes a copy of the pid and touches no member.
    std::thread([pid = m_pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
}

std::optional<int> ElevatedProcess::TryExitCode()
{
    if (m_exitCode)
        return m_exitCode;
    int status = 0;
    // With WNOHANG a running child gives 0, which leaves m_exitCode empty; so does an error.
    const pid_t rc = ::waitpid(m_pid, &status, WNOHANG);
    if (rc == m_pid)
        m_exitCode = DecodeStatus(status);
    return m_exitCode;
}

int ElevatedProcess::WaitForExit()
{
    while (!m_exitCode) {
        int status = 0;
        // An interrupted wait is repeated; another failure throws, since looping on it would never
        // end.
        const pid_t rc = ::waitpid(m_pid, &status, 0);
        if (rc == m_pid)
            m_exitCode = DecodeStatus(status);
        else if (rc < 0 && errno != EINTR)
            ThrowLastErrno(QStringLiteral("Could not wait for the administrator process"));
    }
    return *m_exitCode;
}

QString OwnExecutablePath()
{
    // If the file was deleted or replaced while running, Linux adds a suffix to the link's target,
    // so the path fails the executable test and the result is empty.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString target = self.symLinkTarget();
    return target.isEmpty() || !QFileInfo(target).isExecutable() ? QString() : target;
}

CommandElevatedLauncher::CommandElevatedLauncher(ElevationMethod method, QString executable, QString tool)
    : m_method(method)
    , m_executable(executable.isEmpty() ? OwnExecutablePath() : std::move(executable))
    , m_tool(std::move(tool))
{
    // A tool given by the caller is kept without a search, and Direct needs none.
    if (!m_tool.isEmpty() || m_method == ElevationMethod::Direct)
        return;
    if (m_method == ElevationMethod::Pkexec)
        m_tool = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    else if (m_method == ElevationMethod::SudoNonInteractive)
        m_tool = QStandardPaths::findExecutable(QStringLiteral("sudo"));
}

bool CommandElevatedLauncher::IsSupported() const
{
    const bool toolThere = m_method == ElevationMethod::Direct || !m_tool.isEmpty();
    return toolThere && !m_executable.isEmpty() && QFileInfo(m_executable).isExecutable();
}

uid_t CommandElevatedLauncher::ElevatedUid() const
{
    // A directly started child inherits our effective user; the other methods run it as root.
    return m_method == ElevationMethod::Direct ? ::geteuid() : 0;
}

bool CommandElevatedLauncher::IsDeclined(int exitCode) const
{
    return m_method == ElevationMethod::Pkexec && exitCode == PkexecDeclined;
}

std::unique_ptr<ElevatedProcess> CommandElevatedLauncher::Start(const QStringList& arguments, const QByteArray& input)
{
    if (!IsSupported())
        throw NotSupportedError(QStringLiteral("Administrator rights cannot be requested here."));
    // For sudo and one argument "x" the list becomes: tool, -n, executable, x.
    QList<QByteArray> argv;
    if (m_method != ElevationMethod::Direct)
        argv.append(EncodePath(m_tool));
    if (m_method == ElevationMethod::SudoNonInteractive)
        argv.append("-n");
    argv.append(EncodePath(m_executable));
    for (const QString& argument : arguments)
        argv.append(EncodePath(argument)); // a name that is not UTF-8 reaches the process as its own bytes
    // These point into the byte arrays of argv, which must stay unchanged until the spawn is done.
    std::vector<char*> pointers;
    for (QByteArray& item : argv)
        pointers.push_back(item.data());
    // The exec family finds the end of the arguments by this null pointer.
    pointers.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps the write end out of the child; holding it, the child would never see
    // the end of its input.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        ThrowLastErrno(QStringLiteral("Could not start the administrator process"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 does not carry the close-on-exec flag, so it survives the
    // exec.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    // posix_spawn returns its error number instead of setting errno, hence ThrowErrno with that
    // value.
    if (error != 0) {
        ::close(pipeFds[1]);
        ThrowErrno(error, QStringLiteral("Could not start '%1'").arg(QString::fromUtf8(argv[0])));
    }
    auto process = std::make_unique<ElevatedProcess>(pid);
    // The secret travels on standard input, never on the command line where `ps` shows it.
    // A process that already ended makes the write fail; its exit code tells why.
    try {
        WriteAll(pipeFds[1], input.constData(), input.size(), QStringLiteral("the administrator process"));
    } catch (const IoError&) {
    }
    ::close(pipeFds[1]);
    return process;
}

} // namespace Norvane::Platform

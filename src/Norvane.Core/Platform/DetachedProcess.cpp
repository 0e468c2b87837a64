#include "Norvane.Core/Platform/DetachedProcess.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/SessionBus.h"

#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Norvane::Platform {

namespace {

// Between fork and exec only async-signal-safe calls are allowed: everything is prepared
// before the fork, and the child touches nothing but descriptors and raw system calls.
[[noreturn]] void ExecGrandchild(
    const char* program, char* const* argv, char* const* envp, const char* folder, int errorFd, long maxFd)
{
    // Marking (not closing) every inherited descriptor close-on-exec keeps the error pipe
    // usable until exec succeeds, when the kernel closes it with the rest.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (long fd = 3; fd < maxFd; ++fd)
            ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    if (folder && ::chdir(folder) != 0) {
        const int error = errno;
        (void)!::write(errorFd, &error, sizeof error);
        ::_exit(127);
    }
    ::execve(program, argv, envp);
    const int error = errno;
    (void)!::write(errorFd, &error, sizeof error);
    ::_exit(127);
}

} // namespace

void StartDetached(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    const QString resolved = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (resolved.isEmpty())
        throw IoError(QStringLiteral("Could not start '%1': the program was not found.").arg(program));

    const QByteArray nativeProgram = EncodePath(resolved);
    const QByteArray nativeFolder = workingFolder.isEmpty() ? QByteArray() : EncodePath(workingFolder);
    std::vector<QByteArray> nativeArgs;
    nativeArgs.push_back(EncodePath(program));
    // Arguments are mostly file names: a name that is not UTF-8 on disk must reach the
    // program as its own bytes, or an editor opens (and saves into) another, new file.
    for (const QString& argument : arguments)
        nativeArgs.push_back(EncodePath(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : nativeArgs)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environment = ChildEnvironment();
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const long maxFd = ::sysconf(_SC_OPEN_MAX);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        ThrowLastErrno(QStringLiteral("Could not start '%1'").arg(program));
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        ThrowErrno(error, QStringLiteral("Could not start '%1'").arg(program));
    }
    if (child == 0) {
        // The middle process exits at once so the program is adopted by init and never
        // waits as a zombie for us to reap it.
        ::close(errorPipe[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            const int error = errno;
            (void)!::write(errorPipe[1], &error, sizeof error);
            ::_exit(127);
        }
        if (grandchild == 0)
            ExecGrandchild(nativeProgram.constData(), argv.data(), envp.data(),
                nativeFolder.isEmpty() ? nullptr : nativeFolder.constData(), errorPipe[1], maxFd);
        ::_exit(0);
    }
    ::close(errorPipe[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    int error = 0;
    ssize_t got;
    while ((got = ::read(errorPipe[0], &error, sizeof error)) < 0 && errno == EINTR) { }
    ::close(errorPipe[0]);
    if (got == static_cast<ssize_t>(sizeof error) && error != 0)
        ThrowErrno(error, QStringLiteral("Could not start '%1'").arg(program));
}

} // namespace Norvane::Platform

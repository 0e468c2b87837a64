#include "Norvane.Core/FileSystem/Archive/ArchiveHeaderCheck.h"

#include "Norvane.Core/Errors.h"

#include <QLoggingCategory>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Norvane {

namespace {

Q_LOGGING_CATEGORY(lcHeaderCheck, "norvane.archive")

struct CheckedFile
{
    dev_t Device = 0;
    ino_t Inode = 0;
    qint64 Seconds = 0;
    qint64 Nanoseconds = 0;
    qint64 Length = 0;
    bool operator==(const CheckedFile&) const = default;
};

// Enough for every archive a session browses; the oldest is checked again when it returns.
constexpr size_t CheckedCapacity = 256;
// What the helper itself needs before it reads anything (a sanitized build needs more).
constexpr qint64 HelperAllowance = qint64(96) << 20;
constexpr auto HelperPollInterval = std::chrono::milliseconds(5);

std::mutex g_checkedMutex;
std::deque<CheckedFile> g_checked;

qint64 HelperResidentBytes(pid_t pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/statm";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128] {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    long long pages = 0;
    long long resident = 0;
    if (n <= 0 || std::sscanf(text, "%lld %lld", &pages, &resident) != 2)
        return 0;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Next to the running program when installed, else where the build put it.
QByteArray HelperPath()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        QByteArray beside(self, n);
        beside = beside.left(beside.lastIndexOf('/') + 1) + "norvane-archive-check";
        if (::access(beside.constData(), X_OK) == 0)
            return beside;
    }
#ifdef NORVANE_ARCHIVE_CHECK_PATH
    if (::access(NORVANE_ARCHIVE_CHECK_PATH, X_OK) == 0)
        return QByteArray(NORVANE_ARCHIVE_CHECK_PATH);
#endif
    return {};
}

const QString Hostile = QStringLiteral("; it may be damaged or hostile.");

} // namespace

bool ArchiveHeaderCheck::Applies(const QByteArray& start)
{
    return start.startsWith(QByteArray("7z\xBC\xAF\x27\x1C", 6));
}

void ArchiveHeaderCheck::Require(int fd, qint64 memoryBudget, CancellationToken token)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const CheckedFile file { info.st_dev, info.st_ino, qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec),
        qint64(info.st_size) };
    {
        std::lock_guard lock(g_checkedMutex);
        for (const CheckedFile& checked : g_checked) {
            if (checked == file)
                return;
        }
    }
    ThrowIfCancellationRequested(token);
    const QByteArray helper = HelperPath();
    if (helper.isEmpty()) {
        qCWarning(lcHeaderCheck) << "norvane-archive-check is missing: a 7-Zip archive is read unchecked";
        return;
    }
    // The helper reads the archive on descriptor 3; a copy above it keeps dup2 from being a
    // no-op that would leave close-on-exec set.
    const int passed = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (passed < 0)
        ThrowLastErrno(QStringLiteral("Could not check the archive's headers"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, passed, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char* const argv[] = { const_cast<char*>(helper.constData()), nullptr };
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, helper.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(passed);
    if (spawned != 0) {
        errno = spawned;
        ThrowLastErrno(QStringLiteral("Could not check the archive's headers"));
    }

    enum class Ending { Exited, Canceled, OverMemory, OverTime };
    Ending ending = Ending::Exited;
    int status = 0;
    const qint64 limit = memoryBudget + HelperAllowance;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeLimitMilliseconds);
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            break;
        if (token.stop_requested())
            ending = Ending::Canceled;
        else if (HelperResidentBytes(child) > limit)
            ending = Ending::OverMemory;
        else if (std::chrono::steady_clock::now() > deadline)
            ending = Ending::OverTime;
        if (ending != Ending::Exited) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
            break;
        }
        std::this_thread::sleep_for(HelperPollInterval);
    }
    switch (ending) {
    case Ending::Canceled:
        throw OperationCanceledError();
    case Ending::OverMemory:
        throw IoError(
            QStringLiteral("Reading the archive's headers needs far more memory than a sound archive's do") + Hostile);
    case Ending::OverTime:
        throw IoError(
            QStringLiteral("Reading the archive's headers takes far longer than a sound archive's do") + Hostile);
    case Ending::Exited:
        break;
    }
    if (WIFSIGNALED(status)) {
        if (WTERMSIG(status) == SIGXCPU)
            throw IoError(
                QStringLiteral("Reading the archive's headers takes far longer than a sound archive's do") + Hostile);
        throw IoError(QStringLiteral("Reading the archive's headers stopped abnormally") + Hostile);
    }
    std::lock_guard lock(g_checkedMutex);
    g_checked.push_back(file);
    while (g_checked.size() > CheckedCapacity)
        g_checked.pop_front();
}

} // namespace Norvane

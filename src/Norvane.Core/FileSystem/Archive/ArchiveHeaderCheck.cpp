#include "Norvane.Core/FileSystem/Archive/ArchiveHeaderCheck.h"

#include "Norvane.Core/Errors.h"

#include <QList>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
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

struct CheckedFile
{
    dev_t Device = 0;
    ino_t Inode = 0;
    // Anyone who may write the file can set its modification time back; the change time
    // moves with every write and only the system sets it.
    qint64 ChangedSeconds = 0;
    qint64 ChangedNanoseconds = 0;
    qint64 ModifiedSeconds = 0;
    qint64 ModifiedNanoseconds = 0;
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

// The helper's own files and folders are trusted no less than the running program:
// owned by root, by whoever runs it or by the executable's owner, and writable by nobody else.
bool Trusted(const struct stat& info, uid_t programOwner)
{
    const bool owner = info.st_uid == 0 || info.st_uid == ::geteuid() || info.st_uid == programOwner;
    return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Walks a relative path from the executable's folder by descriptors, without following a
// link, and opens the program at its end for exec; -1 when it is not there or not trusted.
int OpenHelperAt(int folder, const QByteArray& relative, uid_t programOwner)
{
    const QList<QByteArray> parts = relative.split('/');
    int at = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    for (qsizetype i = 0; at >= 0 && i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        const int next = ::openat(at, parts[i].constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
        ::close(at);
        at = next;
        struct stat info
        {
        };
        // ".." only climbs to where the executable itself lies.
        if (at < 0 || parts[i] == "..")
            continue;
        if (::fstat(at, &info) != 0 || !Trusted(info, programOwner)
            || (last && (!S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0))) {
            ::close(at);
            at = -1;
        }
    }
    return at;
}

// The installed layout first, then the build tree's; never a path written into the build.
int OpenHelper()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    struct stat program
    {
    };
    if (n <= 0 || ::stat("/proc/self/exe", &program) != 0)
        return -1;
    const QByteArray path(self, n);
    const int folder = ::open(path.left(path.lastIndexOf('/') + 1).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    int helper = -1;
    for (const char* relative : { NORVANE_ARCHIVE_CHECK_INSTALLED, NORVANE_ARCHIVE_CHECK_BUILT }) {
        helper = OpenHelperAt(folder, QByteArray(relative), program.st_uid);
        if (helper >= 0)
            break;
    }
    ::close(folder);
    return helper;
}

const QByteArray ElfStart = QByteArray("\x7F") + "ELF";

bool StartsAStub(const QByteArray& start)
{
    return start.startsWith("MZ") || start.startsWith(ElfStart);
}

const QByteArray Signature("7z\xBC\xAF\x27\x1C", 6);
constexpr qint64 HeadSize = 16;

const QString Hostile = QStringLiteral("; it may be damaged or hostile.");
const QString Unavailable = QStringLiteral("A 7-Zip archive is not opened without the check of its headers, and the "
                                           "helper program that checks them (norvane-archive-check) is missing or "
                                           "unusable");

} // namespace

bool ArchiveHeaderCheck::Applies(const QByteArray& start)
{
    if (start.startsWith(Signature))
        return true;
    return StartsAStub(start) && start.left(SniffSize).indexOf(Signature) >= 0;
}

bool ArchiveHeaderCheck::Applies(const std::function<qint64(char* buffer, qint64 maxSize)>& read)
{
    QByteArray start(SniffSize, Qt::Uninitialized);
    qint64 got = 0;
    for (qint64 wanted = HeadSize; got < wanted;) {
        const qint64 n = read(start.data() + got, wanted - got);
        if (n <= 0)
            break;
        got += n;
        // Only a stub's stream is read further.
        if (got >= HeadSize && wanted == HeadSize && StartsAStub(start.left(got)))
            wanted = SniffSize;
    }
    start.truncate(got);
    return Applies(start);
}

bool ArchiveHeaderCheck::Applies(int fd)
{
    qint64 offset = 0;
    return Applies([fd, &offset](char* buffer, qint64 maxSize) {
        for (;;) {
            const ssize_t n = ::pread(fd, buffer, size_t(maxSize), offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ThrowLastErrno(QStringLiteral("Could not read the archive"));
            offset += n;
            return qint64(n);
        }
    });
}

void ArchiveHeaderCheck::Require(int fd, const std::vector<int>& filters, qint64 memoryBudget, CancellationToken token)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw IoError(QStringLiteral("Could not check the archive's headers: it is not a regular file"));
    const CheckedFile file { info.st_dev, info.st_ino, qint64(info.st_ctim.tv_sec), qint64(info.st_ctim.tv_nsec),
        qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec), qint64(info.st_size) };
    {
        std::lock_guard lock(g_checkedMutex);
        for (const CheckedFile& checked : g_checked) {
            if (checked == file)
                return;
        }
    }
    ThrowIfCancellationRequested(token);
    const int found = OpenHelper();
    if (found < 0)
        throw IoError(Unavailable);
    // The helper reads the archive on descriptor 3 and is started through descriptor 4, the
    // program checked above; copies above them keep dup2 from being a no-op that would leave
    // close-on-exec set.
    const int program = ::fcntl(found, F_DUPFD_CLOEXEC, 10);
    ::close(found);
    const int passed = program < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (passed < 0) {
        if (program >= 0)
            ::close(program);
        ThrowLastErrno(QStringLiteral("Could not check the archive's headers"));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, passed, 3);
    posix_spawn_file_actions_adddup2(&actions, program, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // The filters by their codes, outermost first, as the helper appends them.
    std::vector<QByteArray> codes;
    for (const int filter : filters)
        codes.push_back(QByteArray::number(filter));
    char name[] = "norvane-archive-check";
    std::vector<char*> argv { name };
    for (QByteArray& code : codes)
        argv.push_back(code.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, "/proc/self/fd/4", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(passed);
    ::close(program);
    if (spawned != 0)
        throw IoError(Unavailable + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(spawned)));

    enum class Ending { Exited, Canceled, OverMemory, OverTime };
    Ending ending = Ending::Exited;
    int status = 0;
    // Set only by a waitpid that returned the helper's status; any other outcome (the child
    // reaped elsewhere, as with SIGCHLD ignored) leaves the check failed.
    bool learned = false;
    const qint64 limit = memoryBudget + HelperAllowance;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeLimitMilliseconds);
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            learned = true;
            break;
        }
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
    if (!learned)
        throw IoError(QStringLiteral("How the check of the archive's headers ended could not be learned; the archive "
                                     "is not opened unchecked"));
    if (WIFSIGNALED(status)) {
        if (WTERMSIG(status) == SIGXCPU)
            throw IoError(
                QStringLiteral("Reading the archive's headers takes far longer than a sound archive's do") + Hostile);
        throw IoError(QStringLiteral("Reading the archive's headers stopped abnormally") + Hostile);
    }
    // The helper ends with 0 whatever it made of the archive; anything else is a helper that
    // could not run (a missing library, a damaged file).
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw IoError(Unavailable);
    std::lock_guard lock(g_checkedMutex);
    g_checked.push_back(file);
    while (g_checked.size() > CheckedCapacity)
        g_checked.pop_front();
}

} // namespace Norvane

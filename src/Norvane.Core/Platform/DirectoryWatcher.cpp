/*
 * Turns inotify events for one folder into handler calls on a dedicated thread. The constructor
 * opens an inotify descriptor and an eventfd, hands both to a Reader and starts its thread, which
 * sleeps in poll until either is ready. A batch read from inotify is reduced to its strongest
 * change before the handler hears of it. The loop ends after Gone, on a poll or read error, or
 * when the destructor writes to the eventfd; the destructor then joins the thread before the
 * Reader is freed.
 */
#include "Norvane.Core/Platform/DirectoryWatcher.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Norvane::Platform {

namespace {

// Names in and out, and content written. IN_ATTRIB stays out: chmod, touch -a and xattr
// changes would otherwise refresh the panel for nothing it shows.
constexpr uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// A mask that matches neither test, such as IN_MOVED_FROM for a renamed entry, ends as Changed.
// IN_MOVE_SELF counts as Gone although inotify would go on following the moved folder, because the
// watched path no longer leads to it.
DirectoryChange Classify(uint32_t mask)
{
    if (mask & IN_Q_OVERFLOW)
        return DirectoryChange::Overflow;
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))
        return DirectoryChange::Gone;
    return DirectoryChange::Changed;
}

// Owns one file descriptor and closes it on destruction; -1 stands for none.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    // Leaves -1 behind, so the destructor no longer closes what the caller took over.
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

} // namespace

// Thread is declared last and so destroyed first: its join comes before the descriptors and the
// handler it uses go away.
struct DirectoryWatcher::Reader
{
    Descriptor Inotify;
    Descriptor Wake;
    DirectoryWatcher::Handler Handler;
    std::jthread Thread;

    Reader(int inotify, int wake, DirectoryWatcher::Handler handler)
        : Inotify(inotify)
        , Wake(wake)
        , Handler(std::move(handler))
    {
    }

    void Run()
    {
        // The events are read in place through a cast, so the buffer needs their alignment.
        alignas(inotify_event) std::array<char, 64 * 1024> buffer {};
        std::array<pollfd, 2> fds { pollfd { Inotify.Get(), POLLIN, 0 }, pollfd { Wake.Get(), POLLIN, 0 } };
        bool gone = false;
        while (!gone) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Tested before inotify, so events still queued when destruction begins are not
            // delivered.
            if (fds[1].revents != 0)
                return;
            const ssize_t length = ::read(Inotify.Get(), buffer.data(), buffer.size());
            if (length < 0) {
                // The descriptor does not block; with nothing to read after all, the loop goes
                // back to sleep in poll.
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return;
            }
            // One call per batch: a burst of thousands of events costs the handler a few
            // calls, not thousands.
            bool any = false;
            DirectoryChange strongest = DirectoryChange::Changed;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                // The length of the name varies and includes its zero padding: a 16-byte header
                // with a len of 16 moves the offset from 0 to 32.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const DirectoryChange change = Classify(event->mask);
                any = true;
                // Relies on the enum's numeric order: Changed, Overflow, Changed (0, 1, 0) yields
                // Overflow.
                if (static_cast<int>(change) > static_cast<int>(strongest))
                    strongest = change;
            }
            if (!any)
                continue;
            // After the folder went away the watch is dead: report once and end.
            gone = strongest == DirectoryChange::Gone;
            // An exception leaving the thread function would terminate the program.
            try {
                Handler(strongest);
            } catch (const std::exception& e) {
                qWarning("A folder watcher's handler failed: %s", e.what());
            }
        }
    }
};

DirectoryWatcher::DirectoryWatcher(const QString& folder, Handler handler)
    : m_folder(folder)
{
    if (!handler)
        throw ArgumentError(QStringLiteral("handler"));
    const QByteArray native = EncodePath(folder);
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0)
        ThrowLastErrno(QStringLiteral("Could not start watching '%1'").arg(folder));
    // Closes the descriptor if a later step throws.
    Descriptor inotifyGuard(inotify);
    if (::inotify_add_watch(inotify, native.constData(), WatchMask) < 0)
        ThrowLastErrno(QStringLiteral("Could not watch '%1'").arg(folder));
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        ThrowLastErrno(QStringLiteral("Could not start watching '%1'").arg(folder));
    Descriptor wakeGuard(wake);
    // The reader owns the descriptors from here on.
    m_reader = std::make_unique<Reader>(inotifyGuard.Release(), wakeGuard.Release(), std::move(handler));
    m_reader->Thread = std::jthread([reader = m_reader.get()] { reader->Run(); });
}

DirectoryWatcher::~DirectoryWatcher()
{
    if (!m_reader)
        return;
    const uint64_t one = 1;
    // The eventfd cannot be full after a single write; a failure would only mean the
    // thread has already ended.
    [[maybe_unused]] const ssize_t written = ::write(m_reader->Wake.Get(), &one, sizeof one);
    // The thread holds a plain pointer to the Reader, so it must have ended before m_reader is
    // freed. For the same reason the handler must not destroy its own watcher: the thread would be
    // joining itself.
    if (m_reader->Thread.joinable())
        m_reader->Thread.join();
}

} // namespace Norvane::Platform

#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace Norvane::Platform {

// What the kernel said about a watched folder.
enum class DirectoryChange {
    // An entry directly inside was created, removed, renamed in or out, or written.
    Changed = 0,
    // The kernel's queue overflowed: some changes are lost, so everything may have changed.
    Overflow = 1,
    // The folder itself was deleted, moved away or its file system unmounted.
    Gone = 2,
};

// Watches one local folder, without its subfolders, through inotify: names created,
// removed and renamed, and files written (modified and closed after writing). Attribute,
// access and permission changes are not reported: they change nothing a listing shows
// that a refresh would fix. One thread of the watcher's own reads the kernel's events and
// calls the handler there, once per batch of events, with the strongest kind in it
// (Gone, then Overflow, then Changed); the handler must be quick (re-arm a timer, post).
class DirectoryWatcher
{
public:
    using Handler = std::function<void(DirectoryChange)>;

    // Starts watching at once. A folder that cannot be watched throws (not a folder,
    // missing, access denied, the user's watch limit reached).
    DirectoryWatcher(const QString& folder, Handler handler);
    // Stops the thread and waits for it; the handler is never called after this returns.
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    const QString& Folder() const { return m_folder; }

private:
    struct Reader;

    QString m_folder;
    std::unique_ptr<Reader> m_reader;
};

} // namespace Norvane::Platform

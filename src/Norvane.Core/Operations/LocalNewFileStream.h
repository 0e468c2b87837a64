#pragma once

#include "Norvane.Core/IO/WriteStream.h"

#include <QString>

#include <sys/types.h>
#include <time.h>

#include <memory>
#include <optional>

namespace Norvane {

// An open local folder that files are opened and made in by name, so that a copy of many
// files in one folder does not walk the whole path down for each of them. The name stays
// bound to the folder opened, even if the path is changed meanwhile.
class LocalFolderHandle
{
public:
    // Null when the folder cannot be opened: the calls by path then report why. Only a
    // folder that files are made in (`makesFiles`) learns what decides a new file's mode;
    // one only read from never keeps a mode on create.
    static std::shared_ptr<const LocalFolderHandle> TryOpen(const QString& path, bool makesFiles);
    ~LocalFolderHandle();
    LocalFolderHandle(const LocalFolderHandle&) = delete;
    LocalFolderHandle& operator=(const LocalFolderHandle&) = delete;

    int Fd() const { return m_fd; }
    // A new file made here with a mode gets exactly that mode where the umask takes none
    // of its bits: the folder carries no default ACL that would decide instead.
    bool KeepsModeOnCreate(mode_t mode) const { return m_umaskOnly && (mode & m_umask) == 0; }

private:
    LocalFolderHandle(int fd, bool umaskOnly, mode_t umask);

    int m_fd;
    bool m_umaskOnly;
    mode_t m_umask;
};

// Writes a local file that did not exist before: the copy job's lean writer for the common
// case of a new target (thousands of small files). The content goes to a temporary file in
// the target's folder that has no name yet (O_TMPFILE), which Close() links under the
// target's name without replacing anything; where the file system cannot make such a file,
// to a hidden temporary name (created exclusively), which Close() renames without
// replacing. A copy that is killed, or fails, therefore never leaves a short file under the
// real name, and the nameless file leaves nothing at all. Abort and a failed Close remove
// the temporary file.
// What this does not promise: that the content is on the disk when the name appears. The
// name is given once the content is handed to the kernel, not synced (a sync per file would
// cost a copy of many small files many times its time), so after a power loss a file under
// its real name can be short or empty while it carries the source's time and mode; a later
// "skip" or "overwrite if newer" would keep it. A job that must be sure (a move, before it
// deletes its sources) flushes the target's file system itself.
class LocalNewFileStream final : public WriteStream
{
public:
    // Null when anything (a file, folder or link) is at the path already: that is a
    // conflict for the caller to settle the ordinary way. Something that takes the name
    // while the file is written fails Close() instead; it is never replaced.
    static std::unique_ptr<LocalNewFileStream> TryCreate(const QString& path);
    // Without looking first: a name that is taken shows only when TryCommit() returns
    // false, after the content was written (for small files, one call less per file).
    // `finalMode` as SetFinalMode.
    static std::unique_ptr<LocalNewFileStream> CreateUnchecked(const QString& path, quint32 finalMode);
    // As CreateUnchecked, for `path` in the open `folder` (which it keeps open).
    static std::unique_ptr<LocalNewFileStream> CreateUncheckedIn(
        std::shared_ptr<const LocalFolderHandle> folder, const QString& path, quint32 finalMode);
    ~LocalNewFileStream() override;

    void Write(const char* data, qint64 size) override;
    // Moves up to maxSize bytes from the current offset of a local file descriptor in the
    // kernel, without passing them through this process; 0 at the source's end. `buffer`
    // (bufferSize bytes) serves where the file systems cannot copy between themselves.
    qint64 CopyFrom(int sourceFd, qint64 maxSize, char* buffer, qint64 bufferSize);
    void Close() override;
    // Close, except that something that took the name meanwhile is a "false" (nothing is
    // kept) rather than an error: the caller asks about it as about any existing target.
    [[nodiscard]] bool TryCommit();
    void Abort() noexcept override;
    // The mode the file gets when Close() commits it (default: the umask's); it is 0600
    // while written, so a key being copied is never readable by others half way.
    void SetFinalMode(quint32 mode);
    // The modification time Close() stamps on the open file, which spares the copy a
    // second walk down the path. Best effort, as a time is for any copy.
    void SetFinalModifiedTime(const timespec& time);

private:
    LocalNewFileStream(int fd, QString path, QString temp);
    static std::unique_ptr<LocalNewFileStream> Open(
        std::shared_ptr<const LocalFolderHandle> folder, const QString& path, std::optional<quint32> finalMode);
    // Gives the written file the target's name; false when the name is taken.
    bool Publish();

    int m_fd;
    QString m_path;
    // Where the file is linked by its bare name; null for the path.
    std::shared_ptr<const LocalFolderHandle> m_folder;
    // The hidden name while written; empty for a file without a name.
    QString m_temp;
    bool m_pending = true;
    bool m_kernelCopy = true;
    mode_t m_finalMode = 0600;
    // Made with its final mode already (a file without a name: no one can open it meanwhile).
    bool m_hasFinalMode = false;
    bool m_hasFinalTime = false;
    timespec m_finalTime {};
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/Platform/UniqueFd.h"

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>

namespace Norvane {

class NorvaneError;

// Reads a local regular file from its start through a 64 KiB buffer; reads of a buffer's
// size or more go straight to the kernel. The kernel is told a long file is read
// sequentially. Folders, FIFOs, sockets and devices are refused without waiting.
class LocalReadStream final : public ReadStream
{
public:
    static std::unique_ptr<LocalReadStream> Open(const QString& path);
    // Opens `name` (as the kernel sees it) inside the folder `dirFd` refers to, without
    // resolving the folder's path again; `path` names the file in errors.
    static std::unique_ptr<LocalReadStream> OpenAt(int dirFd, const QByteArray& name, const QString& path);
    ~LocalReadStream() override;

    qint64 Read(char* buffer, qint64 maxSize) override;
    std::optional<qint64> Length() const override { return m_length; }
    void Close() override;

private:
    LocalReadStream(int fd, QString path, std::optional<qint64> length);
    qint64 ReadRaw(char* buffer, qint64 maxSize);

    int m_fd;
    QString m_path;
    std::optional<qint64> m_length;
    std::unique_ptr<char[]> m_buffer;
    qint64 m_bufferPos = 0;
    qint64 m_bufferEnd = 0;
};

// Buffered writing to an open descriptor; subclasses decide what Close commits.
class LocalFdWriteStream : public WriteStream
{
public:
    ~LocalFdWriteStream() override;
    void Write(const char* data, qint64 size) override;
    void Flush() override;

protected:
    LocalFdWriteStream(int fd, QString displayPath);
    // Writes out the buffer and closes the descriptor; throws on failure. With
    // syncData the data reaches the disk before the descriptor is closed.
    void FlushAndClose(bool syncData);
    // Closes the descriptor without reporting anything.
    void Discard() noexcept;
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const QString& DisplayPath() const { return m_displayPath; }

private:
    void EnsureOpen() const;

    int m_fd;
    QString m_displayPath;
    std::unique_ptr<char[]> m_buffer;
    qint64 m_used = 0;
};

// A new file that appears under its name only when Close() succeeds: the content goes to a
// hidden temporary file in the same folder, which Close() renames into place. Until then
// an existing file of that name keeps its old content, whatever happens to the writer.
// Without overwrite an existing target is refused, at open and again at the rename. A file
// that replaces another (a save in the editor, a merge) reaches the disk before the rename,
// so a crash never swaps the old content for an empty file.
// A regular file that is replaced stays what it was: its owner, group, mode, ACL and other
// extended attributes, and its hard links. Where a new file cannot carry all of that (another
// owner, a group the writer is not in, an attribute the writer may not set, a second link, a
// folder the writer may not add to), the content goes into the file itself: a copy of the old
// content is kept first (beside it, else in the private runtime folder), a failed write puts
// it back and says so, and a successful Close() removes it.
class LocalAtomicWriteStream final : public LocalFdWriteStream
{
public:
    static std::unique_ptr<LocalAtomicWriteStream> Create(const QString& path, bool overwrite);
    ~LocalAtomicWriteStream() override;

    using LocalFdWriteStream::Write;
    void Write(const char* data, qint64 size) override;
    void Flush() override;
    void Close() override;
    void Abort() noexcept override;
    // The mode the file gets when it is committed (default: a replaced file's own, else
    // the umask's); it is 0600 while written. A file written in place keeps its own.
    void SetFinalMode(quint32 mode);

private:
    LocalAtomicWriteStream(int fd, QString target, QString temp, bool overwrite);
    static std::unique_ptr<LocalAtomicWriteStream> OpenInPlace(
        const QString& target, int original, const struct stat& info);
    bool TakeIdentityOf(int original, const struct stat& info);
    void CommitInPlace();
    [[noreturn]] void PutBackAndThrow(const NorvaneError& failure);
    bool PutBack() noexcept;

    mode_t m_finalMode = 0600;
    bool m_keepsMode = true;
    QString m_target;
    QString m_temp;
    bool m_overwrite;
    bool m_replaces = false;
    bool m_done = false;
    // The replaced file, whose attributes the new one takes at the commit.
    std::optional<UniqueFd> m_original;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    // Writing in place: the copy of the old content, its length, and whether the file was touched.
    bool m_inPlace = false;
    QString m_kept;
    qint64 m_keptLength = 0;
    bool m_touched = false;
};

// Writes over an existing regular file from its first byte without truncating it or
// replacing its inode (wiping). Close() makes the data durable before it returns.
class LocalInPlaceWriteStream final : public LocalFdWriteStream
{
public:
    // None when the file has other hard links: they would see every byte written.
    static std::unique_ptr<LocalInPlaceWriteStream> Open(const QString& path);
    ~LocalInPlaceWriteStream() override;

    void Close() override;
    void Abort() noexcept override;

private:
    LocalInPlaceWriteStream(int fd, QString path);
};

} // namespace Norvane

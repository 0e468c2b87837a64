#pragma once

#include "Norvane.Core/IO/WriteStream.h"

#include <QString>

#include <sys/types.h>
#include <time.h>

#include <memory>

namespace Norvane {

// Writes a local file that did not exist before: the copy job's lean writer for the common
// case of a new target (thousands of small files). The content goes to a temporary file in
// the target's folder that has no name yet (O_TMPFILE), which Close() links under the
// target's name without replacing anything; where the file system cannot make such a file,
// to a hidden temporary name (created exclusively), which Close() renames without
// replacing. Either way a copy that is killed, or a machine that loses power, never leaves
// a short file under the real name for a later "skip" or "overwrite if newer" to take for
// the real one, and the nameless file leaves nothing at all. Abort and a failed Close
// remove the temporary file.
class LocalNewFileStream final : public WriteStream
{
public:
    // Null when anything (a file, folder or link) is at the path already: that is a
    // conflict for the caller to settle the ordinary way. Something that takes the name
    // while the file is written fails Close() instead; it is never replaced.
    static std::unique_ptr<LocalNewFileStream> TryCreate(const QString& path);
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
    // Gives the written file the target's name; false when the name is taken.
    bool Publish();

    int m_fd;
    QString m_path;
    // The hidden name while written; empty for a file without a name.
    QString m_temp;
    bool m_pending = true;
    bool m_kernelCopy = true;
    mode_t m_finalMode = 0600;
    bool m_hasFinalTime = false;
    timespec m_finalTime {};
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/IO/ReadStream.h"

#include <QString>

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <optional>

struct archive;

namespace Norvane {

// Writes a ZIP file: Deflate at level 6, names stored as UTF-8 (with the format's UTF-8
// flag), no folder entries unless added. The archive grows under a hidden temporary name
// beside the target (created 0600, exclusively, never through a link) and reaches its
// name only through Commit; a writer dropped without Commit removes it, so a failed run
// never touches what is at the target's name.
class ZipWriter
{
public:
    explicit ZipWriter(const QString& osPath);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // One file entry with the whole stream as content; without a time the entry is
    // stamped with the current time. `buffer` is the caller's, reused between entries.
    void AddFile(
        const QString& name, ReadStream& content, std::optional<std::time_t> modified, char* buffer, qint64 bufferSize);
    // Writes the central directory, makes the file durable with the given permission bits
    // and renames it to the target: over what is there when `replace`, else only where
    // nothing is (false, the archive discarded, when something is).
    bool Commit(mode_t mode, bool replace);

private:
    [[noreturn]] void Fail(const QString& what) const;
    // Writes the central directory and frees the library's writer.
    void Finish();
    // Frees what is still held and removes the temporary file unless it was renamed.
    void Discard() noexcept;

    QString m_path;
    QString m_temp;
    struct archive* m_archive = nullptr;
    int m_fd = -1;
};

} // namespace Norvane

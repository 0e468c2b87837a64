#pragma once

#include "Norvane.Core/IO/ReadStream.h"

#include <QString>

#include <ctime>
#include <memory>
#include <optional>

struct archive;

namespace Norvane {

// Writes a ZIP file: Deflate at level 6, names stored as UTF-8 (with the format's UTF-8
// flag), no folder entries unless added. The file is created or replaced at once. Close
// writes the central directory; dropping the writer without Close still closes it, so
// the file holds a complete archive of the entries added so far.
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
    void Close();

private:
    [[noreturn]] void Fail(const QString& what) const;

    QString m_path;
    struct archive* m_archive = nullptr;
    int m_fd = -1;
};

} // namespace Norvane

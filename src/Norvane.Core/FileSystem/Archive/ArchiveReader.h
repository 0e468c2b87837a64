#pragma once

#include "Norvane.Core/DateTimeOffset.h"

#include <QString>
#include <QtGlobal>

#include <memory>

struct archive;

namespace Norvane {

// One entry header as the archive library reports it, before the provider's key rules.
struct ArchiveEntryHeader
{
    // The stored name with '\' turned into '/'; empty when the format stores none (a
    // single compressed file).
    QString RawName;
    bool IsDirectory = false;
    qint64 Size = 0;
    bool SizeKnown = false;
    DateTimeOffset Modified;
};

// A forward-only reader over the entries of one archive file. Not thread-safe; it may be
// handed from thread to thread between calls. Failures throw IoError with the library's
// own message (callers add which archive and what they were doing).
class ArchiveReader
{
public:
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    static std::unique_ptr<ArchiveReader> Open(const QString& osPath);

    // Moves to the next entry; false at the end. Skips what is left of the current entry.
    bool Next(ArchiveEntryHeader& header);
    // Reads from the current entry's content; 0 at its end.
    qint64 ReadData(char* buffer, qint64 maxSize);
    // The position of the entry that Next will return, counted from 0 in archive order.
    int NextOrdinal() const { return m_nextOrdinal; }
    // Whether passing over an entry's content means decompressing it (a compressed stream
    // or a format with solid blocks) rather than seeking past it. Known after Next.
    bool SkippingIsCostly() const { return m_skippingIsCostly; }

private:
    ArchiveReader() = default;
    [[noreturn]] void ThrowLibraryError(const char* fallback) const;

    struct archive* m_archive = nullptr;
    int m_nextOrdinal = 0;
    bool m_failed = false;
    bool m_skippingIsCostly = false;
};

} // namespace Norvane

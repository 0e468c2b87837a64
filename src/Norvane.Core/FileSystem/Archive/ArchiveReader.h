#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/Threading.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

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
    // Stored with holes: the library hands out the data blocks, not a trailing hole.
    bool IsSparse = false;
    // A symbolic link: what it points to, as stored (its content is not a file's).
    std::optional<QString> SymlinkTarget;
    // A hard link with no content of its own: the stored name of the earlier entry that
    // holds it. Unset for a hard link that stores its content itself.
    std::optional<QString> HardlinkTarget;
};

// A forward-only reader over the entries of one archive file. Not thread-safe; it may be
// handed from thread to thread between calls. Failures throw IoError with the library's
// own message (callers add which archive and what they were doing).
class ArchiveReader
{
public:
    virtual ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Reads the file through our own callback, which stops the library at its next read
    // when the token is cancelled, the archive has read far more than its own size (a
    // damaged archive can loop over the same records) or a compressed archive unpacks far
    // more between two entries than a header needs; each surfaces from the call that was
    // running (OperationCanceledError, IoError).
    static std::unique_ptr<ArchiveReader> Open(const QString& osPath, CancellationToken token = {});
    // The token that stops the library's reads from now on (none: only the budget).
    void SetToken(CancellationToken token);

    // Moves to the next entry; false at the end. Skips what is left of the current entry.
    bool Next(ArchiveEntryHeader& header);
    // Reads from the current entry's content; 0 at its end. A sparse entry reads whole, its
    // trailing hole as zeros.
    virtual qint64 ReadData(char* buffer, qint64 maxSize);
    // The position of the entry that Next will return, counted from 0 in archive order.
    int NextOrdinal() const { return m_nextOrdinal; }
    // Whether passing over an entry's content means decompressing it (a compressed stream
    // or a format with solid blocks) rather than seeking past it. Known after Next.
    bool SkippingIsCostly() const { return m_skippingIsCostly; }
    // Whether reading an entry's content costs what passing over it costs and can fail only
    // where passing over it would: entries stored as plain slices of one compressed stream
    // (a compressed tar), with no checks or encryption of their own. Known after Next.
    bool ReadingCostsNoMoreThanSkipping() const { return m_readingIsFree; }

    // Readers alive in this process, so that tests can see what the pool keeps open.
    static int LiveCount();
    // Readers opened in this process so far: a walk that had to start over shows here.
    static int OpenedCount();

protected:
    ArchiveReader();

private:
    [[noreturn]] void ThrowLibraryError(const char* fallback) const;
    struct Source;
    struct Layers
    {
        // The compressions to unpack, outermost first, from the starts of the streams.
        std::vector<int> Filters;
        // Whether the innermost stream may be read as a 7-Zip archive.
        bool MayBeSevenZip = false;
    };
    static Layers LayersOf(Source& source, CancellationToken token);
    static std::unique_ptr<ArchiveReader> OpenSource(
        std::unique_ptr<Source> source, const std::vector<int>& filters, CancellationToken token, bool rawOnly);

    struct archive* m_archive = nullptr;
    std::unique_ptr<Source> m_source;
    int m_nextOrdinal = 0;
    bool m_failed = false;
    bool m_skippingIsCostly = false;
    bool m_readingIsFree = false;
    bool m_entrySparse = false;
    qint64 m_entrySize = 0;
    bool m_entrySizeKnown = true;
    qint64 m_entryDelivered = 0;
};

} // namespace Norvane

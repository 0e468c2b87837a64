#pragma once

#include "Norvane.Core/FileSystem/Archive/ArchiveIndex.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveReaderPool.h"
#include "Norvane.Core/IO/ReadStream.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace Norvane {

// The contents of a compressed archive's files, read while its index was built, for the
// copy that usually follows at once (an unpack lists the archive and copies it; F5 soon
// after entering it): the stream is then decompressed once in all. One block of memory
// for them all, in large pages where the system has them: a page fault per small file cost
// more than the decompression it saved. Written by one thread, then only read.
class KeptArchiveContents final : public ArchiveContentKeeper
{
public:
    // At most this much is kept: an archive whose files need more is not kept at all.
    static constexpr qint64 Capacity = 64 * 1024 * 1024;

    KeptArchiveContents();
    ~KeptArchiveContents() override;
    KeptArchiveContents(const KeptArchiveContents&) = delete;
    KeptArchiveContents& operator=(const KeptArchiveContents&) = delete;

    char* Room(qint64 size) override;
    void Keep(int ordinal, qint64 size) override;
    void GiveUp() override;
    bool GaveUp() const { return m_gaveUp; }

    // The content kept for the entry at this ordinal: where it is and how long; false when none.
    bool Find(int ordinal, const char*& data, qint64& size) const;
    qint64 Bytes() const { return m_used; }
    int Count() const { return m_count; }
    // One past the highest ordinal kept.
    size_t OrdinalSpan() const { return m_offsets.size(); }

private:
    char* m_block = nullptr;
    size_t m_mapped = 0;
    char* m_start = nullptr;
    qint64 m_used = 0;
    bool m_gaveUp = false;
    int m_count = 0;
    // By ordinal: offset into the block, or -1.
    std::vector<qint64> m_offsets;
    std::vector<qint64> m_sizes;
};

// The kept contents of the one archive read last, handed out once per entry, dropped when
// all are handed out, when another archive's are kept, or after an idle time.
class KeptContentsShelf
{
public:
    void Put(const ArchiveReaderPool::Identity& identity, std::shared_ptr<const KeptArchiveContents> contents);
    // A stream over the entry's kept content, or null.
    std::unique_ptr<ReadStream> Take(const ArchiveReaderPool::Identity& identity, int ordinal);
    void DropIdleSince(std::chrono::steady_clock::time_point since);

private:
    std::mutex m_mutex;
    ArchiveReaderPool::Identity m_identity;
    std::shared_ptr<const KeptArchiveContents> m_contents;
    std::vector<bool> m_taken;
    qint64 m_left = 0;
    std::chrono::steady_clock::time_point m_lastUse;
};

} // namespace Norvane

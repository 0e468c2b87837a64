#pragma once

#include "Norvane.Core/FileSystem/Archive/ArchiveReaderPool.h"

#include <QByteArray>
#include <QHash>

#include <chrono>
#include <list>
#include <mutex>
#include <optional>

namespace Norvane {

// Contents of small entries that a forward reader had to pass to reach a later entry, in
// archives where passing an entry means decompressing it anyway (compressed tars, 7z,
// RAR). A copy job lists folders before files, so it asks for a folder's own files after
// the subfolders stored behind them; without this each such folder would cost another
// pass from the archive's start. Each content is handed out once. Bounded in total size;
// the oldest go first, and so do entries of an older version of the same archive file.
class SkippedEntryCache
{
public:
    static constexpr qint64 MaxEntrySize = 1024 * 1024;
    static constexpr qint64 Budget = 32 * 1024 * 1024;

    static bool Fits(qint64 size) { return size >= 0 && size <= MaxEntrySize; }
    void Put(const ArchiveReaderPool::Identity& identity, int ordinal, QByteArray content);
    std::optional<QByteArray> Take(const ArchiveReaderPool::Identity& identity, int ordinal);
    // Drops what was kept before `since`: nobody came for it.
    void DropOlderThan(std::chrono::steady_clock::time_point since);

    struct Key
    {
        ArchiveReaderPool::Identity Id;
        int Ordinal = 0;
        bool operator==(const Key&) const = default;
    };

private:
    struct Item
    {
        Key Id;
        QByteArray Content;
        std::chrono::steady_clock::time_point KeptAt;
    };

    void DropLocked(std::list<Item>::iterator it, std::list<Item>& dropped);

    std::mutex m_mutex;
    std::list<Item> m_items; // oldest first
    QHash<Key, std::list<Item>::iterator> m_index;
    ArchiveReaderPool::Identity m_lastIdentity;
    qint64 m_bytes = 0;
};

size_t qHash(const SkippedEntryCache::Key& key, size_t seed = 0) noexcept;

} // namespace Norvane

/*
 * Holds entry contents in a list in order of arrival, with a hash from archive identity and
 * ordinal to the list node, so that lookup is direct and eviction starts at the front. The list,
 * the hash and the byte total change together under one mutex. Put and DropOlderThan move what
 * they discard into a local list, which is destroyed once the lock is gone.
 */
#include "Norvane.Core/FileSystem/Archive/SkippedEntryCache.h"

namespace Norvane {

size_t qHash(const SkippedEntryCache::Key& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.Id.Path, key.Id.Ticks, key.Id.Length, key.Ordinal);
}

// Call with m_mutex held. The hash entry goes first, while the node is in place; splicing then
// moves the node without copying its content.
void SkippedEntryCache::DropLocked(std::list<Item>::iterator it, std::list<Item>& dropped)
{
    m_bytes -= it->Content.size();
    m_index.remove(it->Id);
    dropped.splice(dropped.end(), m_items, it);
}

void SkippedEntryCache::Put(const ArchiveReaderPool::Identity& identity, int ordinal, QByteArray content)
{
    if (!Fits(content.size()))
        return;
    // Declared before the lock: freed after it is released.
    std::list<Item> dropped;
    std::lock_guard lock(m_mutex);
    if (!(identity == m_lastIdentity)) {
        // A new version of a file makes what was kept of the old one useless.
        for (auto it = m_items.begin(); it != m_items.end();) {
            // Taken beforehand: DropLocked may move this node into `dropped`, and stepping on from
            // it would then walk the wrong list.
            const auto next = std::next(it);
            if (it->Id.Id.Path == identity.Path && !(it->Id.Id == identity))
                DropLocked(it, dropped);
            it = next;
        }
        m_lastIdentity = identity;
    }
    const Key key { identity, ordinal };
    if (const auto existing = m_index.constFind(key); existing != m_index.constEnd())
        DropLocked(*existing, dropped);
    m_bytes += content.size();
    m_items.push_back(Item { key, std::move(content), std::chrono::steady_clock::now() });
    m_index.insert(key, std::prev(m_items.end()));
    // With 1 MiB entries, 32 fill the budget exactly and the 33rd pushes out the first.
    while (m_bytes > Budget && !m_items.empty())
        DropLocked(m_items.begin(), dropped);
}

std::optional<QByteArray> SkippedEntryCache::Take(const ArchiveReaderPool::Identity& identity, int ordinal)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_index.constFind(Key { identity, ordinal });
    if (found == m_index.constEnd())
        return std::nullopt;
    const auto it = *found;
    QByteArray content = std::move(it->Content);
    m_bytes -= content.size();
    m_index.erase(found);
    m_items.erase(it);
    return content;
}

void SkippedEntryCache::DropOlderThan(std::chrono::steady_clock::time_point since)
{
    std::list<Item> dropped;
    std::lock_guard lock(m_mutex);
    // Oldest first.
    while (!m_items.empty() && m_items.front().KeptAt < since)
        DropLocked(m_items.begin(), dropped);
}

} // namespace Norvane

/*
 * A recency list owns the elements and a hash maps each path to its list iterator, so a hit, a
 * replacement and an eviction reach their node without searching the list, while m_bytes is
 * adjusted under the same lock.
 */
#include "Norvane.Core/FileSystem/Archive/BoundedIndexCache.h"

namespace Norvane {

std::shared_ptr<const ArchiveIndex> BoundedIndexCache::TryGet(const QString& key, qint64 ticks, qint64 length)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_map.constFind(key);
    if (it == m_map.constEnd())
        return nullptr;
    const auto element = *it;
    if (element->Ticks != ticks || element->Length != length)
        return nullptr;
    // Splicing relinks the node without invalidating iterators, so the one stored in m_map stays
    // good.
    m_recency.splice(m_recency.begin(), m_recency, element);
    return element->Index;
}

bool BoundedIndexCache::Set(const QString& key, qint64 ticks, qint64 length, std::shared_ptr<const ArchiveIndex> index)
{
    bool overBudget = false;
    // Declared before the lock so that dropped indexes are freed after it is released.
    std::list<Element> dropped;
    std::lock_guard lock(m_mutex);
    if (const auto it = m_map.constFind(key); it != m_map.constEnd()) {
        m_bytes -= (*it)->Index ? (*it)->Index->ByteSize() : 0;
        dropped.splice(dropped.end(), m_recency, *it);
        m_map.erase(it);
    }
    m_bytes += index ? index->ByteSize() : 0;
    m_recency.push_front(Element { key, ticks, length, std::move(index) });
    m_map.insert(key, m_recency.begin());
    while (m_map.size() > 1 && (m_map.size() > m_capacity || m_bytes > m_budget)) {
        // Noted before the eviction lowers m_bytes: with a 64 MiB budget, adding 30 MiB to a held
        // 40 drops the 40 and still returns true, though only 30 remain.
        overBudget = overBudget || m_bytes > m_budget;
        const Element& last = m_recency.back();
        m_bytes -= last.Index ? last.Index->ByteSize() : 0;
        m_map.remove(last.Key);
        dropped.splice(dropped.end(), m_recency, std::prev(m_recency.end()));
    }
    return overBudget || m_bytes > m_budget;
}

qint64 BoundedIndexCache::Bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

} // namespace Norvane

#include "Norvane.Core/FileSystem/Archive/ArchiveReaderPool.h"

namespace Norvane {

std::unique_ptr<ArchiveReader> ArchiveReaderPool::Take(const Identity& identity, int ordinal)
{
    // Declared before the lock: readers of a changed file are closed after it is released.
    std::list<Parked> stale;
    std::unique_ptr<ArchiveReader> taken;
    std::lock_guard lock(m_mutex);
    auto best = m_parked.end();
    for (auto it = m_parked.begin(); it != m_parked.end();) {
        if (it->Id.Path == identity.Path && !(it->Id == identity)) {
            auto next = std::next(it);
            stale.splice(stale.end(), m_parked, it);
            it = next;
            continue;
        }
        if (it->Id == identity && it->Reader->NextOrdinal() <= ordinal
            && (best == m_parked.end() || it->Reader->NextOrdinal() > best->Reader->NextOrdinal()))
            best = it;
        ++it;
    }
    if (best != m_parked.end()) {
        taken = std::move(best->Reader);
        m_parked.erase(best);
    }
    return taken;
}

void ArchiveReaderPool::Park(const Identity& identity, std::unique_ptr<ArchiveReader> reader)
{
    std::list<Parked> dropped;
    std::lock_guard lock(m_mutex);
    // One parked reader per archive: some formats cost the library a lot of memory per
    // open reader, and the newest one is the one a forward walk continues with.
    for (auto it = m_parked.begin(); it != m_parked.end();) {
        auto next = std::next(it);
        if (it->Id.Path == identity.Path)
            dropped.splice(dropped.end(), m_parked, it);
        it = next;
    }
    m_parked.push_front(Parked { identity, std::move(reader), std::chrono::steady_clock::now() });
    while (m_parked.size() > Capacity)
        dropped.splice(dropped.end(), m_parked, std::prev(m_parked.end()));
}

void ArchiveReaderPool::CloseAll()
{
    std::list<Parked> all;
    std::lock_guard lock(m_mutex);
    all.swap(m_parked);
}

int ArchiveReaderPool::ParkedCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_parked.size());
}

void ArchiveReaderPool::CloseIdle(std::chrono::steady_clock::time_point since)
{
    std::list<Parked> idle;
    std::lock_guard lock(m_mutex);
    // Most recently parked first: the idle ones are at the end.
    auto first = m_parked.begin();
    while (first != m_parked.end() && first->ParkedAt >= since)
        ++first;
    idle.splice(idle.end(), m_parked, first, m_parked.end());
}

} // namespace Norvane

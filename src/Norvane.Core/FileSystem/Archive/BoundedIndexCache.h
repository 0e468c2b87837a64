#pragma once

#include "Norvane.Core/FileSystem/Archive/ArchiveIndex.h"

#include <QHash>
#include <QString>

#include <list>
#include <memory>
#include <mutex>

namespace Norvane {

// The most recently used archive indexes, keyed by the archive's path and valid for one
// (modification time, length) of the file; bounded by count and by the indexes' bytes
// (the most recent one always stays, however large, so browsing a huge archive does not
// rebuild it per folder). The lock covers only the map and the recency list; indexes are
// built outside it.
class BoundedIndexCache
{
public:
    static constexpr int DefaultCapacity = 32;
    static constexpr qint64 DefaultBudgetBytes = 64 * 1024 * 1024;

    explicit BoundedIndexCache(int capacity = DefaultCapacity, qint64 budgetBytes = DefaultBudgetBytes)
        : m_capacity(capacity)
        , m_budget(budgetBytes)
    {
    }

    qint64 Bytes() const;

    // The stored index when its time and length match; a stale one stays until replaced.
    std::shared_ptr<const ArchiveIndex> TryGet(const QString& key, qint64 ticks, qint64 length);
    // True when the indexes went over the byte budget (memory is short).
    bool Set(const QString& key, qint64 ticks, qint64 length, std::shared_ptr<const ArchiveIndex> index);

private:
    struct Element
    {
        QString Key;
        qint64 Ticks = 0;
        qint64 Length = 0;
        std::shared_ptr<const ArchiveIndex> Index;
    };

    const int m_capacity;
    const qint64 m_budget;
    qint64 m_bytes = 0;
    mutable std::mutex m_mutex;
    std::list<Element> m_recency; // most recently used first
    QHash<QString, std::list<Element>::iterator> m_map;
};

} // namespace Norvane

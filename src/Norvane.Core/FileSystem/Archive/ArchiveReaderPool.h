#pragma once

#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"

#include <QString>

#include <chrono>
#include <list>
#include <memory>
#include <mutex>

namespace Norvane {

// Readers left open after an entry was read, so that reading the entries of an archive
// one after another walks it once instead of rescanning it from its start for each
// entry. A reader only moves forward: a request for an entry before every parked reader
// opens the archive afresh.
class ArchiveReaderPool
{
public:
    // Which file a reader belongs to; a reader of an older version of the file is useless.
    struct Identity
    {
        QString Path;
        qint64 Ticks = 0;
        qint64 Length = 0;
        bool operator==(const Identity&) const = default;
    };

    static constexpr int Capacity = 4;

    // The parked reader of this archive that is closest before the ordinal (its next entry
    // at or before it), or nullptr.
    std::unique_ptr<ArchiveReader> Take(const Identity& identity, int ordinal);
    void Park(const Identity& identity, std::unique_ptr<ArchiveReader> reader);
    // Closes readers parked before `since`, so that an archive nobody reads any more is not
    // kept open (an open file keeps a removable drive from being unmounted).
    void CloseIdle(std::chrono::steady_clock::time_point since);
    // Closes every parked reader (memory is short).
    void CloseAll();
    int ParkedCount() const;

private:
    struct Parked
    {
        Identity Id;
        std::unique_ptr<ArchiveReader> Reader;
        std::chrono::steady_clock::time_point ParkedAt;
    };

    mutable std::mutex m_mutex;
    std::list<Parked> m_parked; // most recently parked first
};

} // namespace Norvane

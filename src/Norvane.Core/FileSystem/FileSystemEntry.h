#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/FileEntryAttributes.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QString>

#include <optional>

namespace Norvane {

// How far apart two times must be before one of them that is approximate can count as the
// newer: a LIST time can lack the hour (a date only) and be in any zone, so it may be up to a
// day and 14 hours off. Closer than this, such a pair cannot tell which file is newer.
inline constexpr qint64 ApproximateTimeSpanTicks = qint64(2) * 24 * 3600 * DateTimeOffset::TicksPerSecond;

// One item of a folder listing.
struct FileSystemEntry
{
    QString Name;
    VfsPath Path;
    qint64 Size = 0;
    DateTimeOffset Modified;
    DateTimeOffset Created;
    FileEntryAttributes Attributes = FileEntryAttributes::None;
    bool IsDirectory = false;
    bool IsSymlink = false;
    // Permission bits (mode & 07777) where the location reports them; a copy carries the
    // 0777 part of them to its target.
    std::optional<quint32> Mode = std::nullopt;
    // The location gave Modified to the minute at best, or only the day, in a zone it does
    // not name: a comparison with another time less than a day or so away cannot tell
    // which is newer.
    bool ModifiedIsApproximate = false;

    // Text after the last dot of a file's name, unless that dot starts the name.
    QString Extension() const;
    bool IsHidden() const { return HasFlag(Attributes, FileEntryAttributes::Hidden); }

    bool operator==(const FileSystemEntry&) const = default;
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/FileEntryAttributes.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QString>

#include <optional>

namespace Norvane {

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

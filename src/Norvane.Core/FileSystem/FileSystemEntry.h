#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/FileEntryAttributes.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QString>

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

    // Text after the last dot of a file's name, unless that dot starts the name.
    QString Extension() const;
    bool IsHidden() const { return HasFlag(Attributes, FileEntryAttributes::Hidden); }

    bool operator==(const FileSystemEntry&) const = default;
};

} // namespace Norvane

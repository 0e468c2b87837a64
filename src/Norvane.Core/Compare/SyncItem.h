#pragma once

#include "Norvane.Core/DateTimeOffset.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Norvane {

struct SyncOptions
{
    bool Recursive = true;
    bool CompareSize = true;
    bool CompareTime = true;
    // Largest time difference (100 ns ticks) that still counts as equal, inclusive.
    qint64 TimeTolerance = 2 * DateTimeOffset::TicksPerSecond;

    bool operator==(const SyncOptions&) const = default;
};

enum class SyncDifference : qint32 {
    Equal = 0,
    LeftOnly = 1,
    RightOnly = 2,
    LeftNewer = 3,
    RightNewer = 4,
    Conflict = 5,
};

// One entry name met below both roots that is not a folder on both sides.
struct SyncItem
{
    // Folder names on the way down and the entry's own name, joined with "/".
    QString RelativePath;
    QString Name;
    bool IsDirectory = false;
    qint64 LeftSize = 0;
    qint64 RightSize = 0;
    std::optional<DateTimeOffset> LeftModified;
    std::optional<DateTimeOffset> RightModified;
    SyncDifference Difference = SyncDifference::Equal;

    bool operator==(const SyncItem&) const = default;
};

// The rows of one comparison and the folders it could not read in full. A folder listed
// only in part (denied, broken off, not supported, or with entries it could not carry)
// says nothing reliable about what lies in it: rows at or under it must not be acted on.
struct SyncComparison
{
    QList<SyncItem> Items;
    // Relative paths; "" is the pair of roots.
    QStringList UnreadFolders;

    // Whether the row's path is at or below one of the unread folders.
    bool IsInUnreadFolder(const QString& relativePath) const;

    bool operator==(const SyncComparison&) const = default;
};

QString ToString(const SyncItem& item);

} // namespace Norvane

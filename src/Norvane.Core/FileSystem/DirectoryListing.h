#pragma once

#include "Norvane.Core/FileSystem/FileSystemEntry.h"

#include <QList>
#include <QString>

namespace Norvane {

// An item that a folder holds but a listing could not carry (a name no location can
// address, an item whose information could not be read). Jobs report these instead of
// ending as if the folder were complete: a move would otherwise delete the "empty" folder
// with the item still in it.
struct UnlistedEntry
{
    // The name as far as it can be shown (lossless where possible).
    QString Name;
    // Why it was left out, for the user.
    QString Reason;

    bool operator==(const UnlistedEntry&) const = default;
};

// A folder's children plus what was left out of them.
struct DirectoryListing
{
    QList<FileSystemEntry> Entries;
    QList<UnlistedEntry> Unlisted;

    bool IsComplete() const { return Unlisted.isEmpty(); }

    bool operator==(const DirectoryListing&) const = default;
};

} // namespace Norvane

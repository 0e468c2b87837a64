#pragma once

#include "Norvane.Core/DateTimeOffset.h"

#include <QString>

namespace Norvane {

// One item on a server, as a session reports it. Names that are not UTF-8 on the server
// arrive through DecodeFileName, so they can be addressed again.
struct RemoteEntry
{
    QString Name;
    qint64 Size = 0;
    DateTimeOffset Modified;
    bool IsDirectory = false;
    // The item itself is a symbolic link (sessions that cannot tell leave it false); a link
    // to a folder is not a directory, so nothing walks into it by accident.
    bool IsSymlink = false;
    // The server gave the time to the minute at best, or only the day, in a zone it does
    // not name (a LIST line), so it cannot order two times less than a day or so apart.
    bool ModifiedIsApproximate = false;
    // The server sent a line for an item that could not be read; Name holds the line. The
    // item is there all the same, so the listing names it instead of leaving a gap.
    bool Unreadable = false;

    bool operator==(const RemoteEntry&) const = default;
};

} // namespace Norvane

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

    bool operator==(const RemoteEntry&) const = default;
};

} // namespace Norvane

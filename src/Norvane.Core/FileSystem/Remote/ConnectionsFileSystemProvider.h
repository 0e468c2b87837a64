#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QString>

namespace Norvane {

// The list of saved connections as a file system ("net"): one folder per connection.
// Only the locations are defined here; panels build them without listing the provider.
class ConnectionsFileSystemProvider
{
public:
    // ("net", "/"): the list itself.
    static VfsPath Root() { return VfsPath(QStringLiteral("net"), QStringLiteral("/")); }
    // ("net", "/" + id): one connection, no container and no authority.
    static VfsPath NodePath(const QString& id) { return VfsPath(QStringLiteral("net"), QLatin1Char('/') + id); }
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>

namespace Norvane {

// Opens a file with the program the desktop associates with it.
class IFileLauncher
{
public:
    virtual ~IFileLauncher() = default;
    virtual QFuture<void> LaunchAsync(const VfsPath& file, CancellationToken token) = 0;
};

} // namespace Norvane

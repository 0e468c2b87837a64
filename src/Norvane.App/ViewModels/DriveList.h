#pragma once

#include "Norvane.Core/FileSystem/IVolumeService.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QList>

#include <optional>

namespace Norvane {

class ILocalizationService;
class NorvaneConfig;

// The entries of a panel's drive list: the mounted volumes, the quick-access folders that
// exist, and, where connections are offered, the saved connections shown there, the one the
// panel is on, and the connections root. Blocking (folder checks).
class DriveList
{
public:
    static QList<VolumeEntry> Build(IVolumeService& volumes, const NorvaneConfig* config,
        ILocalizationService* localization, bool withConnections, const std::optional<VfsPath>& current);
};

} // namespace Norvane

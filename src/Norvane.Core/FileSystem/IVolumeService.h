/*
 * Describes a volume as a label and a root path, and declares the interface that lists them.
 */
#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QList>
#include <QString>

namespace Norvane {

struct VolumeEntry
{
    QString Label;
    VfsPath Root;
    bool operator==(const VolumeEntry&) const = default;
};

class IVolumeService
{
public:
    virtual ~IVolumeService() = default;
    virtual QList<VolumeEntry> GetVolumes() = 0;
};

} // namespace Norvane

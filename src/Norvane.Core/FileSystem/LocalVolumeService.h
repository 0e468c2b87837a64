#pragma once

#include "Norvane.Core/FileSystem/IVolumeService.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace Norvane {

// The machine's "drives": the mount points of disk-backed and network file systems, "/"
// first, then in the order of the mount table. Reading the list touches only the mount
// table and the label links of /dev/disk/by-label, never a mount point itself, so a dead
// network server cannot make it hang.
class LocalVolumeService : public IVolumeService
{
public:
    LocalVolumeService();
    // For tests: other places of the mount table and of the label links.
    LocalVolumeService(QString mountInfoPath, QString labelFolder);

    QList<VolumeEntry> GetVolumes() override;

    // The volumes that a mount table in the form of /proc/self/mountinfo describes, with the
    // labels known for each device number.
    static QList<VolumeEntry> FromMountInfo(const QByteArray& mountInfo, const QHash<quint64, QString>& labels);
    // Volume labels by device number, read from links such as /dev/disk/by-label/NAME.
    static QHash<quint64, QString> ReadLabels(const QString& labelFolder);
    // The names in the label folder escape unsafe bytes as "\xNN".
    static QString DecodeLabelName(const QByteArray& name);

private:
    QString m_mountInfoPath;
    QString m_labelFolder;
};

} // namespace Norvane

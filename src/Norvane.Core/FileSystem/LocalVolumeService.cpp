#include "Norvane.Core/FileSystem/LocalVolumeService.h"

#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace Norvane {

namespace {

// File systems that serve files from another machine. They are listed without ever being
// touched, since a call on a dead server can block for minutes.
bool IsNetworkFileSystem(const QByteArray& type)
{
    static const QSet<QByteArray> network { "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "glusterfs", "ceph",
        "9p" };
    return network.contains(type);
}

// User-space file systems (sshfs, rclone, …) are shown, except those that only mirror
// system information or serve a desktop session's plumbing.
bool IsUserFileSystem(const QByteArray& type)
{
    static const QSet<QByteArray> plumbing { "fuse.portal", "fuse.gvfsd-fuse", "fuse.lxcfs", "fuse.snapfuse" };
    return type.startsWith("fuse.") && !plumbing.contains(type);
}

// A file system on a block device (or a pool of them) holds user files; read-only images
// of packaged software (squashfs) are left out with the in-memory and kernel ones.
bool IsDiskFileSystem(const QByteArray& type, const QByteArray& source)
{
    if (type == "zfs")
        return true;
    return source.startsWith("/dev/") && type != "squashfs";
}

// Undoes the octal escapes (\040 for a space, \134 for a backslash …) of the mount table.
QByteArray UnescapeMountField(const QByteArray& field)
{
    if (!field.contains('\\'))
        return field;
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

struct MountRecord
{
    QString MountPoint;
    quint64 Device = 0;
    bool Listed = false;
};

} // namespace

LocalVolumeService::LocalVolumeService()
    : LocalVolumeService(QStringLiteral("/proc/self/mountinfo"), QStringLiteral("/dev/disk/by-label"))
{
}

LocalVolumeService::LocalVolumeService(QString mountInfoPath, QString labelFolder)
    : m_mountInfoPath(std::move(mountInfoPath))
    , m_labelFolder(std::move(labelFolder))
{
}

QList<VolumeEntry> LocalVolumeService::GetVolumes()
{
    QByteArray table;
    QFile file(m_mountInfoPath);
    if (file.open(QIODevice::ReadOnly))
        table = file.readAll();
    return FromMountInfo(table, ReadLabels(m_labelFolder));
}

QList<VolumeEntry> LocalVolumeService::FromMountInfo(const QByteArray& mountInfo, const QHash<quint64, QString>& labels)
{
    // Line: id parent major:minor root mountpoint options [optional…] - type source superoptions
    QList<MountRecord> records;
    QHash<QString, qsizetype> byMountPoint;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf(QByteArray("-"));
        if (fields.size() < 5 || separator < 6 || separator + 2 >= fields.size())
            continue;
        const QList<QByteArray> deviceParts = fields[2].split(':');
        if (deviceParts.size() != 2)
            continue;
        const QByteArray& type = fields[separator + 1];
        const QByteArray source = UnescapeMountField(fields[separator + 2]);
        const QString mountPoint = QFile::decodeName(UnescapeMountField(fields[4]));
        if (!mountPoint.startsWith(QLatin1Char('/')))
            continue;

        MountRecord record;
        record.MountPoint = mountPoint;
        record.Device = makedev(deviceParts[0].toUInt(), deviceParts[1].toUInt());
        // A mount of a sub-folder (bind mounts, such as single files placed into a
        // container) is a view of a volume listed elsewhere, not a volume of its own.
        const bool wholeFileSystem = UnescapeMountField(fields[3]) == "/";
        record.Listed = mountPoint == QLatin1String("/")
            || (wholeFileSystem
                && (IsDiskFileSystem(type, source) || IsNetworkFileSystem(type) || IsUserFileSystem(type)));

        // A later mount on the same point hides the earlier one.
        if (const auto it = byMountPoint.constFind(mountPoint); it != byMountPoint.cend()) {
            records[*it] = record;
        } else {
            byMountPoint.insert(mountPoint, records.size());
            records.append(record);
        }
    }

    QList<VolumeEntry> volumes;
    const auto add = [&](const QString& mountPoint, std::optional<quint64> device) {
        QString label = mountPoint;
        if (device) {
            const QString volumeLabel = labels.value(*device);
            if (!volumeLabel.isEmpty())
                label += QStringLiteral(" (") + volumeLabel + QLatin1Char(')');
        }
        volumes.append(VolumeEntry { label, VfsPath::FromLocal(mountPoint) });
    };
    const auto root = byMountPoint.constFind(QStringLiteral("/"));
    add(QStringLiteral("/"), root != byMountPoint.cend() ? std::optional(records[*root].Device) : std::nullopt);
    for (const MountRecord& record : records) {
        if (record.Listed && record.MountPoint != QLatin1String("/"))
            add(record.MountPoint, record.Device);
    }
    return volumes;
}

QHash<quint64, QString> LocalVolumeService::ReadLabels(const QString& labelFolder)
{
    // The links point at device nodes in /dev, which live in memory: reading them never
    // waits on a disk or a server.
    QHash<quint64, QString> labels;
    const QDir folder(labelFolder);
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st = {};
        const QByteArray path = Platform::EncodePath(folder.filePath(name));
        if (::stat(path.constData(), &st) != 0 || !S_ISBLK(st.st_mode))
            continue;
        labels.insert(static_cast<quint64>(st.st_rdev), DecodeLabelName(QFile::encodeName(name)));
    }
    return labels;
}

QString LocalVolumeService::DecodeLabelName(const QByteArray& name)
{
    QByteArray out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            bool ok = false;
            const int value = name.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(name[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace Norvane

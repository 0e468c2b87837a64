/*
 * Checks how the service turns a Linux mount table and a folder of label links into the list of
 * volumes. Two tests feed fixed bytes to the static parsers and need nothing from the machine; the
 * others use a temporary folder or the machine's own mounts and devices, and so check only what
 * holds on any Linux system. Mounts and labels meet in the device number: ReadLabels gives names
 * keyed by it, and FromMountInfo finds them again through the major:minor field of each row.
 */
#include "Norvane.Core/FileSystem/LocalVolumeService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Norvane;

namespace {

// Takes label and root apart, because a label is the mount point plus, for a labelled device, its
// name in parentheses.
VolumeEntry Volume(const char* label, const char* root)
{
    return VolumeEntry { QString::fromUtf8(label), VfsPath::FromLocal(QString::fromUtf8(root)) };
}

TEST(LocalVolumeServiceTest, MountTableGivesDiskAndNetworkVolumesWithRootFirst)
{
    // The third field is major:minor, the fourth the folder of the device that is mounted, the
    // fifth the mount point; the type follows the lone dash. Rows expected to vanish are the
    // kernel's own file systems, the gvfs mount, the squashfs image, the mount of
    // /var/lib/docker/hosts (its fourth field is not "/"), both rows that share /mnt/iso, and the
    // line that does not parse.
    const QByteArray table = "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                             "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
                             "23 27 0:6 / /dev rw,relatime - devtmpfs udev rw,mode=755\n"
                             "25 23 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
                             "41 31 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
                             "50 27 8:17 / /media/u/USB\\040STICK rw,nosuid shared:5 - vfat /dev/sdb1 rw\n"
                             "51 27 8:1 / /boot/efi rw shared:2 - vfat /dev/sda1 rw\n"
                             "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                             "52 27 0:50 / /mnt/nfs rw - nfs4 server:/export rw,addr=10.0.0.1\n"
                             "53 27 0:51 / /mnt/share rw - cifs //host/share rw\n"
                             "54 27 0:52 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
                             "55 27 0:53 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                             "56 27 7:3 / /snap/core/123 ro - squashfs /dev/loop3 ro\n"
                             "57 27 254:0 /var/lib/docker/hosts /etc/hosts rw - ext4 /dev/vda rw\n"
                             "58 27 0:54 / /tank rw - zfs tank rw\n"
                             "59 27 0:55 / /mnt/iso ro - iso9660 /dev/sr0 ro\n"
                             "60 27 0:56 / /mnt/iso rw - tmpfs tmpfs rw\n"
                             "garbage line\n";
    // The key 8,17 meets the row "8:17", which gives "/media/u/USB STICK (My Stick)". The row 8:1
    // has no key here, so /boot/efi keeps its bare path as label.
    QHash<quint64, QString> labels;
    labels.insert(makedev(254, 0), QStringLiteral("system"));
    labels.insert(makedev(8, 17), QStringLiteral("My Stick"));

    const QList<VolumeEntry> volumes = LocalVolumeService::FromMountInfo(table, labels);
    // The root row stands eighth in the table and must come out first; the others keep the table's
    // order. The octal escape \040 in the mount point must have become a space in both label and
    // root.
    const QList<VolumeEntry> expected {
        Volume("/ (system)", "/"),
        Volume("/media/u/USB STICK (My Stick)", "/media/u/USB STICK"),
        Volume("/boot/efi", "/boot/efi"),
        Volume("/mnt/nfs", "/mnt/nfs"),
        Volume("/mnt/share", "/mnt/share"),
        Volume("/home/u/remote", "/home/u/remote"),
        Volume("/tank", "/tank"),
    };
    EXPECT_EQ(volumes, expected);
}

TEST(LocalVolumeServiceTest, AnUnreadableMountTableStillGivesTheRoot)
{
    // Neither path exists in the new folder, so reading the mounts and reading the labels both
    // fail; what stays is the root without a name in parentheses.
    QTemporaryDir dir;
    LocalVolumeService service(dir.filePath(QStringLiteral("no-mountinfo")), dir.filePath(QStringLiteral("no-labels")));
    EXPECT_EQ(service.GetVolumes(), QList<VolumeEntry> { Volume("/", "/") });
}

TEST(LocalVolumeServiceTest, ThisMachineListsTheRootFirst)
{
    // The label is checked only for its leading slash, since this machine's root may or may not
    // have a name after it.
    const QList<VolumeEntry> volumes = LocalVolumeService().GetVolumes();
    ASSERT_FALSE(volumes.isEmpty());
    EXPECT_EQ(volumes.first().Root, VfsPath::FromLocal(QStringLiteral("/")));
    EXPECT_TRUE(volumes.first().Label.startsWith(QLatin1Char('/')));
    // The root must not come a second time after the first entry.
    for (const VolumeEntry& v : volumes.mid(1))
        EXPECT_NE(v.Root, VfsPath::FromLocal(QStringLiteral("/")));
}

TEST(LocalVolumeServiceTest, LabelsComeFromLinksToBlockDevices)
{
    QString device;
    struct stat st = {};
    for (const QString& name : QDir(QStringLiteral("/dev")).entryList(QDir::System)) {
        const QString path = QStringLiteral("/dev/") + name;
        // stat fills st with the details of the device found; the loop has to stop there, because
        // the device number in st is the key expected at the end.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
            device = path;
            break;
        }
    }
    if (device.isEmpty())
        GTEST_SKIP() << "this machine has no block device to point a label at";

    QTemporaryDir dir;
    // An ASSERT in a lambda leaves only the lambda, so a link that cannot be made is reported
    // while the test goes on.
    const auto link = [&](const QString& target, const char* name) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(dir.filePath(QString::fromLatin1(name))).constData()),
            0);
    };
    link(device, "Backup\\x20Disk");
    // Only the link to a block device may count: the one to a folder and the one to nothing must
    // be passed over, which leaves one label.
    link(dir.path(), "NotADevice");
    link(dir.filePath(QStringLiteral("missing")), "Dangling");

    const QHash<quint64, QString> labels = LocalVolumeService::ReadLabels(dir.path());
    EXPECT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.value(static_cast<quint64>(st.st_rdev)), QStringLiteral("Backup Disk"));
}

TEST(LocalVolumeServiceTest, LabelNamesAreUnescaped)
{
    // \x and two hex digits stand for one byte: 20 is a space and 2f a slash. The bytes c3 a9 are
    // read as UTF-8, and an escape with a single digit stays as it was written.
    EXPECT_EQ(LocalVolumeService::DecodeLabelName("My\\x20Disk"), QStringLiteral("My Disk"));
    EXPECT_EQ(LocalVolumeService::DecodeLabelName("a\\x2fb"), QStringLiteral("a/b"));
    EXPECT_EQ(LocalVolumeService::DecodeLabelName("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(LocalVolumeService::DecodeLabelName("trailing\\x2"), QStringLiteral("trailing\\x2"));
}

} // namespace

/*
 * Moves real files, folders and links to the trash and reads back both the moved item and its
 * .trashinfo record. The fixture redirects HOME and the XDG folders, so the user's own trash is
 * not touched and the home trash lies on the same file system as the work folder. The tests cover
 * the record's format, name clashes, failures that must leave the item in place, and items on
 * another mount. For the last, the test program starts itself again in a mount namespace of its
 * own.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/SystemTrashService.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;

namespace {

void WriteFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// A file that cannot be opened reads as empty, so a check for content also fails when the file is
// missing.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

struct TrashInfo
{
    QString Path;
    QDateTime DeletionDate;
};

// Reads a .trashinfo record the way a trash viewer does.
std::optional<TrashInfo> ReadInfo(const QString& file)
{
    const QList<QByteArray> lines = ReadFile(file).split('\n');
    if (lines.isEmpty() || lines[0] != "[Trash Info]")
        return std::nullopt;
    TrashInfo info;
    for (const QByteArray& line : lines) {
        // Percent escapes are undone on bytes before the name is decoded: "%C3%A9" first becomes
        // the two bytes C3 A9 and then one character.
        if (line.startsWith("Path="))
            info.Path = QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(5)));
        else if (line.startsWith("DeletionDate="))
            info.DeletionDate
                = QDateTime::fromString(QString::fromLatin1(line.mid(13)), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    // A record without a path or with an unreadable date counts as no record at all.
    if (info.Path.isEmpty() || !info.DeletionDate.isValid())
        return std::nullopt;
    return info;
}

// Points HOME and the XDG folders at a temporary folder for the test's lifetime.
class TrashFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        // Real paths: the trash records the resolved folder of each item.
        m_root = QFileInfo(m_temp.path()).canonicalFilePath();
        // Built here and not as a member initialiser because the values need the resolved root,
        // which is known only now. The optional holds it until the test ends, when the old
        // environment comes back before the temporary folder is removed.
        m_environment.emplace(std::initializer_list<std::pair<const char*, std::optional<QString>>> {
            { "HOME", m_root + QStringLiteral("/home") },
            { "XDG_DATA_HOME", m_root + QStringLiteral("/home/.local/share") },
            { "XDG_CONFIG_HOME", m_root + QStringLiteral("/home/.config") } });
        QDir().mkpath(m_root + QStringLiteral("/work"));
        QDir().mkpath(m_root + QStringLiteral("/home"));
    }

    QString Work(const QString& name) const { return m_root + QStringLiteral("/work/") + name; }
    QString Trash() const { return m_root + QStringLiteral("/home/.local/share/Trash"); }

    QTemporaryDir m_temp;
    QString m_root;
    std::optional<ScopedEnvironment> m_environment;
};

TEST_F(TrashFixture, AFileGoesToTheHomeTrashWithARecordThatRestoresIt)
{
    const QString name = QStringLiteral("r\u00E9sum\u00E9 50% #1.txt");
    WriteFile(Work(name), "content");
    EXPECT_EQ(SystemTrashService::HomeTrashDirectory(), Trash());

    // The record keeps whole seconds only. A deletion at 12:00:05.7 is stored as 12:00:05, which
    // would lie before a start time taken at 12:00:05.6, hence the second of slack.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    SystemTrashService().SendToTrash(VfsPath::FromLocal(Work(name)), {});

    EXPECT_FALSE(QFile::exists(Work(name)));
    EXPECT_EQ(ReadFile(Trash() + QStringLiteral("/files/") + name), "content");
    const QString infoFile = Trash() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
    const QByteArray raw = ReadFile(infoFile);
    // Spaces, '%' and '#' and non-ASCII bytes are escaped; '/' is not.
    EXPECT_TRUE(raw.contains(
        "Path=" + QFile::encodeName(m_root).toPercentEncoding("/") + "/work/r%C3%A9sum%C3%A9%2050%25%20%231.txt\n"))
        << raw.toStdString();
    const auto info = ReadInfo(infoFile);
    ASSERT_TRUE(info);
    // The home trash records the full path; on another volume the record is relative to its top.
    EXPECT_EQ(info->Path, Work(name));
    EXPECT_GE(info->DeletionDate, before);
    EXPECT_LE(info->DeletionDate, QDateTime::currentDateTime().addSecs(1));
    QFileInfo trashFolder(Trash());
    EXPECT_EQ(trashFolder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);

    // Restoring is a rename back to the recorded path.
    ASSERT_TRUE(QFile::rename(Trash() + QStringLiteral("/files/") + name, info->Path));
    EXPECT_EQ(ReadFile(Work(name)), "content");
}

TEST_F(TrashFixture, SameNamesGetDistinctEntriesAndFoldersAndLinksMoveWhole)
{
    QDir().mkpath(Work(QStringLiteral("a")));
    QDir().mkpath(Work(QStringLiteral("b")));
    WriteFile(Work(QStringLiteral("a/same.txt")), "first");
    WriteFile(Work(QStringLiteral("b/same.txt")), "second");
    QDir().mkpath(Work(QStringLiteral("tree/sub")));
    WriteFile(Work(QStringLiteral("tree/sub/x")), "x");
    QDir().mkpath(Work(QStringLiteral("target")));
    WriteFile(Work(QStringLiteral("target/keep")), "keep");
    ASSERT_TRUE(QFile::link(Work(QStringLiteral("target")), Work(QStringLiteral("link"))));

    SystemTrashService trash;
    trash.SendToTrash(VfsPath::FromLocal(Work(QStringLiteral("a/same.txt"))), {});
    trash.SendToTrash(VfsPath::FromLocal(Work(QStringLiteral("b/same.txt"))), {});
    trash.SendToTrash(VfsPath::FromLocal(Work(QStringLiteral("tree"))), {});
    // The asynchronous form is checked with the link: waitForFinished makes sure the move is done
    // before the checks.
    trash.SendToTrashAsync(VfsPath::FromLocal(Work(QStringLiteral("link"))), {}).waitForFinished();

    EXPECT_EQ(ReadFile(Trash() + QStringLiteral("/files/same.txt")), "first");
    // The number goes before the extension, and the first entry keeps its name. The record has to
    // use the same entry name plus ".trashinfo", since the name is all that ties the two together.
    EXPECT_EQ(ReadFile(Trash() + QStringLiteral("/files/same (2).txt")), "second");
    EXPECT_EQ(
        ReadInfo(Trash() + QStringLiteral("/info/same (2).txt.trashinfo"))->Path, Work(QStringLiteral("b/same.txt")));
    EXPECT_EQ(ReadFile(Trash() + QStringLiteral("/files/tree/sub/x")), "x");
    // The link itself has to move. Following it would have put the target folder into the trash,
    // and the file checked next would be gone from the work folder.
    EXPECT_TRUE(QFileInfo(Trash() + QStringLiteral("/files/link")).isSymLink());
    EXPECT_EQ(ReadFile(Work(QStringLiteral("target/keep"))), "keep");
}

TEST_F(TrashFixture, FailuresLeaveTheItemWhereItWas)
{
    SystemTrashService trash;
    WriteFile(Work(QStringLiteral("f")), "data");
    const VfsPath file = VfsPath::FromLocal(Work(QStringLiteral("f")));

    EXPECT_THROW(trash.SendToTrash(VfsPath::FromLocal(Work(QStringLiteral("missing"))), {}), FileNotFoundError);
    EXPECT_THROW(trash.SendToTrash(VfsPath(QStringLiteral("sftp"), QStringLiteral("/f")), {}), NotSupportedError);
    CancellationSource cancelled;
    // Cancelled before either call starts, so both forms have to notice it before they move
    // anything.
    cancelled.request_stop();
    EXPECT_THROW(trash.SendToTrash(file, cancelled.get_token()), OperationCanceledError);
    // The exception is thrown inside the asynchronous work; waitForFinished passes it on to the
    // caller.
    EXPECT_THROW(trash.SendToTrashAsync(file, cancelled.get_token()).waitForFinished(), OperationCanceledError);

    // Something that is not a folder where the trash should be: a clear error, no deletion.
    QDir().mkpath(m_root + QStringLiteral("/home/.local/share"));
    // A plain file now has the name of the trash folder, so no "files" or "info" folder can be
    // made below it.
    WriteFile(Trash(), "not a folder");
    try {
        trash.SendToTrash(file, {});
        FAIL() << "no error";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("was not deleted"))) << e.what();
    }
    EXPECT_EQ(ReadFile(Work(QStringLiteral("f"))), "data");

    // The trash itself is never put into the trash.
    QFile::remove(Trash());
    // With the obstacle gone the same item moves normally, which also gives the next check an
    // entry that is already in the trash.
    trash.SendToTrash(file, {});
    EXPECT_THROW(
        trash.SendToTrash(VfsPath::FromLocal(Trash() + QStringLiteral("/files/f")), {}), InvalidOperationError);
    // The home folder contains the trash, so this move would put the trash inside itself.
    EXPECT_THROW(trash.SendToTrash(VfsPath::FromLocal(m_root + QStringLiteral("/home")), {}), InvalidOperationError);
    EXPECT_TRUE(QFile::exists(Trash() + QStringLiteral("/files/f")));
}

// Items on another mount use that volume's trash. The scenario needs a mount of its own, so
// the test runs itself again in a private mount namespace with a small tmpfs.
constexpr const char* MountChildVariable = "NORVANE_TRASH_MOUNT_CHILD";

TEST_F(TrashFixture, ItemsOnAnotherMountUseThatVolumesTrashOrFailWithoutDeletion)
{
    // Only whether the variable is set matters: it marks the inner run. That run has its own
    // fixture and temporary folder and does not use the value as a path.
    const QByteArray childRoot = qgetenv(MountChildVariable);
    if (childRoot.isEmpty()) {
        QStringList arguments;
        // Mounting needs root rights. For other users, unshare also creates a user namespace in
        // which they appear as root.
        if (::geteuid() != 0)
            arguments << QStringLiteral("--map-root-user");
        // Private propagation keeps the inner run's mount out of the outer namespace. The filter
        // has to repeat this test's exact name, so renaming the test means changing the string
        // too.
        arguments << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private")
                  << QCoreApplication::applicationFilePath()
                  << QStringLiteral(
                         "--gtest_filter=TrashFixture.ItemsOnAnotherMountUseThatVolumesTrashOrFailWithoutDeletion");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(MountChildVariable), m_root);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"), arguments);
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        // The inner run prints this marker and returns without a failure when mounting is refused,
        // so the output has to be searched before the exit code is judged.
        if (output.contains("NORVANE_NO_MOUNT"))
            GTEST_SKIP() << "this machine allows no private mount namespace: " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // A filter that matches no test also ends with exit code 0; the count of 1 shows that the
        // scenario really ran.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    const QString volume = m_root + QStringLiteral("/volume");
    ASSERT_TRUE(QDir().mkpath(volume));
    // The tmpfs is a file system of its own, so a rename from it to the home trash fails with
    // EXDEV. That is why items here need a trash on the same volume.
    if (::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
        std::puts("NORVANE_NO_MOUNT");
        return;
    }
    // Read inside the namespace: when the user was mapped to root this is 0, and the folder is
    // ".Trash-0".
    const QString uid = QString::number(::getuid());
    SystemTrashService trash;

    // 1. No trash yet on the volume: ".Trash-<uid>" is made, the record is relative to the top.
    QDir().mkpath(volume + QStringLiteral("/docs"));
    WriteFile(volume + QStringLiteral("/docs/a.txt"), "a");
    trash.SendToTrash(VfsPath::FromLocal(volume + QStringLiteral("/docs/a.txt")), {});
    const QString own = volume + QStringLiteral("/.Trash-") + uid;
    EXPECT_EQ(ReadFile(own + QStringLiteral("/files/a.txt")), "a");
    // The path is relative to the volume's top, so the record still holds when the volume is
    // mounted somewhere else.
    EXPECT_EQ(ReadInfo(own + QStringLiteral("/info/a.txt.trashinfo"))->Path, QStringLiteral("docs/a.txt"));
    EXPECT_FALSE(QFile::exists(Trash() + QStringLiteral("/files/a.txt")));
    EXPECT_EQ(QFileInfo(own).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);

    // 2. A sticky ".Trash" of the administrator is preferred, with our own folder inside.
    const QString shared = volume + QStringLiteral("/.Trash");
    ASSERT_TRUE(QDir().mkpath(shared));
    // 01777 lets everyone create entries, while the sticky bit stops users from removing or
    // renaming those of others.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    WriteFile(volume + QStringLiteral("/b.txt"), "b");
    trash.SendToTrash(VfsPath::FromLocal(volume + QStringLiteral("/b.txt")), {});
    EXPECT_EQ(ReadFile(shared + QLatin1Char('/') + uid + QStringLiteral("/files/b.txt")), "b");
    // Still relative to the top of the volume and not to the ".Trash" folder.
    EXPECT_EQ(ReadInfo(shared + QLatin1Char('/') + uid + QStringLiteral("/info/b.txt.trashinfo"))->Path,
        QStringLiteral("b.txt"));

    // 3. A ".Trash" without the sticky bit is not trusted; with ".Trash-<uid>" unusable too,
    //    the item stays where it is and the error says why.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    // The folder from step 1 would otherwise serve as the fallback. Replacing it with a plain file
    // closes that way too, so both candidates on the volume fail.
    ASSERT_TRUE(QDir(own).removeRecursively());
    WriteFile(own, "in the way");
    WriteFile(volume + QStringLiteral("/c.txt"), "c");
    try {
        trash.SendToTrash(VfsPath::FromLocal(volume + QStringLiteral("/c.txt")), {});
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("no usable trash folder"))) << e.what();
        // The message has to name the volume, since the home trash is not the one at fault.
        EXPECT_TRUE(e.Message().contains(volume)) << e.what();
    }
    EXPECT_EQ(ReadFile(volume + QStringLiteral("/c.txt")), "c");
    // The folder for this user from step 2 still exists inside ".Trash", so this shows that it was
    // not used once the sticky bit was gone.
    EXPECT_FALSE(QFile::exists(shared + QLatin1Char('/') + uid + QStringLiteral("/files/c.txt")));

    // 4. A mount point itself cannot be renamed into any trash.
    EXPECT_THROW(trash.SendToTrash(VfsPath::FromLocal(volume), {}), IoError);
    // umount fails with EBUSY while a file on the volume is open, so this also shows that the
    // service keeps no handle there. It has to happen before the fixture deletes the temporary
    // folder, which cannot remove a mount point.
    EXPECT_EQ(::umount(QFile::encodeName(volume).constData()), 0);
}

} // namespace

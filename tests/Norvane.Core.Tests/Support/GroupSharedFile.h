#pragma once

// A file a group shares as the group's members use it (0664, an ACL entry for another user, a
// user attribute), and a run of this test executable as one of those members: tests run as
// root, whom no permission stops and who may give files away.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Norvane::Testing {

// "nobody", whose own group is "nogroup", as a member of "users".
inline constexpr uid_t GroupMember = 65534;
inline constexpr gid_t GroupMembersOwnGroup = 65534;
inline constexpr gid_t SharingGroup = 100;
// Where the parent tells the run as the group member which folder holds the shared file.
inline constexpr const char* SharedFolderVariable = "NORVANE_TEST_SHARED_FOLDER";

// The kernel's form of an access ACL (what setfacl stores): a version, then tag, permissions
// and id of each entry in the order of the tags: user::rw-, user:daemon:rw-, group::rw-,
// mask::rw-, other::r--, as a file of mode 0664 with one named user has.
inline QByteArray DaemonMayWriteAcl()
{
    QByteArray acl;
    const auto put = [&](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.append(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    const quint32 noId = 0xffffffffu;
    const quint32 daemon = 1;
    const quint32 entries[][3]
        = { { 0x01, 6, noId }, { 0x02, 6, daemon }, { 0x04, 6, noId }, { 0x10, 6, noId }, { 0x20, 4, noId } };
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return acl;
}

inline QByteArray FileAttribute(const QString& path, const char* name)
{
    char value[256];
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray("<none>") : QByteArray(value, size);
}

// Whether files in `folder` can carry user attributes (tmpfs of older kernels cannot).
inline bool KeepsUserAttributes(const QString& folder)
{
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.attribute-probe"));
    QFile(QString::fromLocal8Bit(probe)).open(QIODevice::WriteOnly);
    const bool kept = ::setxattr(probe.constData(), "user.tag", "kept", 4, 0) == 0;
    ::unlink(probe.constData());
    return kept;
}

// Makes `path` the group's file: `owner`, `group`, mode 0664, the ACL above, user.tag=kept.
inline void ShareWithGroup(const QString& path, uid_t owner, gid_t group)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray acl = DaemonMayWriteAcl();
    ASSERT_EQ(::chown(file.constData(), owner, group), 0);
    ASSERT_EQ(::chmod(file.constData(), 0664), 0);
    ASSERT_EQ(::setxattr(file.constData(), "system.posix_acl_access", acl.constData(), acl.size(), 0), 0);
    ASSERT_EQ(::setxattr(file.constData(), "user.tag", "kept", 4, 0), 0);
}

// The file is still the group's: owner, group, mode, ACL and attribute as ShareWithGroup left them.
inline void ExpectSharedWithGroup(const QString& path, uid_t owner, gid_t group)
{
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(FileAttribute(path, "system.posix_acl_access"), DaemonMayWriteAcl());
    EXPECT_EQ(FileAttribute(path, "user.tag"), QByteArray("kept"));
}

// Runs the one (disabled) test `name` of this executable as the group member and expects it
// to pass.
inline void RunAsGroupMember(const QString& name, const QProcessEnvironment& environment)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    ASSERT_FALSE(setpriv.isEmpty()) << "setpriv is needed to run a test as an unprivileged user";
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv,
        { QStringLiteral("--reuid=%1").arg(GroupMember), QStringLiteral("--regid=%1").arg(GroupMembersOwnGroup),
            QStringLiteral("--groups=%1").arg(SharingGroup), QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + name });
    ASSERT_TRUE(child.waitForFinished(180000)) << "the unprivileged run did not finish";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[       OK ] " + name.toUtf8())) << output.constData();
}

// A folder anyone may add to, holding one file of root's that the group shares and a second
// hard link to it, "twin.txt": what a window's test saves over as the group member.
class GroupSharedFolder
{
public:
    // Empty when the folder is ready; otherwise why the test cannot run here.
    QString Make(const QString& name, const QByteArray& content)
    {
        if (::geteuid() != 0)
            return QStringLiteral("only root can make another user's file for the group");
        if (!m_dir.isValid() || !KeepsUserAttributes(m_dir.path()))
            return QStringLiteral("the temporary folder's file system keeps no user attributes");
        m_name = name;
        EXPECT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0777), 0);
        QFile out(File());
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        ShareWithGroup(File(), 0, SharingGroup);
        EXPECT_EQ(::link(QFile::encodeName(File()).constData(), QFile::encodeName(Twin()).constData()), 0);
        return {};
    }
    QString File() const { return m_dir.filePath(m_name); }
    QString Twin() const { return m_dir.filePath(QStringLiteral("twin.txt")); }

    // Runs the disabled test `name`, which finds the folder in SharedFolderVariable.
    void RunAsMember(const QString& name) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SharedFolderVariable), m_dir.path());
        RunAsGroupMember(name, environment);
    }

    // Both names hold `content`, the file is still the group's, and nothing else is left.
    void ExpectHolding(const QByteArray& content) const
    {
        for (const QString& path : { File(), Twin() }) {
            QFile in(path);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
            EXPECT_EQ(in.readAll(), content) << path.toStdString();
        }
        ExpectSharedWithGroup(File(), 0, SharingGroup);
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(File()).constData(), &info), 0);
        EXPECT_EQ(info.st_nlink, 2u);
        QStringList names { m_name, QStringLiteral("twin.txt") };
        names.sort();
        EXPECT_EQ(QDir(m_dir.path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
            names);
    }

private:
    QTemporaryDir m_dir;
    QString m_name;
};

} // namespace Norvane::Testing

// What an ordinary user's save over an existing file leaves: the file's owner, group, mode,
// ACL, extended attributes and hard links, or, when the save fails, the file as it was.
// Root is denied nothing and may give files away, so the saves run in a copy of this
// binary as "nobody" (a member of the group "users"), over files root made.
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"

#include "FileSystem/LocalTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Norvane;
using Norvane::Testing::ReadBytes;
using Norvane::Testing::WriteBytes;

namespace {
namespace replaceasuser {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
constexpr gid_t Users = 100;
constexpr uid_t Daemon = 1;
constexpr const char* RootVariable = "NORVANE_TEST_REPLACE_ROOT";
const QByteArray OldText("old text\n");
// More than the file size limit of the failing cases.
const QByteArray NewText = QByteArray("new text\n").repeated(1000);

struct Case
{
    const char* Name;
    uid_t Owner;
    gid_t Group;
    bool SecondLink;
    bool FolderWritable;
    // The largest file the saving process may write (0: no limit); below NewText, the save fails.
    rlim_t SizeLimit;
    // What the failure says; empty: the save succeeds.
    const char* Failure;
};

const Case Cases[] = {
    { "shared", 0, Users, true, true, 0, "" },
    { "own", Nobody, Users, false, true, 0, "" },
    { "closedFolder", 0, Users, false, false, 0, "" },
    { "foreignGroup", Nobody, 0, false, true, 0, "" },
    { "sharedFails", 0, Users, true, true, 4096, "the old content was put back" },
    { "closedFolderFails", 0, Users, false, false, 4096, "the old content was put back" },
    { "ownFails", Nobody, Users, false, true, 4096, "Could not write" },
};

// The kernel's form of an access ACL (what setfacl stores): a version, then tag, permissions
// and id of each entry in the order of the tags. Here user::rw-, user:daemon:rw-, group::rw-,
// mask::rw-, other::r--, as a file of mode 0664 with one named user has.
QByteArray AccessAcl()
{
    QByteArray acl;
    const auto put = [&](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.append(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    const quint32 noId = 0xffffffffu;
    const quint32 entries[][3]
        = { { 0x01, 6, noId }, { 0x02, 6, Daemon }, { 0x04, 6, noId }, { 0x10, 6, noId }, { 0x20, 4, noId } };
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return acl;
}

QByteArray Attribute(const QString& path, const char* name)
{
    char value[256];
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray("<none>") : QByteArray(value, size);
}

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The save the editor and the comparison window make over a local file.
void Save(const QString& file)
{
    LocalFileSystemProvider provider;
    std::unique_ptr<WriteStream> stream = provider.OpenWrite(VfsPath::FromLocal(file), true, {});
    stream->Write(NewText.left(NewText.size() / 2));
    stream->Write(NewText.mid(NewText.size() / 2));
    stream->Close();
}

// The saves themselves, as the unprivileged user.
TEST(LocalReplaceAsUserChild, DISABLED_Run)
{
    const QString root = qEnvironmentVariable(RootVariable);
    ASSERT_FALSE(root.isEmpty());
    ASSERT_EQ(::geteuid(), Nobody);
    // A write past the limit then fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const QString file = root + QLatin1Char('/') + QString::fromLatin1(c.Name) + QStringLiteral("/f.txt");
        rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        if (c.SizeLimit) {
            rlimit small = saved;
            small.rlim_cur = c.SizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        QString failure;
        try {
            Save(file);
        } catch (const NorvaneError& error) {
            failure = error.Message();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        if (*c.Failure == '\0') {
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        } else {
            EXPECT_TRUE(failure.contains(QString::fromLatin1(c.Failure))) << failure.toStdString();
        }
    }
}

TEST(LocalReplaceAsUser, AUsersSaveKeepsGroupAclAttributesAndLinksOrLeavesTheFileAsItWas)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make the other users' files these saves go over";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    ASSERT_FALSE(setpriv.isEmpty()) << "setpriv is needed to save as an unprivileged user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    {
        const QString probe = root + QStringLiteral("/probe");
        WriteBytes(probe, "p");
        if (::setxattr(QFile::encodeName(probe).constData(), "user.tag", "kept", 4, 0) != 0)
            GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
        QFile::remove(probe);
    }
    const QByteArray acl = AccessAcl();
    for (const Case& c : Cases) {
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(c.Name);
        const QByteArray file = QFile::encodeName(folder + QStringLiteral("/f.txt"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.FolderWritable ? 0777 : 0755), 0);
        WriteBytes(folder + QStringLiteral("/f.txt"), OldText);
        ASSERT_EQ(::chown(file.constData(), c.Owner, c.Group), 0);
        ASSERT_EQ(::chmod(file.constData(), 0664), 0);
        ASSERT_EQ(::setxattr(file.constData(), "system.posix_acl_access", acl.constData(), acl.size(), 0), 0);
        ASSERT_EQ(::setxattr(file.constData(), "user.tag", "kept", 4, 0), 0);
        if (c.SecondLink) {
            ASSERT_EQ(::link(file.constData(), QFile::encodeName(folder + QStringLiteral("/twin.txt")).constData()), 0);
        }
    }
    // The user's own runtime folder, where a copy of old content goes when the folder takes none.
    const QString runtime = root + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), Nobody, NoGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(RootVariable), root);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), runtime);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv,
        { QStringLiteral("--reuid=%1").arg(Nobody), QStringLiteral("--regid=%1").arg(NoGroup),
            QStringLiteral("--groups=%1").arg(Users), QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=LocalReplaceAsUserChild.DISABLED_Run") });
    ASSERT_TRUE(child.waitForFinished(120000)) << "the unprivileged run did not finish";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[       OK ] LocalReplaceAsUserChild.DISABLED_Run")) << output.constData();

    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(c.Name);
        const QString file = folder + QStringLiteral("/f.txt");
        const QByteArray expected = *c.Failure == '\0' ? NewText : OldText;
        EXPECT_EQ(ReadBytes(file), expected);
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, c.Owner);
        EXPECT_EQ(info.st_gid, c.Group);
        EXPECT_EQ(info.st_mode & 07777, 0664u);
        EXPECT_EQ(Attribute(file, "system.posix_acl_access"), acl);
        EXPECT_EQ(Attribute(file, "user.tag"), QByteArray("kept"));
        QStringList names { QStringLiteral("f.txt") };
        if (c.SecondLink) {
            names.append(QStringLiteral("twin.txt"));
            struct stat twin = {};
            ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/twin.txt")).constData(), &twin), 0);
            EXPECT_EQ(twin.st_ino, info.st_ino);
            EXPECT_EQ(info.st_nlink, 2u);
        }
        EXPECT_EQ(Names(folder), names);
    }
    // No copy of old content is left behind.
    QDirIterator left(runtime, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (left.hasNext())
        ADD_FAILURE() << "left behind: " << left.next().toStdString();
}

} // namespace replaceasuser
} // namespace

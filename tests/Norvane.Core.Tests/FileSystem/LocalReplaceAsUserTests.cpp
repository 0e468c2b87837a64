// What an ordinary user's save over an existing file leaves: the file's owner, group, mode,
// ACL, extended attributes and hard links, or, when the save fails, the file as it was.
// Root is denied nothing and may give files away, so the saves run in a copy of this
// binary as "nobody" (a member of the group "users"), over files root made.
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"

#include "FileSystem/LocalTestFiles.h"
#include "Support/GroupSharedFile.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {
namespace replaceasuser {

constexpr uid_t Nobody = GroupMember;
constexpr gid_t Users = SharingGroup;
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
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    if (!KeepsUserAttributes(root))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    for (const Case& c : Cases) {
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(c.Name);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.FolderWritable ? 0777 : 0755), 0);
        WriteBytes(folder + QStringLiteral("/f.txt"), OldText);
        ShareWithGroup(folder + QStringLiteral("/f.txt"), c.Owner, c.Group);
        if (c.SecondLink) {
            ASSERT_EQ(::link(QFile::encodeName(folder + QStringLiteral("/f.txt")).constData(),
                          QFile::encodeName(folder + QStringLiteral("/twin.txt")).constData()),
                0);
        }
    }
    // The user's own runtime folder, where a copy of old content goes when the folder takes none.
    const QString runtime = root + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), Nobody, GroupMembersOwnGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(RootVariable), root);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), runtime);
    RunAsGroupMember(QStringLiteral("LocalReplaceAsUserChild.DISABLED_Run"), environment);

    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(c.Name);
        const QString file = folder + QStringLiteral("/f.txt");
        EXPECT_EQ(ReadBytes(file), *c.Failure == '\0' ? NewText : OldText);
        ExpectSharedWithGroup(file, c.Owner, c.Group);
        QStringList names { QStringLiteral("f.txt") };
        if (c.SecondLink) {
            names.append(QStringLiteral("twin.txt"));
            struct stat info = {};
            struct stat twin = {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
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

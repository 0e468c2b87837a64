#include "Norvane.Core/Elevation/ElevatedCopyMode.h"
#include "Norvane.Core/Elevation/ElevationService.h"
#include "Norvane.Core/Elevation/ProtectedFileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Norvane;

namespace {

// An administrator edits a protected file through the one-shot elevated copy: the file is
// copied into the user's own copy (its identity recorded), edited there, and written back.
// In between, whoever can change a folder on the path may try to redirect the write-back.
class ProtectedWriteBack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("conf"));
        QDir(m_dir.path()).mkpath(QStringLiteral("outside"));
        QDir(m_dir.path()).mkpath(QStringLiteral("slot"));
        Write(QStringLiteral("conf/app.conf"), "old\n");
        ::chmod(Native(QStringLiteral("conf/app.conf")).constData(), 0640);
        Write(QStringLiteral("slot/app.conf"), "");
        Write(QStringLiteral("slot/record"), "");
    }
    QString P(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    QByteArray Native(const QString& relative) const { return QFile::encodeName(P(relative)); }
    void Write(const QString& relative, const QByteArray& bytes) const
    {
        QFile file(P(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray Read(const QString& relative) const
    {
        QFile file(P(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Copies the protected file in as the program does; the identity as recorded.
    QString CopyIn()
    {
        EXPECT_EQ(RunElevatedCopy({ QLatin1String(CopyInFlag), P(QStringLiteral("conf/app.conf")),
                      P(QStringLiteral("slot/app.conf")), P(QStringLiteral("slot/record")) }),
            0);
        return QString::fromUtf8(Read(QStringLiteral("slot/record"))).trimmed();
    }
    int WriteBack(const QString& identity)
    {
        return RunElevatedCopy({ QLatin1String(WriteBackFlag), P(QStringLiteral("slot/app.conf")),
            P(QStringLiteral("conf/app.conf")), identity });
    }
    QStringList Outside() const
    {
        return QDir(P(QStringLiteral("outside"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    void SwapConfFor(const std::function<void()>& plant)
    {
        ASSERT_TRUE(QDir().rename(P(QStringLiteral("conf")), P(QStringLiteral("conf-moved"))));
        plant();
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ProtectedWriteBack, TheCopyInRecordsTheFileAndTheWriteBackReplacesItKeepingOwnerAndMode)
{
    const QString identity = CopyIn();
    EXPECT_EQ(Read(QStringLiteral("slot/app.conf")), "old\n");
    struct stat file
    {
    };
    struct stat folder
    {
    };
    ASSERT_EQ(::stat(Native(QStringLiteral("conf/app.conf")).constData(), &file), 0);
    ASSERT_EQ(::stat(Native(QStringLiteral("conf")).constData(), &folder), 0);
    const std::optional<ProtectedFileIdentity> read = IdentityFromText(identity);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read,
        (ProtectedFileIdentity { static_cast<quint64>(file.st_dev), static_cast<quint64>(file.st_ino), file.st_uid,
            static_cast<quint64>(folder.st_dev), static_cast<quint64>(folder.st_ino), folder.st_uid }));
    // The copy stays the user's own file.
    struct stat copy
    {
    };
    ASSERT_EQ(::stat(Native(QStringLiteral("slot/app.conf")).constData(), &copy), 0);
    EXPECT_EQ(copy.st_uid, ::getuid());

    Write(QStringLiteral("slot/app.conf"), "new\n");
    EXPECT_EQ(WriteBack(identity), 0);
    EXPECT_EQ(Read(QStringLiteral("conf/app.conf")), "new\n");
    ASSERT_EQ(::stat(Native(QStringLiteral("conf/app.conf")).constData(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(P(QStringLiteral("conf"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("app.conf") });
    // Malformed identities are no identity.
    EXPECT_EQ(WriteBack(QStringLiteral("1:2/3:4")), 2);
    EXPECT_EQ(WriteBack(QString()), 2);
}

TEST_F(ProtectedWriteBack, APathChangedSinceTheCopyInIsRefusedAndNothingIsWrittenOrCreated)
{
    const struct
    {
        const char* Name;
        std::function<void()> Change;
        // What conf/app.conf holds afterwards, through whatever is there now.
        QByteArray Left;
    } cases[] = {
        { "folder swapped for a link",
            [&] {
                SwapConfFor([&] { ASSERT_TRUE(QFile::link(P(QStringLiteral("outside")), P(QStringLiteral("conf")))); });
            },
            "<missing>" },
        { "folder swapped for a link to a folder holding the name",
            [&] {
                Write(QStringLiteral("outside/app.conf"), "victim\n");
                SwapConfFor([&] { ASSERT_TRUE(QFile::link(P(QStringLiteral("outside")), P(QStringLiteral("conf")))); });
            },
            "victim\n" },
        { "folder swapped for another folder",
            [&] {
                SwapConfFor([&] {
                    QDir(m_dir.path()).mkdir(QStringLiteral("conf"));
                    Write(QStringLiteral("conf/app.conf"), "planted\n");
                });
            },
            "planted\n" },
        { "file replaced by another file",
            [&] {
                // Moved aside, not deleted: a deleted file's inode number may be handed out again.
                ASSERT_TRUE(QDir().rename(P(QStringLiteral("conf/app.conf")), P(QStringLiteral("conf/app.old"))));
                Write(QStringLiteral("conf/app.conf"), "other\n");
            },
            "other\n" },
        { "file removed", [&] { QFile::remove(P(QStringLiteral("conf/app.conf"))); }, "<missing>" },
        { "file swapped for a link",
            [&] {
                QFile::remove(P(QStringLiteral("conf/app.conf")));
                ASSERT_TRUE(QFile::link(P(QStringLiteral("outside/app.conf")), P(QStringLiteral("conf/app.conf"))));
            },
            "<missing>" },
        { "folder on the path open to everyone", [&] { ::chmod(Native(QStringLiteral("conf")).constData(), 0777); },
            "old\n" },
        { "folder on the path open to a group",
            [&] {
                ::chown(Native(QStringLiteral("conf")).constData(), static_cast<uid_t>(-1), 65534);
                ::chmod(Native(QStringLiteral("conf")).constData(), 0775);
            },
            "old\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        const QString identity = CopyIn();
        Write(QStringLiteral("slot/app.conf"), "#!/bin/sh\nevil\n");
        c.Change();
        EXPECT_EQ(WriteBack(identity), 1);
        EXPECT_EQ(Read(QStringLiteral("conf/app.conf")), c.Left);
        EXPECT_NE(Read(QStringLiteral("outside/app.conf")), "#!/bin/sh\nevil\n");
        for (const QString& name : Outside())
            EXPECT_EQ(name, QStringLiteral("app.conf"));
        if (QFileInfo::exists(P(QStringLiteral("conf-moved/app.conf")))) {
            EXPECT_EQ(Read(QStringLiteral("conf-moved/app.conf")), "old\n");
        }
        // The copy, the user's edits, is never touched.
        EXPECT_EQ(Read(QStringLiteral("slot/app.conf")), "#!/bin/sh\nevil\n");
        ASSERT_TRUE(QDir(m_dir.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(m_dir.path()));
    }
}

// A sticky folder that everyone may write to (as /tmp) is safe only for names that root or
// the user owns: nobody else can replace those there.
TEST_F(ProtectedWriteBack, InAStickyFolderOnlyAFileOfRootOrTheUserIsWrittenBack)
{
    ::chmod(Native(QStringLiteral("conf")).constData(), 01777);
    QString identity = CopyIn();
    Write(QStringLiteral("slot/app.conf"), "new\n");
    EXPECT_EQ(WriteBack(identity), 0);
    EXPECT_EQ(Read(QStringLiteral("conf/app.conf")), "new\n");

    if (::getuid() != 0)
        GTEST_SKIP() << "Handing the file to another user needs root.";
    ASSERT_EQ(::chown(Native(QStringLiteral("conf/app.conf")).constData(), 65534, 65534), 0);
    identity = CopyIn();
    Write(QStringLiteral("slot/app.conf"), "newer\n");
    EXPECT_EQ(WriteBack(identity), 1);
    EXPECT_EQ(Read(QStringLiteral("conf/app.conf")), "new\n");
}

TEST_F(ProtectedWriteBack, ElevatedCopiesFollowNoLinkOnTheirPaths)
{
    ASSERT_TRUE(QFile::link(P(QStringLiteral("conf")), P(QStringLiteral("via"))));
    const QString record = P(QStringLiteral("slot/record"));
    // The source side of a copy-in and of a plain copy, and the target side of a plain copy.
    EXPECT_EQ(RunElevatedCopy({ QLatin1String(CopyInFlag), P(QStringLiteral("via/app.conf")),
                  P(QStringLiteral("slot/app.conf")), record }),
        1);
    EXPECT_EQ(Read(QStringLiteral("slot/app.conf")), "");
    EXPECT_EQ(Read(QStringLiteral("slot/record")), "");
    EXPECT_EQ(RunElevatedCopy({ P(QStringLiteral("via/app.conf")), P(QStringLiteral("outside/copied")) }), 1);
    EXPECT_EQ(RunElevatedCopy({ P(QStringLiteral("slot/record")), P(QStringLiteral("via/new")) }), 1);
    EXPECT_EQ(Outside(), QStringList {});
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("conf/new"))));
    // The copy-in never makes a copy the user did not make first.
    QFile::remove(P(QStringLiteral("slot/app.conf")));
    EXPECT_EQ(RunElevatedCopy({ QLatin1String(CopyInFlag), P(QStringLiteral("conf/app.conf")),
                  P(QStringLiteral("slot/app.conf")), record }),
        1);
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("slot/app.conf"))));
    EXPECT_EQ(RunElevatedCopy({ QLatin1String(CopyInFlag), P(QStringLiteral("conf/app.conf")) }), 2);
}

// The program hands root paths whose folder links it has resolved itself, so a folder reached
// through a link still works; the item itself is never resolved (a link there stays refused).
TEST_F(ProtectedWriteBack, TheProgramResolvesFolderLinksButNotTheItem)
{
    ASSERT_TRUE(QFile::link(P(QStringLiteral("conf")), P(QStringLiteral("via"))));
    ASSERT_TRUE(QFile::link(P(QStringLiteral("conf/app.conf")), P(QStringLiteral("conf/alias"))));
    const QString real = QFileInfo(P(QStringLiteral("conf"))).canonicalFilePath();
    EXPECT_EQ(ElevationService::ResolveFolders(P(QStringLiteral("via/app.conf"))), real + QStringLiteral("/app.conf"));
    EXPECT_EQ(ElevationService::ResolveFolders(P(QStringLiteral("via/alias"))), real + QStringLiteral("/alias"));
    EXPECT_EQ(ElevationService::ResolveFolders(P(QStringLiteral("none/x"))), P(QStringLiteral("none/x")));
    EXPECT_EQ(ElevationService::ResolveFolders(QStringLiteral("/x")), QStringLiteral("/x"));
    EXPECT_EQ(RunElevatedCopy({ ElevationService::ResolveFolders(P(QStringLiteral("via/app.conf"))),
                  P(QStringLiteral("outside/copied")) }),
        0);
    EXPECT_EQ(RunElevatedCopy({ ElevationService::ResolveFolders(P(QStringLiteral("via/alias"))),
                  P(QStringLiteral("outside/aliased")) }),
        1);
}

// A folder whose name is not UTF-8 keeps its bytes when its links are resolved: root is handed
// that very folder, not a look-alike name that no longer exists.
TEST_F(ProtectedWriteBack, ResolvingFolderLinksKeepsANameThatIsNotUtf8)
{
    const QByteArray odd = QFile::encodeName(m_dir.path()) + "/conf\xff";
    ASSERT_EQ(::rename(Native(QStringLiteral("conf")).constData(), odd.constData()), 0);
    ASSERT_EQ(::symlink(odd.constData(), Native(QStringLiteral("via")).constData()), 0);
    const QString resolved = ElevationService::ResolveFolders(P(QStringLiteral("via/app.conf")));
    EXPECT_EQ(resolved,
        QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/conf") + QChar(0xDCFF)
            + QStringLiteral("/app.conf"));
    EXPECT_EQ(RunElevatedCopy({ resolved, P(QStringLiteral("outside/copied")) }), 0);
    EXPECT_EQ(Read(QStringLiteral("outside/copied")), "old\n");
}

namespace {

// The bytes of a POSIX ACL as the kernel keeps it in system.posix_acl_access: owner rw,
// user `uid` r, owning group r, mask r, others nothing (a file of mode 0640).
QByteArray AclGrantingRead(quint32 uid)
{
    QByteArray acl;
    const auto le = [&acl](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        le(tag, 2);
        le(perm, 2);
        le(id, 4);
    };
    le(2, 4); // version
    entry(0x01, 6, 0xFFFFFFFF); // owner
    entry(0x02, 4, uid); // one named user
    entry(0x04, 4, 0xFFFFFFFF); // owning group
    entry(0x10, 4, 0xFFFFFFFF); // mask
    entry(0x20, 0, 0xFFFFFFFF); // others
    return acl;
}

std::optional<QByteArray> Attribute(const QByteArray& path, const char* name)
{
    char value[256];
    const ssize_t got = ::lgetxattr(path.constData(), name, value, sizeof value);
    return got < 0 ? std::nullopt : std::optional<QByteArray>(QByteArray(value, got));
}

} // namespace

// A service reads the file through an ACL entry, and the file carries attributes of its own:
// an administrator's edit, written back or copied over it by the worker, keeps them all.
TEST_F(ProtectedWriteBack, TheReplacedFileKeepsItsAclAndExtendedAttributes)
{
    const QByteArray conf = Native(QStringLiteral("conf/app.conf"));
    if (::lsetxattr(conf.constData(), "user.origin", "kept", 4, 0) != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "The file system of " << m_dir.path().toStdString() << " keeps no extended attributes.";
    const QByteArray acl = AclGrantingRead(65534);
    ASSERT_EQ(::lsetxattr(conf.constData(), "system.posix_acl_access", acl.constData(), acl.size(), 0), 0)
        << std::strerror(errno);
    QList<QByteArray> names { "user.origin", "system.posix_acl_access" };
    // Root alone may set these; where the test runs as root they are carried too.
    if (::lsetxattr(conf.constData(), "trusted.note", "t", 1, 0) == 0)
        names << "trusted.note";
    std::map<QByteArray, QByteArray> expected;
    for (const QByteArray& name : names)
        expected[name] = Attribute(conf, name.constData()).value_or("<none>");
    const auto attributes = [&] {
        std::map<QByteArray, QByteArray> now;
        for (const QByteArray& name : names)
            now[name] = Attribute(conf, name.constData()).value_or("<none>");
        return now;
    };
    struct stat before
    {
    };
    ASSERT_EQ(::stat(conf.constData(), &before), 0);

    const QString identity = CopyIn();
    Write(QStringLiteral("slot/app.conf"), "new\n");
    ASSERT_EQ(WriteBack(identity), 0);
    EXPECT_EQ(Read(QStringLiteral("conf/app.conf")), "new\n");
    struct stat after
    {
    };
    ASSERT_EQ(::stat(conf.constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // a new file took its place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(attributes(), expected);

    Write(QStringLiteral("slot/app.conf"), "newer\n");
    CopyFileReplacing(P(QStringLiteral("slot/app.conf")), P(QStringLiteral("conf/app.conf")), true);
    EXPECT_EQ(Read(QStringLiteral("conf/app.conf")), "newer\n");
    EXPECT_EQ(attributes(), expected);
}

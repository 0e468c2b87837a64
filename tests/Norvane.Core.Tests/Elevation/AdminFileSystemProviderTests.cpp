/*
 * Drives the elevated file provider against a real worker process and compares its answers with
 * what lies on disk. The suite starts one worker session, and each test puts a fresh provider over
 * it and works in its own temporary folder. Paths go in through ToAdminPath, while set-up and
 * checks mostly use Qt or POSIX calls directly, so a provider error cannot hide itself. Two tests
 * hand the provider to CopyOperation, once as the source and once as the target. The link test
 * gives links to other owners, which takes root.
 */
#include "Norvane.Core/Elevation/AdminFileSystemProvider.h"
#include "Norvane.Core/Elevation/ElevatedWorkerSession.h"
#include "Norvane.Core/Elevation/IElevatedSession.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Platform/ElevatedLauncher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;

namespace {

class AdminFileSystemProviderTests : public ::testing::Test
{
protected:
    // Runs once before the first test, so the cost of starting a worker is paid a single time.
    // State left in the session by one test is therefore seen by the next.
    static void SetUpTestSuite()
    {
        s_session = std::make_shared<ElevatedWorkerSession>(
            std::make_shared<Platform::CommandElevatedLauncher>(Platform::ElevationMethod::Direct));
        ASSERT_TRUE(s_session->Start());
    }
    static void TearDownTestSuite() { s_session.reset(); }

    // Gives the admin form of a path in the test folder. An empty argument names the folder
    // itself, which is how the folder is listed below.
    VfsPath A(const QString& relative) const
    {
        return AdminFileSystemProvider::ToAdminPath(VfsPath::FromLocal(m_dir.path() + QLatin1Char('/') + relative));
    }
    // Reads from disk without the provider, so it shows what was really committed. The marker text
    // stands for a file that cannot be opened.
    QByteArray Read(const QString& relative) const
    {
        QFile file(m_dir.path() + QLatin1Char('/') + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Every file under the runtime folder of this test: staging leaves none behind.
    QStringList StagedFiles() const
    {
        QStringList files;
        QDirIterator it(m_runtime.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    static QByteArray ReadAll(ReadStream& stream)
    {
        QByteArray all;
        char buffer[4096];
        // Read may return fewer bytes than asked for, so only the count it gives is appended; zero
        // or less ends the loop.
        for (qint64 got; (got = stream.Read(buffer, sizeof buffer)) > 0;)
            all.append(buffer, got);
        return all;
    }

    static inline std::shared_ptr<ElevatedWorkerSession> s_session;
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;
    // A member initializer, because members are set up in declaration order: m_runtime must
    // already exist to give its path, and the variable is set before the provider is built.
    bool m_pointed = qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    AdminFileSystemProvider m_provider { s_session };
};

} // namespace

TEST_F(AdminFileSystemProviderTests, WritesCommitOnlyOnCloseAndReadsLeaveNothingBehind)
{
    auto stream = m_provider.OpenWrite(A(QStringLiteral("new.txt")), false, {});
    stream->Write("hello", 5);
    // Written bytes are not visible at the target until Close, so a reader never meets a
    // half-written file there.
    EXPECT_EQ(Read(QStringLiteral("new.txt")), "<missing>");
    stream->Close();
    // A second Close must do nothing, neither throw nor commit again.
    stream->Close();
    EXPECT_EQ(Read(QStringLiteral("new.txt")), "hello");
    // With false as the second argument an existing target is refused at opening, before any data
    // is written.
    EXPECT_THROW(m_provider.OpenWrite(A(QStringLiteral("new.txt")), false, {}), IoError);

    auto aborted = m_provider.OpenWrite(A(QStringLiteral("new.txt")), true, {});
    aborted->Write("lost", 4);
    // Abort drops the new bytes and leaves the old content, even though overwriting was allowed.
    aborted->Abort();
    EXPECT_EQ(Read(QStringLiteral("new.txt")), "hello");

    auto reader = m_provider.OpenRead(A(QStringLiteral("new.txt")), {});
    EXPECT_EQ(ReadAll(*reader), "hello");
    reader->Close();
    EXPECT_EQ(StagedFiles(), QStringList());
}

TEST_F(AdminFileSystemProviderTests, AFailedUploadKeepsTheStagedFileAndNamesIt)
{
    // The missing parent folder is not noticed here or by Write; the error comes from Close, when
    // the data is sent to its target.
    auto stream = m_provider.OpenWrite(A(QStringLiteral("no/such/folder/x.txt")), true, {});
    stream->Write("precious", 8);
    try {
        stream->Close();
        FAIL() << "the upload should fail";
    } catch (const IoError& error) {
        // The message is the user's way back to the data, so the path is taken from its text and
        // must lead to the full content.
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("kept in '([^']+)'")).match(error.Message());
        ASSERT_TRUE(match.hasMatch()) << error.what();
        QFile kept(match.captured(1));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "precious");
        // The kept file is now the caller's to remove, so the test clears the folder that holds
        // it.
        QDir(QFileInfo(kept).path()).removeRecursively();
    }
}

TEST_F(AdminFileSystemProviderTests, FoldersListDeleteAndRename)
{
    // Missing parents are made too: "d" does not exist yet.
    m_provider.CreateDirectory(A(QStringLiteral("d/e")), {});
    auto stream = m_provider.OpenWrite(A(QStringLiteral("d/e/f.txt")), false, {});
    stream->Close();
    const QList<FileSystemEntry> listed = m_provider.Enumerate(A(QStringLiteral("d")), {});
    // A listing goes one level deep: "d" gives "d/e" but not the file inside it.
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].Path, A(QStringLiteral("d/e")));
    EXPECT_TRUE(listed[0].IsDirectory);
    m_provider.Rename(A(QStringLiteral("d")), A(QStringLiteral("g")), {});
    EXPECT_FALSE(m_provider.Exists(A(QStringLiteral("d")), {}));
    // The folder goes with its content despite the false. The session's own Delete takes a flag
    // too, but there false refuses a folder that is not empty, so the two must not be confused.
    m_provider.Delete(A(QStringLiteral("g")), false, {});
    EXPECT_FALSE(m_provider.Exists(A(QStringLiteral("g")), {}));
    EXPECT_THROW(m_provider.SetModifiedTime(A(QStringLiteral("x")), {}, {}), NotSupportedError);
    // A provider can be built without a session; the error comes when it is first used.
    AdminFileSystemProvider without(nullptr);
    EXPECT_THROW(without.Enumerate(A(QString()), {}), InvalidOperationError);
}

// Any local user can make such names in a shared folder: one of them must not cost the
// administrator the whole listing, and a job must hear what was left out.
TEST_F(AdminFileSystemProviderTests, NamesNoPathCanCarryAreLeftOutWithAReasonAndTheRestIsListed)
{
    const QStringList odd { QStringLiteral("back\\slash"), QStringLiteral("line\nfeed"), QStringLiteral("carriage\r") };
    for (const QString& name : odd + QStringList { QStringLiteral("plain.txt") }) {
        QFile file(m_dir.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    const VfsPath folder = AdminFileSystemProvider::ToAdminPath(VfsPath::FromLocal(m_dir.path()));
    const DirectoryListing listing = m_provider.EnumerateListing(folder, {});
    ASSERT_EQ(listing.Entries.size(), 1);
    EXPECT_EQ(listing.Entries[0].Name, QStringLiteral("plain.txt"));
    EXPECT_EQ(listing.Entries[0].Path, A(QStringLiteral("plain.txt")));
    QStringList unlisted;
    for (const UnlistedEntry& item : listing.Unlisted) {
        unlisted << item.Name;
        EXPECT_FALSE(item.Reason.isEmpty());
    }
    // Folder order is not defined, so both lists are sorted before they are compared.
    unlisted.sort();
    QStringList expected = odd;
    expected.sort();
    EXPECT_EQ(unlisted, expected);
    // The plain listing also drops the odd names without throwing, but has no place to report
    // them.
    ASSERT_EQ(m_provider.Enumerate(folder, {}).size(), 1);
}

TEST_F(AdminFileSystemProviderTests, ACopyOutOfAnAdminFolderCopiesTheRestAndReportsWhatWasLeftOut)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("src")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("out")));
    for (const QString& name : { QStringLiteral("src/plain.txt"), QStringLiteral("src/line\nfeed") }) {
        QFile file(m_dir.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    CopyOperation job(std::make_shared<AdminFileSystemProvider>(s_session), std::make_shared<LocalFileSystemProvider>(),
        { A(QStringLiteral("src")) }, VfsPath::FromLocal(m_dir.path() + QStringLiteral("/out")), 0, false, true);
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    EXPECT_EQ(Read(QStringLiteral("out/src/plain.txt")), "x");
    // The good file was copied, yet the job ends as faulted, so a partial copy cannot pass for a
    // complete one.
    EXPECT_EQ(job.State(), OperationState::Faulted);
    ASSERT_EQ(job.LeftOut().size(), 1);
    EXPECT_TRUE(job.LeftOut()[0].Name.endsWith(QStringLiteral("line\nfeed"))) << job.LeftOut()[0].Name.toStdString();
}

// The worker follows no link on a path; a folder the administrator enters through a link is
// named once as the folder it is, and everything after that walks the real path.
TEST_F(AdminFileSystemProviderTests, AFolderEnteredThroughALinkIsNamedAsTheFolderItIs)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("real/sub")));
    ASSERT_TRUE(QFile::link(m_dir.path() + QStringLiteral("/real"), m_dir.path() + QStringLiteral("/link")));
    // The link is refused both as the last part of a path and, in the next line, as a part in the
    // middle.
    EXPECT_THROW(m_provider.Enumerate(A(QStringLiteral("link")), {}), IoError);
    EXPECT_THROW(m_provider.Enumerate(A(QStringLiteral("link/sub")), {}), IoError);
    const VfsPath resolved = m_provider.ResolveFolder(A(QStringLiteral("link/sub")), {});
    // The temporary folder may itself be reached through a link, so the expected path starts from
    // its canonical form.
    EXPECT_EQ(resolved,
        AdminFileSystemProvider::ToAdminPath(
            VfsPath::FromLocal(QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/real/sub"))));
    EXPECT_TRUE(m_provider.Enumerate(resolved, {}).isEmpty());
    EXPECT_THROW(m_provider.ResolveFolder(A(QStringLiteral("nope")), {}), IoError);
}

// A link shows as a link, with the kind of what it leads to, in a listing and alone. Before a
// panel follows one that neither root nor the administrator owns, its owner and where it
// leads are told: someone may have pointed "rootfs" at "/" since it was last looked at.
TEST_F(AdminFileSystemProviderTests, LinksShowAsLinksAndAnotherUsersLinkIsToldBeforeItIsFollowed)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("plain")));
    // The system may have no account with this number; the owner is then told as the number
    // itself.
    const passwd* nobody = ::getpwuid(65534);
    const struct
    {
        const char* Name;
        uid_t Owner;
        std::optional<QString> ToldOwner;
    } cases[] = {
        { "users", 65534, nobody ? QString::fromLocal8Bit(nobody->pw_name) : QStringLiteral("65534") },
        { "roots", 0, std::nullopt },
    };
    const VfsPath root = AdminFileSystemProvider::ToAdminPath(VfsPath::FromLocal(QStringLiteral("/")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name);
        const QByteArray link = QFile::encodeName(m_dir.path() + QLatin1Char('/') + name);
        ASSERT_EQ(::symlink("/", link.constData()), 0);
        // lchown changes the link itself. chown would follow it and change the owner of "/".
        ASSERT_EQ(::lchown(link.constData(), c.Owner, c.Owner), 0);

        bool listed = false;
        for (const FileSystemEntry& entry : m_provider.Enumerate(A(QString()), {})) {
            if (entry.Name != name)
                continue;
            listed = true;
            EXPECT_TRUE(entry.IsSymlink);
            // The kind comes from the target: the link leads to "/", so it counts as a folder as
            // well as a link.
            EXPECT_TRUE(entry.IsDirectory);
        }
        EXPECT_TRUE(listed);
        const std::optional<FileSystemEntry> alone = m_provider.GetEntry(A(name), {});
        ASSERT_TRUE(alone);
        EXPECT_TRUE(alone->IsSymlink);
        // Asks the session directly for the raw facts, the target text and the numeric owner,
        // which are given for both links whoever owns them.
        const std::optional<ElevatedEntry> stat = s_session->Stat(A(name).Path());
        ASSERT_TRUE(stat);
        EXPECT_TRUE(stat->IsSymlink);
        EXPECT_EQ(stat->LinkTarget, QStringLiteral("/"));
        EXPECT_EQ(stat->LinkOwner, c.Owner);

        // Only the link of user 65534 is told, with its name, owner and target. The one owned by
        // root gives nothing.
        const std::optional<ForeignLink> told = m_provider.ForeignLinkAt(A(name), {});
        if (c.ToldOwner) {
            EXPECT_EQ(told, (ForeignLink { name, *c.ToldOwner, root }));
        } else {
            EXPECT_FALSE(told);
        }
    }
    EXPECT_FALSE(m_provider.GetEntry(A(QStringLiteral("plain")), {})->IsSymlink);
    EXPECT_FALSE(m_provider.ForeignLinkAt(A(QStringLiteral("plain")), {}));
}

// The upload is staged in a private file; the new file gets the mode of what was copied, as
// a copy by root would give it: no set-user-ID, set-group-ID or sticky bit.
TEST_F(AdminFileSystemProviderTests, ANewFileCopiedInGetsTheSourcesPermissionBits)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("src")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("etc")));
    // The set-user-ID case shows the rule: 04755 loses its leading 4 and arrives as 0755, while
    // the other two modes arrive unchanged.
    const struct
    {
        const char* Name;
        mode_t Source;
        mode_t Copied;
    } cases[] = { { "app.conf", 0644, 0644 }, { "tool", 0755, 0755 }, { "setuid", 04755, 0755 } };
    QList<VfsPath> sources;
    for (const auto& c : cases) {
        const QString path = m_dir.path() + QStringLiteral("/src/") + QLatin1String(c.Name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // Set explicitly after writing, because the mode at creation depends on the umask and a
        // write can clear the set-user-ID bit.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.Source), 0);
        sources.append(VfsPath::FromLocal(path));
    }
    CopyOperation job(std::make_shared<LocalFileSystemProvider>(), std::make_shared<AdminFileSystemProvider>(s_session),
        sources, A(QStringLiteral("etc")), 0, false, false);
    job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    for (const auto& c : cases) {
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(m_dir.path() + QStringLiteral("/etc/") + QLatin1String(c.Name)).constData(),
                      &info),
            0)
            << c.Name;
        // The mask 07777 keeps the three special bits in the comparison; with 0777 a surviving
        // set-user-ID bit would go unnoticed.
        EXPECT_EQ(info.st_mode & 07777, c.Copied) << c.Name;
    }
}

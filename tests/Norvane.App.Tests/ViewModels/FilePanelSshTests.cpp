/*
 * Lists folders through a real SFTP server and checks rows, file comments, refresh, history and
 * denied access. The server shares this machine's disk, so each test writes its tree directly and
 * then reads it back through the protocol by the same absolute path. Setup makes a folder of its
 * own for each test, connects with a key and registers the provider; a panel made afterwards uses
 * that registry. Without a server the tests are skipped, or fail where the environment demands
 * one.
 */
#include "FileSystem/Remote/SshTestServer.h"

#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Support/PanelTestSupport.h"
#include "Support/RecordingConfigService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// The panel over the real SFTP provider: the tree is made on the server's disk (the server
// runs on this machine), then listed through the protocol.
class PanelOverSftp : public ::testing::Test
{
protected:
    // The order matters: the folder's ownership comes from the server's record, and the registry
    // needs the connected provider. FAIL and GTEST_SKIP both return from here, leaving the later
    // members empty.
    void SetUp() override
    {
        m_server = FindSshTestServer();
        if (!m_server) {
            if (qgetenv("NORVANE_REQUIRE_SERVERS") == "1")
                FAIL() << "The sshd test server is not running (tests/servers/start-sshd.sh).";
            GTEST_SKIP() << "No sshd test server; run tests/servers/start-all.sh.";
        }
        // Twelve digits of a random id keep runs that share the server's home folder apart.
        m_folder = m_server->Home + QStringLiteral("/panel-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        Make(QString(), {});
        // Host keys go to a temporary folder, so the user's own known hosts stay untouched.
        m_store = std::make_shared<FileKnownHostsStore>(m_settings.path());
        m_sftp = std::make_shared<RemoteFileSystemProvider>(std::make_shared<SftpSessionFactory>(m_store));
        m_root = ConnectWithKey(*m_sftp, *m_store, *m_server, QStringLiteral("panel"));
        m_registry = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { m_sftp });
    }
    // Runs after a skipped or failed setup too, hence both checks. The empty name check matters
    // most: an empty path would mean the current folder to QDir.
    void TearDown() override
    {
        if (m_sftp)
            m_sftp->Dispose();
        if (!m_folder.isEmpty())
            QDir(m_folder).removeRecursively();
    }

    // A folder (no content) or a file under the test folder, owned by the server's user.
    void Make(const QString& relative, const std::optional<QByteArray>& content, mode_t mode = 0644)
    {
        const QString path = relative.isEmpty() ? m_folder : m_folder + QLatin1Char('/') + relative;
        // No content means a folder, while an empty byte array would make an empty file. The mode
        // argument counts for files alone.
        if (!content) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*content);
        }
        const QByteArray encoded = QFile::encodeName(path);
        // As root, the new entry belongs to root and is handed to the server's user, or modes
        // would not act on that user as owner. Other users cannot give files away, so ownership
        // stays as it is.
        if (::geteuid() == 0) {
            ASSERT_EQ(::lchown(encoded.constData(), m_server->Uid, m_server->Gid), 0);
        }
        // Set last and explicitly: the process umask cannot alter it, and a mode of 0000 does not
        // get in the way of writing the content.
        ASSERT_EQ(::chmod(encoded.constData(), content ? mode : 0755), 0);
    }
    // Takes scheme and authority from the connected root, so the path leads to this server; the
    // path part equals the one on disk.
    VfsPath Remote(const QString& relative = {}) const
    {
        return VfsPath(m_root.Scheme(), relative.isEmpty() ? m_folder : m_folder + QLatin1Char('/') + relative,
            std::nullopt, m_root.Authority());
    }
    std::unique_ptr<FilePanelViewModel> MakePanel()
    {
        return std::make_unique<FilePanelViewModel>(QStringLiteral("Left"),
            PanelServices {
                .Registry = m_registry, .Volumes = std::make_shared<FixedVolumes>(), .Settings = m_config });
    }
    // Shown rows in order, while Row below searches all rows by exact name.
    static QStringList Names(const FilePanelViewModel& panel)
    {
        QStringList names;
        for (const FileItemPtr& row : panel.Items()->Rows())
            names.append(row->Name());
        return names;
    }
    static FileItemPtr Row(const FilePanelViewModel& panel, const QString& name)
    {
        for (const FileItemPtr& row : panel.AllItems())
            if (row->Name() == name)
                return row;
        return nullptr;
    }

    std::optional<SshTestServer> m_server;
    QString m_folder;
    QTemporaryDir m_settings;
    std::shared_ptr<FileKnownHostsStore> m_store;
    std::shared_ptr<RemoteFileSystemProvider> m_sftp;
    // Has no authority until SetUp replaces it with the connected root.
    VfsPath m_root { QStringLiteral("sftp"), QStringLiteral("/") };
    std::shared_ptr<VfsRegistry> m_registry;
    std::shared_ptr<RecordingConfigService> m_config = std::make_shared<RecordingConfigService>();
};

} // namespace

TEST_F(PanelOverSftp, ListsRowsWithCommentsAndKeepsMarksOnRefresh)
{
    Make(QStringLiteral("sub"), std::nullopt);
    Make(QStringLiteral("one.txt"), QByteArray("1"));
    Make(QStringLiteral("One.TXT"), QByteArray("22"));
    // Covers a name in other case, a quoted name, and a name without a file, which must not
    // produce a row.
    Make(QStringLiteral("DESCRIPT.ION"), QByteArray("ONE.TXT first file\r\n\"sub\" a folder\r\nmissing.txt none\r\n"));
    auto panel = MakePanel();
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Remote(), true)));
    EXPECT_FALSE(panel->ErrorText().has_value());
    // Names differing only in case are two rows; the comment file stays out.
    EXPECT_EQ(Names(*panel), (QStringList { "..", "sub", "One.TXT", "one.txt" }));
    // The bytes are 1 + 2 = 3, so the comment file is left out of the totals as well as the rows.
    EXPECT_EQ(panel->StatusSummary(), QStringLiteral("1 folders, 2 files · 3 B"));
    EXPECT_EQ(Row(*panel, QStringLiteral("one.txt"))->Size, 1);
    // The comment file's names match ignoring case, so both rows carry it.
    EXPECT_EQ(Row(*panel, QStringLiteral("one.txt"))->Comment(), QStringLiteral("first file"));
    EXPECT_EQ(Row(*panel, QStringLiteral("One.TXT"))->Comment(), QStringLiteral("first file"));
    EXPECT_EQ(Row(*panel, QStringLiteral("sub"))->Comment(), QStringLiteral("a folder"));

    // A refresh re-marks by the exact name and picks up what changed on the server.
    panel->ToggleMark(Row(*panel, QStringLiteral("one.txt")));
    // Written straight to the disk, so the panel learns of it through the refresh.
    Make(QStringLiteral("two.txt"), QByteArray("two"));
    ASSERT_TRUE(Await(panel->RefreshAsync()));
    EXPECT_EQ(Names(*panel), (QStringList { "..", "sub", "One.TXT", "one.txt", "two.txt" }));
    EXPECT_EQ(panel->MarkedCount(), 1);
    EXPECT_TRUE(Row(*panel, QStringLiteral("one.txt"))->IsMarked);
    EXPECT_FALSE(Row(*panel, QStringLiteral("One.TXT"))->IsMarked);

    // Into the folder and back through the history.
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Remote(QStringLiteral("sub")), true)));
    // An empty folder still has its parent row.
    EXPECT_EQ(Names(*panel), QStringList { ".." });
    ASSERT_TRUE(Await(panel->GoBackAsync()));
    EXPECT_EQ(panel->CurrentPath(), Remote());
}

TEST_F(PanelOverSftp, AnUnreadableCommentFileGivesNoCommentsAndNoError)
{
    Make(QStringLiteral("a.txt"), QByteArray("a"));
    // The server's user cannot read it (root can, so only the SFTP side is denied).
    Make(QStringLiteral("descript.ion"), QByteArray("a.txt secret\r\n"), 0000);
    auto panel = MakePanel();
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Remote(), true)));
    // The comment file is hidden under its lower case name too, even when it cannot be read.
    EXPECT_EQ(Names(*panel), (QStringList { "..", "a.txt" }));
    EXPECT_FALSE(panel->ErrorText().has_value());
    EXPECT_FALSE(Row(*panel, QStringLiteral("a.txt"))->Comment().has_value());

    // A folder the server's user may not list is an error text, not rows.
    Make(QStringLiteral("closed"), std::nullopt);
    // Make gives folders 0755, so the access is taken away in a separate step.
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder + QStringLiteral("/closed")).constData(), 0000), 0);
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Remote(QStringLiteral("closed")), true)));
    // EXPECT lets the test go on after a failure to restore the mode below, so that the cleanup
    // can read the folder.
    EXPECT_TRUE(panel->ErrorText().has_value());
    ::chmod(QFile::encodeName(m_folder + QStringLiteral("/closed")).constData(), 0755);
}

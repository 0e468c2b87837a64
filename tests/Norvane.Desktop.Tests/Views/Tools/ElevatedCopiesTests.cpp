/*
 * Drives the viewer and editor on a file whose normal read is denied, through the offer of
 * elevation, the private copy it makes and the write-back into the original. ElevatedShell builds
 * the program with a registry that serves DenyingLocalProvider for local files and with a launcher
 * that runs a small script in place of the real prompt. Tests steer that script through a mode
 * file it reads on each run, so the answer can change between opening a file and closing its
 * window. A test calls Protect, then StartWithElevation, and then looks at the copy folders on
 * disk and the notices gathered in dialogs.
 */
#include "Views/Tools/ToolShellFixture.h"

#include "Norvane.App/ViewModels/EditorViewModel.h"
#include "Norvane.Core/Elevation/ElevationService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Core/Platform/ElevatedLauncher.h"
#include "Norvane.Desktop/Services/TemporaryCopies.h"
#include "Norvane.Desktop/Views/TextContent.h"
#include "Norvane.Desktop/Views/Tools/EditorWindow.h"
#include "Norvane.Desktop/Views/Tools/ViewerWindow.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// The local disk, except that reading the listed files is denied as the system would deny it.
class DenyingLocalProvider final : public LocalFileSystemProvider
{
public:
    // Only reading is overridden, so listing and everything else work as on the plain disk and the
    // file can still be picked in the panel. The match is by exact string, so an entry in Denied
    // has to be spelled just as ToLocalPath gives it.
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override
    {
        if (Denied.contains(path.ToLocalPath()))
            throw AccessDeniedError(QStringLiteral("Permission denied: '%1'").arg(path.ToLocalPath()));
        return LocalFileSystemProvider::OpenRead(path, token);
    }
    QStringList Denied;
};

enum class Prompt { Accept, Decline, Fail };

class ElevatedShell : public ToolShell
{
protected:
    // The order matters: the script and its mode file are written first, then the services that
    // point at them are registered, and only then does the shell start. Protect may be called
    // before this, because the provider it marks already exists as a member.
    void StartWithElevation(bool supported = true)
    {
        // The elevation tool stands in for pkexec: a dismissed prompt exits 126, a failure
        // 127, else it runs the program's own elevated copy as pkexec would.
        tool = user.Home() + QStringLiteral("/fake-pkexec");
        // The mode is read anew on each run, so SetPrompt works on a program already started. With
        // "decline" the script leaves with 126 before reaching exec, and the elevated copy never
        // runs; a word that neither branch names, such as "accept", falls through and the script
        // is replaced by the command it was given.
        Write(tool,
            QStringLiteral("#!/bin/sh\ncase \"$(cat '%1')\" in decline) exit 126;; fail) exit 127;; esac\n"
                           "exec \"$@\"\n")
                .arg(ModeFile())
                .toUtf8());
        // A script needs the read bit as well as the execute bit, because the shell named in its
        // first line has to open it.
        QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        SetPrompt(Prompt::Accept);
        // Unsupported: the program cannot tell its own executable.
        const QString executable
            = supported ? QStringLiteral(NORVANE_EXECUTABLE) : user.Home() + QStringLiteral("/no-such-program");
        const QString toolPath = tool;
        Build([&](ServiceCollection& services) {
            services.AddSingleton<IElevationService>(
                std::make_shared<ElevationService>(std::make_shared<Platform::CommandElevatedLauncher>(
                    Platform::ElevationMethod::Pkexec, executable, toolPath)));
            // The factory captures only this, so it does not depend on the locals of
            // StartWithElevation still being there when it runs.
            services.AddSingleton<IVfsRegistry>([this](ServiceProvider& sp) -> std::shared_ptr<IVfsRegistry> {
                std::vector<std::shared_ptr<IFileSystemProvider>> providers;
                // Only the provider for "file" is swapped, and for the very object the fixture
                // holds, so paths that Protect adds to Denied take effect at once. Providers of
                // other schemes are passed on as they are.
                for (auto& provider : sp.GetServices<IFileSystemProvider>())
                    providers.push_back(provider->Scheme() == QLatin1String("file") ? local : provider);
                return std::make_shared<VfsRegistry>(providers);
            });
        });
        Start();
    }
    QString ModeFile() const { return user.Home() + QStringLiteral("/prompt-mode"); }
    void SetPrompt(Prompt prompt)
    {
        Write(ModeFile(), prompt == Prompt::Accept ? "accept" : prompt == Prompt::Decline ? "decline" : "fail");
    }
    // A file the user may not read, with content and mode of its own.
    QString Protect(const QString& name, const QByteArray& bytes, mode_t mode = 0640)
    {
        // The denial exists only in the provider: on disk the file stays readable to the user
        // running the tests. It has to, because the script gains no rights and the elevated copy
        // it starts reads the file as that same user.
        const QString path = Left(name);
        Write(path, bytes);
        ::chmod(path.toLocal8Bit().constData(), mode);
        local->Denied << path;
        return path;
    }
    // One folder stands for one copy. A root that does not exist yet gives an empty list too, so
    // an empty result means no copies in both cases.
    QStringList CopyFolders() const
    {
        return QDir(TemporaryCopies::ElevatedFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // Opens the protected file in the editor, appends a line and saves it into the copy.
    EditorWindow* EditAndSave(const QString& name, const QString& line)
    {
        // Needs dialogs->Automatic set to true beforehand, or the offer is turned down and no
        // window comes. The line is typed at the very end of the text and no line break follows
        // it: "key=1\n" with "key=2" becomes "key=1\nkey=2". The saved state is awaited because it
        // tells that the copy holds the edit; the original is untouched until the window closes.
        // Returns null if no editor appeared, which callers must check.
        OnRow(name);
        Press(Qt::Key_F4);
        EditorWindow* editor = WaitForWindow<EditorWindow>();
        if (!editor)
            return nullptr;
        editor->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor));
        QTest::keyClick(editor->TextBox(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor->TextBox(), line);
        QTest::keyClick(editor->TextBox(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(WaitUntil([&] { return !editor->DataContext()->IsModified(); }));
        return editor;
    }

    std::shared_ptr<DenyingLocalProvider> local = std::make_shared<DenyingLocalProvider>();
    QString tool;
};

TEST_F(ElevatedShell, TheOfferAndItsAnswersForTheViewer)
{
    Protect(QStringLiteral("protected.txt"), "secret text\n");
    StartWithElevation();

    // In the first case the prompt would accept, so a copy would turn up if the No were ignored.
    // Dismissing the prompt is the user's own choice and brings no notice, while a failed
    // elevation brings one.
    const struct
    {
        const char* Name;
        bool Yes;
        Prompt PromptAnswer;
        bool Opens;
        int Notices;
    } cases[] = {
        { "No to the offer", false, Prompt::Accept, false, 0 },
        { "prompt dismissed", true, Prompt::Decline, false, 0 },
        { "elevation failed", true, Prompt::Fail, false, 1 },
        { "copied", true, Prompt::Accept, true, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one running shell, so what the last one recorded is cleared, or the
        // waits below would be met by old entries.
        dialogs->Questions.clear();
        dialogs->Errors.clear();
        dialogs->Automatic = c.Yes;
        SetPrompt(c.PromptAnswer);
        OnRow(QStringLiteral("protected.txt"));
        Press(Qt::Key_F3);
        ASSERT_TRUE(WaitUntil([&] { return !dialogs->Questions.isEmpty(); }));
        EXPECT_TRUE(dialogs->Questions[0].contains(QStringLiteral("protected.txt")));
        // With no notice expected the first wait is over at once, so the pause gives a late notice
        // time to show before the count is checked again.
        if (!c.Opens) {
            ASSERT_TRUE(WaitUntil([&] { return dialogs->Errors.size() == c.Notices; }));
            QTest::qWait(300);
            EXPECT_EQ(dialogs->Errors.size(), c.Notices);
            EXPECT_EQ(CopyFolders(), QStringList {});
            continue;
        }
        ViewerWindow* viewer = WaitForWindow<ViewerWindow>();
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(
            viewer->findChild<TextContent*>(QStringLiteral("TextContent"))->Text(), QStringLiteral("secret text\n"));
        // Each copy has a folder of its own with a name of 32 hex digits, and inside it the file
        // keeps its own name.
        const QStringList folders = CopyFolders();
        ASSERT_EQ(folders.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(folders[0]).hasMatch());
        const QString copy
            = TemporaryCopies::ElevatedFolder() + QLatin1Char('/') + folders[0] + QStringLiteral("/protected.txt");
        struct stat info
        {
        };
        ASSERT_EQ(::stat(copy.toLocal8Bit().constData(), &info), 0);
        // The source has mode 0640, yet the copy is open to its owner alone. The mask drops the
        // file type bits that st_mode also carries.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_uid, ::getuid());
        viewer->close();
        // Checked without waiting: the copy must be gone by the time close returns.
        EXPECT_EQ(CopyFolders(), QStringList {});
    }
}

TEST_F(ElevatedShell, NoOfferWithoutElevationOrForFilesThatAreNotLocal)
{
    Protect(QStringLiteral("protected.txt"), "secret\n");
    StartWithElevation(false);
    OnRow(QStringLiteral("protected.txt"));
    Press(Qt::Key_F3);
    // The denied read ends in an ordinary error notice that names the file, with no question asked
    // first.
    ASSERT_TRUE(WaitUntil([&] { return dialogs->Errors.size() == 1; }));
    EXPECT_EQ(dialogs->Questions, QStringList {});
    EXPECT_TRUE(dialogs->Errors[0].contains(QStringLiteral("protected.txt")));

    // Called directly, as no panel shows this path. The method answers false for a scheme other
    // than the local one and asks nothing.
    QFuture<bool> remote
        = window->TryOpenElevatedAsync(VfsPath(QStringLiteral("sftp"), QStringLiteral("/etc/x")), false);
    ASSERT_TRUE(WaitUntil([&] { return remote.isFinished(); }));
    EXPECT_FALSE(remote.result());
    EXPECT_EQ(dialogs->Questions, QStringList {});
}

TEST_F(ElevatedShell, AChangedEditorCopyIsWrittenBackKeepingTheModeAndARefusedOneIsKept)
{
    const QString path = Protect(QStringLiteral("protected.conf"), "key=1\n", 0640);
    StartWithElevation();
    dialogs->Automatic = true;

    // Both rounds work on the same file, so the second starts from what the first wrote back. Its
    // text "key=1\nkey=2" has no final line break, and typing "key=2" again gives
    // "key=1\nkey=2key=2" in the kept copy.
    for (const Prompt writeBack : { Prompt::Accept, Prompt::Decline }) {
        SCOPED_TRACE(writeBack == Prompt::Accept ? "written back" : "refused");
        dialogs->Errors.clear();
        // Opening needs an elevation of its own, so the prompt accepts here in both rounds; the
        // answer for the write-back is set after the save and before the close that starts it.
        SetPrompt(Prompt::Accept);
        OnRow(QStringLiteral("protected.conf"));
        Press(Qt::Key_F4);
        EditorWindow* editor = WaitForWindow<EditorWindow>();
        ASSERT_NE(editor, nullptr);
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
        QTest::keyClick(editor->TextBox(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor->TextBox(), QStringLiteral("key=2"));
        QTest::keyClick(editor->TextBox(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(WaitUntil([&] { return !editor->DataContext()->IsModified(); }));
        SetPrompt(writeBack);
        editor->close();
        if (writeBack == Prompt::Accept) {
            // The write-back goes on after close has returned, so both the new content and the
            // removal of the copy are waited for.
            ASSERT_TRUE(WaitUntil([&] { return Read(path) == QByteArray("key=1\nkey=2"); }));
            EXPECT_TRUE(WaitUntil([&] { return CopyFolders().isEmpty(); }));
            struct stat info
            {
            };
            ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
            // An original simply replaced by a file with the private mode of a copy, 0600, would
            // show here.
            EXPECT_EQ(info.st_mode & 0777, 0640u);
            EXPECT_EQ(dialogs->Errors, QStringList {});
        } else {
            ASSERT_TRUE(WaitUntil([&] { return dialogs->Errors.size() == 1; }));
            const QStringList folders = CopyFolders();
            ASSERT_EQ(folders.size(), 1);
            const QString kept
                = TemporaryCopies::ElevatedFolder() + QLatin1Char('/') + folders[0] + QStringLiteral("/protected.conf");
            // The notice has to give the full path of the kept copy, since that is where the
            // refused edits are.
            EXPECT_TRUE(dialogs->Errors[0].contains(kept)) << dialogs->Errors[0].toStdString();
            EXPECT_EQ(Read(kept), QByteArray("key=1\nkey=2key=2"));
            EXPECT_EQ(Read(path), QByteArray("key=1\nkey=2"));
            // The next start's sweep leaves the reported copy to the user.
            TemporaryCopies::SweepElevatedCopies();
            EXPECT_EQ(Read(kept), QByteArray("key=1\nkey=2key=2"));
        }
    }
}

TEST_F(ElevatedShell, AnEditorCopyClosedUnchangedIsRemovedWithoutAnotherPrompt)
{
    Protect(QStringLiteral("protected.conf"), "key=1\n");
    StartWithElevation();
    dialogs->Automatic = true;
    OnRow(QStringLiteral("protected.conf"));
    Press(Qt::Key_F4);
    EditorWindow* editor = WaitForWindow<EditorWindow>();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(CopyFolders().size(), 1);
    // Any further elevation would fail loudly.
    SetPrompt(Prompt::Fail);
    editor->close();
    EXPECT_TRUE(WaitUntil([&] { return CopyFolders().isEmpty(); }));
    // A notice could still come after the folder is gone, so a little time passes before the list
    // is checked.
    QTest::qWait(200);
    EXPECT_EQ(dialogs->Errors, QStringList {});
}

// While the administrator edits, a user who can change a folder on the file's path swaps it
// for a link to a folder where a new file would run as root. The write-back must not follow
// it: nothing is written or created there, and the edits stay in the kept copy.
TEST_F(ElevatedShell, AWriteBackThroughAFolderSwappedForALinkIsRefusedAndTheEditsKept)
{
    const QString path = Protect(QStringLiteral("protected.conf"), "key=1\n");
    const QString outside = user.Home() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    StartWithElevation();
    dialogs->Automatic = true;
    EditorWindow* editor = EditAndSave(QStringLiteral("protected.conf"), QStringLiteral("evil=1"));
    ASSERT_NE(editor, nullptr);

    // The path the editor remembers keeps its spelling but now leads through the link into the
    // outside folder. The prompt still accepts, so the refusal comes from the write-back itself
    // and not from the user.
    ASSERT_TRUE(QDir().rename(Left(), user.Home() + QStringLiteral("/left-moved")));
    ASSERT_TRUE(QFile::link(outside, Left()));
    editor->close();
    ASSERT_TRUE(WaitUntil([&] { return dialogs->Errors.size() == 1; }));
    // Hidden entries are listed too, so a temporary file left behind would also be seen.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {});
    EXPECT_EQ(Read(user.Home() + QStringLiteral("/left-moved/protected.conf")), QByteArray("key=1\n"));
    const QStringList folders = CopyFolders();
    ASSERT_EQ(folders.size(), 1);
    const QString kept
        = TemporaryCopies::ElevatedFolder() + QLatin1Char('/') + folders[0] + QStringLiteral("/protected.conf");
    EXPECT_TRUE(dialogs->Errors[0].contains(kept)) << dialogs->Errors[0].toStdString();
    EXPECT_EQ(Read(kept), QByteArray("key=1\nevil=1"));
    // The swap tests something only if the protected file lies below the folder that was replaced.
    EXPECT_TRUE(path.startsWith(Left()));
}

// Copies of protected files live in the runtime folder, and a start removes those that a
// crash or a kill left there; a copy kept after a failed write-back, and one that another
// running instance has open, stay.
TEST_F(ElevatedShell, AStartSweepsLeftOverCopiesButNotKeptOrOpenOnes)
{
    const QString root = TemporaryCopies::ElevatedFolder();
    EXPECT_TRUE(root.startsWith(user.RuntimeDir() + QLatin1Char('/'))) << root.toStdString();
    // Named to be swept last, so once it is gone the others have been looked at.
    const QString stale = root + QStringLiteral("/ffffffffffffffffffffffffffffffff");
    ASSERT_TRUE(QDir().mkpath(stale));
    Write(stale + QStringLiteral("/shadow"), "root:secret\n");
    TemporaryCopies::ElevatedSlot kept = TemporaryCopies::CreateElevatedSlot(QStringLiteral("kept.conf"));
    Write(kept.Copy, "edits\n");
    // The slot is marked as kept and then its lock is let go, which leaves the mark as the only
    // thing to hold the sweep off.
    TemporaryCopies::KeepElevatedCopy(kept);
    kept.Lock.reset();
    // This slot keeps its lock until the test ends, as another running instance would. Nothing is
    // written to it here, so the last check also counts on CreateElevatedSlot to create the file.
    const TemporaryCopies::ElevatedSlot open = TemporaryCopies::CreateElevatedSlot(QStringLiteral("open.conf"));

    StartWithElevation();
    ASSERT_TRUE(WaitUntil([&] { return !QFileInfo::exists(stale); }));
    EXPECT_EQ(Read(kept.Copy), QByteArray("edits\n"));
    EXPECT_TRUE(QFileInfo::exists(open.Copy));
}

// Quitting with an elevated editor open: the write-back that its close starts is waited for,
// and a refused one is reported before the program goes.
TEST_F(ElevatedShell, QuittingWaitsForTheWriteBackAndReportsItsOutcome)
{
    const QString path = Protect(QStringLiteral("protected.conf"), "key=1\n");
    StartWithElevation();
    dialogs->Automatic = true;
    ASSERT_NE(EditAndSave(QStringLiteral("protected.conf"), QStringLiteral("key=2")), nullptr);
    // Set after the save and before the quit, so that it is the write-back that gets refused.
    SetPrompt(Prompt::Decline);
    QSignalSpy saved(window.get(), &MainWindow::SessionSaved);
    // Starts at -1 to tell a signal that never came from one that came before any notice. The
    // count is taken inside the handler, because a look afterwards could not tell which of the two
    // was first.
    qsizetype noticesWhenGone = -1;
    QObject::connect(window.get(), &MainWindow::SessionSaved, [&] { noticesWhenGone = dialogs->Errors.size(); });

    // The first close is turned down while the write-back is pending. The window then goes by
    // itself once the outcome is known, with no second close from the test.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return saved.count() == 1; }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(noticesWhenGone, 1);
    ASSERT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(dialogs->Errors[0].contains(QStringLiteral("protected.conf")));
    EXPECT_EQ(Read(path), QByteArray("key=1\n"));
}

} // namespace

/*
 * Runs the file commands of FileOperationCoordinator from panel selection to result, against
 * temporary folders, an in-memory provider, archives and, when they are up, loopback servers. A
 * test places the cursor or marks rows, queues the dialog answers, runs the command and then
 * compares the recorded questions, the files on disk and the rows of the panels. Answers must be
 * queued before the command starts, because the dialogs reply at once and treat an empty queue as
 * a refusal. The fixture's operation queue is shared by all rounds of a table test, so finished
 * jobs can still be in it when the next round begins. The elevated retry needs a user whom file
 * permissions bind, so under root that table runs in a child process.
 */
#include "FileSystem/ArchiveFixtures.h"
#include "FileSystem/Remote/SshTestServer.h"
#include "Norvane.App/Services/FileOperationCoordinator.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/FileTlsTrustStore.h"
#include "Norvane.Core/FileSystem/Remote/FtpSessionFactory.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"
#include "Norvane.Core/FileSystem/SearchFeedProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/ConflictDecision.h"
#include "Norvane.Core/Operations/OperationQueue.h"
#include "Norvane.Core/Platform/IElevationService.h"
#include "Norvane.Core/Platform/ITrashService.h"
#include "Support/MemoryFileSystemProvider.h"
#include "Support/PanelTestSupport.h"
#include "Support/RecordingConfigService.h"
#include "Support/RemoteTestServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QQueue>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {
namespace {

using namespace Testing;

// Records every question; prompts and confirmations are answered from queues (an empty
// queue answers "cancel" / "no").
class ScriptedDialogs final : public IDialogService
{
public:
    // Title, message and suggested text are joined into one string, so a test can check the whole
    // question with one comparison, or only the suggestion by looking at the end.
    QFuture<std::optional<QString>> PromptAsync(
        const QString& title, const QString& message, const QString& initial) override
    {
        Asked.append(title + QStringLiteral(" | ") + message + QStringLiteral(" | ") + initial);
        return QtFuture::makeReadyFuture(Prompts.isEmpty() ? std::optional<QString>() : Prompts.dequeue());
    }
    QFuture<std::optional<PasswordPromptResult>> PromptPasswordAsync(const QString&, const QString&, bool) override
    {
        return QtFuture::makeReadyFuture(std::optional<PasswordPromptResult>());
    }
    QFuture<bool> ConfirmAsync(const QString& title, const QString& message) override
    {
        Asked.append(title + QStringLiteral(" | ") + message);
        // The empty check has to come first: dequeue on an empty QQueue is not allowed.
        return QtFuture::makeReadyFuture(!Confirms.isEmpty() && Confirms.dequeue());
    }
    QFuture<void> ShowErrorAsync(const QString& title, const QString& message) override
    {
        Errors.append(title + QStringLiteral(" | ") + message);
        return QtFuture::makeReadyFuture();
    }
    QFuture<std::optional<ConflictDecision>> ResolveConflictAsync(const ConflictInfo&) override
    {
        return QtFuture::makeReadyFuture(std::optional<ConflictDecision>());
    }
    QQueue<std::optional<QString>> Prompts;
    QQueue<bool> Confirms;
    QStringList Asked;
    QStringList Errors;
};

// Really removes the file, so a test can check that it is gone whether the delete went to the
// trash or not. QFile::remove does not remove folders, so this serves files only.
class RecordingTrash final : public ITrashService
{
public:
    void SendToTrash(const VfsPath& path, CancellationToken) override
    {
        Trashed.append(path);
        QFile::remove(path.Path());
    }
    QList<VfsPath> Trashed;
};

class FakeElevation final : public IElevationService
{
public:
    bool IsSupported() const override { return Supported; }
    QFuture<ElevationResult> CopyAsync(const QString& source, const QString& target) override
    {
        // Forwards to the list form so that Calls gets exactly one entry per request, whichever
        // overload was used.
        return CopyAsync(QList<std::pair<QString, QString>> { { source, target } });
    }
    QFuture<ElevationResult> CopyAsync(const QList<std::pair<QString, QString>>& pairs) override
    {
        Calls.append(pairs);
        return QtFuture::makeReadyFuture(Result);
    }
    bool Supported = true;
    // Handed back as it stands. No file is copied, so after Success the target folder still looks
    // as the test prepared it.
    ElevationResult Result = ElevationResult::Success;
    QList<QList<std::pair<QString, QString>>> Calls;
};

// ASSERT_TRUE returns from the enclosing function, which therefore has to be void. A failure ends
// this helper and is recorded, but the calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Every file below `folder` with its bytes, to tell that a command changed nothing.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    // Keys are paths relative to the folder and QMap keeps them sorted, so two snapshots compare
    // equal whatever order the iterator delivers the entries in.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Opening a folder as a file fails, and that failure is what yields the "<dir>" marker.
        // Empty folders therefore appear in a snapshot too, so a stray new folder is noticed as
        // well as a stray file.
        files.insert(QDir(folder).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : "<dir>");
    }
    return files;
}

// Gives each test two fresh folders, a panel on each, and one coordinator over fakes. The order of
// the members matters: the registry takes the memory provider, the panels take the registry and
// the volumes, and the coordinator takes nearly all of them, so each must be declared after what
// it uses.
class CoordinatorTest : public ::testing::Test
{
protected:
    void ElevatedRetryTable();

    void SetUp() override
    {
        ASSERT_TRUE(left.isValid() && right.isValid());
        for (const char* name : { "a.txt", "b.txt", "report.txt" }) {
            QFile file(left.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Each file holds its own name as its content, without a terminating zero. Later
            // checks rely on it: a copy of a.txt must read "a.txt" even after it was renamed.
            file.write(name);
        }
        memory->AddFile(QStringLiteral("/r/remote.txt"), "remote");
        // Comes after the files are written, so that the first listing already has their rows.
        Open(leftPanel, VfsPath::FromLocal(left.path()));
        Open(rightPanel, VfsPath::FromLocal(right.path()));
    }

    // Waits until the listing is there. Tests that put more files into an open folder call this
    // again before they place the cursor on the new rows.
    void Open(FilePanelViewModel& panel, const VfsPath& folder)
    {
        ASSERT_TRUE(Await(panel.NavigateCoreAsync(folder, false)));
    }
    void Cursor(FilePanelViewModel& panel, const QString& name) { panel.SelectByName(name); }
    void Mark(FilePanelViewModel& panel, const QString& name)
    {
        // This toggles, so marking the same name twice takes the mark off again. A name that is
        // not listed is silently passed over.
        for (const FileItemPtr& row : panel.AllItems())
            if (row->Name() == name)
                panel.ToggleMark(row);
    }
    void Run(QFuture<void> command)
    {
        ASSERT_TRUE(Await(command));
        command.waitForFinished(); // rethrows a failure of the command
    }

    QTemporaryDir left;
    QTemporaryDir right;
    std::shared_ptr<MemoryFileSystemProvider> memory = std::make_shared<MemoryFileSystemProvider>();
    std::shared_ptr<VfsRegistry> registry
        = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> {
            std::make_shared<LocalFileSystemProvider>(), memory, std::make_shared<ArchiveFileSystemProvider>() });
    // Conflicts over an existing target are settled by skipping, without a dialog. A test that
    // needs overwriting has to bring its own queue.
    std::shared_ptr<OperationQueue> queue
        = std::make_shared<OperationQueue>(std::make_shared<AutoSkipConflictResolver>());
    std::shared_ptr<RecordingTrash> trash = std::make_shared<RecordingTrash>();
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<RecordingConfigService> config = std::make_shared<RecordingConfigService>();
    std::shared_ptr<FixedVolumes> volumes = std::make_shared<FixedVolumes>();
    FilePanelViewModel leftPanel { QStringLiteral("L"), registry, volumes };
    FilePanelViewModel rightPanel { QStringLiteral("R"), registry, volumes };
    // The last slot takes the elevation service and is null here. ElevatedRetryTable builds its
    // own coordinator in order to fill it.
    FileOperationCoordinator coordinator { { registry, queue, trash, dialogs, config, nullptr, nullptr } };
};

TEST_F(CoordinatorTest, CopyOfTwoMarkedAsksWithCountAndTargetThenCopiesAndClearsMarks)
{
    Mark(leftPanel, QStringLiteral("a.txt"));
    Mark(leftPanel, QStringLiteral("b.txt"));
    dialogs->Confirms.enqueue(true);
    // The files are checked straight after this, so the command's future must not finish when the
    // job is merely queued, but only once it has run.
    Run(coordinator.CopyAsync(leftPanel.Selection(), rightPanel.Selection(), false));
    ASSERT_EQ(dialogs->Asked.size(), 1);
    EXPECT_EQ(
        dialogs->Asked[0], QStringLiteral("Copy | Copy 2 item(s) to:\n") + VfsPath::FromLocal(right.path()).Path());
    EXPECT_TRUE(QFile::exists(right.filePath(QStringLiteral("a.txt"))));
    EXPECT_TRUE(QFile::exists(right.filePath(QStringLiteral("b.txt"))));
    EXPECT_EQ(leftPanel.MarkedCount(), 0);
    // The right panel was opened while its folder was empty and the test does not navigate it
    // again, so the new row shows that the command refreshed the target panel.
    EXPECT_TRUE(std::any_of(rightPanel.AllItems().begin(), rightPanel.AllItems().end(),
        [](const FileItemPtr& row) { return row->Name() == QStringLiteral("a.txt"); }));
}

// A command that puts a job on the queue says so, once, as soon as it has: its run ends
// there, and the same key can queue another job while this one waits or runs. A command
// answered No, or one that queues no job, never says so.
TEST_F(CoordinatorTest, StartCommandHearsOnceWhenTheCommandHasQueuedItsJob)
{
    // The rounds share the same folders and build on each other. The copy leaves a.txt in place on
    // the left, the move takes b.txt instead, and the delete comes after both copy rounds because
    // it removes a.txt for good.
    struct Case
    {
        const char* Name;
        const char* Cursor;
        std::function<void()> Answer;
        std::function<QFuture<void>()> Command;
        // How often the callback must fire: 1 for a command that queues a job, 0 for one that was
        // refused. Making a folder also counts 0, because it is done without a job.
        int Queued;
    };
    const auto yes = [this] { dialogs->Confirms.enqueue(true); };
    const auto copy = [this] { return coordinator.CopyAsync(leftPanel.Selection(), rightPanel.Selection(), false); };
    const Case cases[] = {
        { "copy", "a.txt", yes, copy, 1 },
        { "copy answered No", "a.txt", [this] { dialogs->Confirms.enqueue(false); }, copy, 0 },
        { "move", "b.txt", yes,
            [this] { return coordinator.CopyAsync(leftPanel.Selection(), rightPanel.Selection(), true); }, 1 },
        { "pack", "report.txt", [this] { dialogs->Prompts.enqueue(QStringLiteral("packed.zip")); },
            [this] { return coordinator.PackAsync(leftPanel.Selection(), rightPanel.Selection()); }, 1 },
        { "delete", "a.txt", yes, [this] { return coordinator.DeleteAsync(leftPanel.Selection(), true); }, 1 },
        { "new folder: no job", "report.txt", [this] { dialogs->Prompts.enqueue(QStringLiteral("made")); },
            [this] { return coordinator.MakeDirectoryAsync(leftPanel.Selection()); }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Cursor(leftPanel, QString::fromLatin1(c.Cursor));
        // Nothing is marked, so the selection falls back to the row under the cursor. This stops
        // the round early if that row was not found.
        ASSERT_EQ(leftPanel.Selection().Targets.size(), 1);
        c.Answer();
        int queued = 0;
        // The counter is captured by reference. That works because Run does not return before the
        // command has ended, while the variable is still in scope.
        Run(coordinator.StartCommand(c.Command, [&queued] { ++queued; }));
        EXPECT_EQ(queued, c.Queued);
    }
    EXPECT_TRUE(QFile::exists(right.filePath(QStringLiteral("packed.zip"))));
    EXPECT_FALSE(QFile::exists(left.filePath(QStringLiteral("a.txt"))));
}

TEST_F(CoordinatorTest, CursorOnParentAsksNothing)
{
    Open(leftPanel, VfsPath::FromLocal(left.path()));
    // The row that leads to the parent folder can hold the cursor but is no target. The command
    // must therefore stop before its question, here even for a move.
    leftPanel.SetSelectedItem(leftPanel.ParentItem());
    Run(coordinator.CopyAsync(leftPanel.Selection(), rightPanel.Selection(), true));
    EXPECT_TRUE(dialogs->Asked.isEmpty());
}

TEST_F(CoordinatorTest, DeleteTable)
{
    // The first three fields are the input, the rest the expected outcome. Only a local delete to
    // the trash with ConfirmDelete off goes through unasked. A remote file has no trash: with
    // Permanent false and ConfirmDelete false it is still asked about, under the title "Delete
    // permanently", and nothing reaches the trash.
    struct Case
    {
        bool Permanent;
        bool ConfirmDelete;
        bool Remote;
        bool Asks;
        const char* Title;
        bool ToTrash;
    };
    const Case cases[] = {
        { false, false, false, false, "", true },
        { false, true, false, true, "Delete to recycle bin", true },
        { true, false, false, true, "Delete permanently", false },
        { false, false, true, true, "Delete permanently", false },
        { true, true, true, true, "Delete permanently", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Permanent << c.ConfirmDelete << c.Remote);
        dialogs->Asked.clear();
        trash->Trashed.clear();
        config->Current().SetConfirmDelete(c.ConfirmDelete);
        // Each round deletes its file, so both the local and the in-memory copy are made anew
        // before the panel is opened.
        QFile(left.filePath(QStringLiteral("gone.txt"))).open(QIODevice::WriteOnly);
        memory->AddFile(QStringLiteral("/r/gone.txt"), "x");
        FilePanelViewModel& panel = c.Remote ? rightPanel : leftPanel;
        Open(panel, c.Remote ? memory->PathOf(QStringLiteral("/r")) : VfsPath::FromLocal(left.path()));
        Cursor(panel, QStringLiteral("gone.txt"));
        // Queued in every round, also where no question is expected. An unused answer is thrown
        // away after the command, or it would reply to the next round's question.
        dialogs->Confirms.enqueue(true);
        Run(coordinator.DeleteAsync(panel.Selection(), c.Permanent));
        dialogs->Confirms.clear();
        ASSERT_EQ(dialogs->Asked.size(), c.Asks ? 1 : 0);
        if (c.Asks) {
            EXPECT_EQ(dialogs->Asked[0],
                QString::fromLatin1(c.Title) + QStringLiteral(" | ") + QString::fromLatin1(c.Title)
                    + QStringLiteral(": 1 item(s)?"));
        }
        EXPECT_EQ(trash->Trashed.size(), c.ToTrash ? 1 : 0);
        // Holds for the trash rounds as well, because RecordingTrash takes the file away itself.
        EXPECT_FALSE(c.Remote ? memory->Has(QStringLiteral("/r/gone.txt"))
                              : QFile::exists(left.filePath(QStringLiteral("gone.txt"))));
    }
}

TEST_F(CoordinatorTest, TypedNamesThatLeaveTheFolderAreRefused)
{
    // The folder has to exist, or a rename to "sub/x" could fail merely for want of a parent and
    // the test would not show that the name was refused.
    QDir(left.path()).mkdir(QStringLiteral("sub"));
    Open(leftPanel, VfsPath::FromLocal(left.path()));
    for (const char* answer : { "../x", "sub/x", "/tmp/x" }) {
        Cursor(leftPanel, QStringLiteral("report.txt"));
        dialogs->Prompts.enqueue(QString::fromLatin1(answer));
        Run(coordinator.RenameAsync(leftPanel.Selection()));
        EXPECT_TRUE(QFile::exists(left.filePath(QStringLiteral("report.txt")))) << answer;
    }
    // The refusal shows in the panel, as an inline rename's does, not in a dialog.
    EXPECT_TRUE(dialogs->Errors.isEmpty());
    // Each refusal replaces the text of the one before, so after the loop it names the last
    // answer, "/tmp/x".
    EXPECT_EQ(leftPanel.ErrorText(), QStringLiteral("\"/tmp/x\" is not a valid name."));
    EXPECT_TRUE(QDir(left.path() + QStringLiteral("/sub")).isEmpty());

    // A new folder, unlike a new name, may contain separators: "x/y" makes both levels. Only a
    // path that climbs out of the current folder is turned down.
    dialogs->Prompts.enqueue(QStringLiteral("x/y"));
    Run(coordinator.MakeDirectoryAsync(leftPanel.Selection()));
    EXPECT_TRUE(QFileInfo(left.filePath(QStringLiteral("x/y"))).isDir());
    dialogs->Prompts.enqueue(QStringLiteral("../escape"));
    Run(coordinator.MakeDirectoryAsync(leftPanel.Selection()));
    // "../escape" would have landed beside the temporary folder, so that is where this looks.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(left.path()).absolutePath() + QStringLiteral("/escape")));
    EXPECT_EQ(leftPanel.ErrorText(), QStringLiteral("\"../escape\" is not a valid name."));

    // An absolute archive name would pack outside the other panel's folder.
    Cursor(leftPanel, QStringLiteral("report.txt"));
    // Points at an existing folder where the archive could really be created. If the name were
    // accepted, the file would show up in sub instead of failing for another reason.
    dialogs->Prompts.enqueue(left.path() + QStringLiteral("/sub/out.zip"));
    Run(coordinator.PackAsync(leftPanel.Selection(), rightPanel.Selection()));
    EXPECT_TRUE(QDir(left.path() + QStringLiteral("/sub")).isEmpty());
    EXPECT_TRUE(QDir(right.path()).isEmpty());
    EXPECT_TRUE(leftPanel.ErrorText()->endsWith(QStringLiteral("/sub/out.zip\" is not a valid name.")));
    EXPECT_TRUE(dialogs->Errors.isEmpty());
}

TEST_F(CoordinatorTest, PackSuggestsTheNameKeepsZipAndAsksBeforeReplacing)
{
    Cursor(leftPanel, QStringLiteral("report.txt"));
    // The ending is recognised regardless of case: the result is called Report.ZIP and gets no
    // second ".zip". The suggested name, by contrast, is the full file name with ".zip" added, so
    // report.txt gives report.txt.zip.
    dialogs->Prompts.enqueue(QStringLiteral("Report.ZIP"));
    Run(coordinator.PackAsync(leftPanel.Selection(), rightPanel.Selection()));
    EXPECT_TRUE(dialogs->Asked.value(0).endsWith(QStringLiteral(" | report.txt.zip")));
    EXPECT_TRUE(QFile::exists(right.filePath(QStringLiteral("Report.ZIP"))));
    const qint64 size = QFileInfo(right.filePath(QStringLiteral("Report.ZIP"))).size();

    // Cut to 3 bytes as a marker. Had the refused second pack replaced the archive, the size would
    // no longer be 3.
    QFile(right.filePath(QStringLiteral("Report.ZIP"))).resize(3);
    dialogs->Asked.clear();
    dialogs->Prompts.enqueue(QStringLiteral("Report.ZIP"));
    dialogs->Confirms.enqueue(false);
    Run(coordinator.PackAsync(leftPanel.Selection(), rightPanel.Selection()));
    ASSERT_EQ(dialogs->Asked.size(), 2);
    EXPECT_TRUE(dialogs->Asked[1].contains(QStringLiteral("exists already")));
    EXPECT_EQ(QFileInfo(right.filePath(QStringLiteral("Report.ZIP"))).size(), 3);
    // Makes the marker meaningful: a real archive of this file is larger than 3 bytes, so the
    // earlier check could not have passed on a freshly written one.
    EXPECT_GT(size, 3);
}

TEST_F(CoordinatorTest, SelectionsWithoutAFolderAskNothing)
{
    // A default PanelSelection has no folder and no targets. It must be turned away quietly,
    // without a question and without a crash.
    Run(coordinator.CopyAsync(PanelSelection {}, rightPanel.Selection(), false));
    Run(coordinator.DeleteAsync(PanelSelection {}, false));
    EXPECT_TRUE(dialogs->Asked.isEmpty());
}

// A tab closed while its command runs takes its panel with it: the command still ends, and
// tells nobody.
TEST_F(CoordinatorTest, APanelClosedWhileItsCommandRunsIsNotTouched)
{
    // Held by a raw pointer so that the test can end the panel's life in the middle of the
    // command.
    auto* panel = new FilePanelViewModel(QStringLiteral("T"), registry, volumes);
    Open(*panel, VfsPath::FromLocal(left.path()));
    Cursor(*panel, QStringLiteral("a.txt"));
    dialogs->Confirms.enqueue(true);
    // The selection is taken while the panel still lives. Whatever the command needs after the
    // panel is deleted has to come from that selection, and any report back to the panel has to
    // notice that it is gone.
    QFuture<void> deleted = coordinator.DeleteAsync(panel->Selection(), true);
    delete panel;
    Run(deleted);
    EXPECT_FALSE(QFile::exists(left.filePath(QStringLiteral("a.txt"))));
}

// A search-results listing fronts files of other folders: commands on a found file act on
// the file itself, in its own folder, as they would from that folder.
class FoundFilesTest : public CoordinatorTest
{
protected:
    // The selection of a listing that holds one found file, with the cursor on it.
    PanelSelection Found(const QString& name)
    {
        // The file must exist: the entry read from the local provider is dereferenced without a
        // check when it is stored in the feed.
        const VfsPath file = VfsPath::FromLocal(left.filePath(name));
        const VfsPath listing
            = feed->Store({ *local->GetEntry(file, {}) }, VfsPath::FromLocal(left.path()), QStringLiteral("hits"));
        // Provider and folder are those of the search listing, while the target and the cursor
        // carry the local path. This mismatch is what the tests are about: a command that used the
        // selection's folder for the file would go to the listing instead.
        return PanelSelection { feed, listing, { file }, PanelCursor { file, false }, nullptr };
    }

    std::shared_ptr<LocalFileSystemProvider> local = std::make_shared<LocalFileSystemProvider>();
    // The feed and the registry need each other. The lambda breaks the circle by reading withFeed
    // only when it is called, so the feed can be built first, but must not ask for the registry
    // before the fixture is complete.
    std::shared_ptr<SearchFeedProvider> feed = std::make_shared<SearchFeedProvider>([this] { return withFeed; });
    std::shared_ptr<IVfsRegistry> withFeed
        = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { local, feed });
    // Uses the registry that knows the feed. The inherited coordinator's registry has no provider
    // for the listing's paths.
    FileOperationCoordinator subject { { withFeed, queue, trash, dialogs, config, nullptr, nullptr } };
};

TEST_F(FoundFilesTest, ACommentGoesIntoTheFilesOwnFolder)
{
    dialogs->Prompts.enqueue(QStringLiteral("found it"));
    Run(subject.EditCommentAsync(Found(QStringLiteral("a.txt"))));
    QFile comments(left.filePath(QStringLiteral("descript.ion")));
    ASSERT_TRUE(comments.open(QIODevice::ReadOnly));
    // One line per file: the name, a space, the comment, then CR LF. The file is looked for in the
    // left folder, next to a.txt, which shows that the comment did not go to the listing.
    EXPECT_EQ(comments.readAll(), "a.txt found it\r\n");
}

TEST_F(FoundFilesTest, ALinkIsCopiedAsALink)
{
    // The link's target is relative and the right folder has no a.txt, so the copied link may lead
    // nowhere. The check looks at the link itself and does not need its target.
    ASSERT_TRUE(QFile::link(QStringLiteral("a.txt"), left.filePath(QStringLiteral("link.txt"))));
    dialogs->Confirms.enqueue(true);
    Run(subject.CopyAsync(Found(QStringLiteral("link.txt")), rightPanel.Selection(), false));
    EXPECT_TRUE(QFileInfo(right.filePath(QStringLiteral("link.txt"))).isSymLink());
}

// ---- the elevated retry ----

const char* const AskOne = "Access denied | Could not copy 1 item(s) — access is denied.\n\nRetry with administrator "
                           "rights?";
// The line about replaced items appears only when the retry would overwrite something. When the
// user kept the existing file, that file is left out of the count, so two marked files with one
// skipped give the text of AskOne.
const char* const AskReplacing = "Access denied | Could not copy 2 item(s) — access is denied.\n\n1 existing item(s) "
                                 "will be replaced.\n\nRetry with administrator rights?";

// Runs as a user whom the 0555 folder denies: as root the test starts itself as "nobody".
void CoordinatorTest::ElevatedRetryTable()
{
    // Permission bits do not hold root back, so under root the copies would succeed and none of
    // the expected refusals would occur.
    ASSERT_NE(::geteuid(), 0u);
    enum class Target { Denied, Remote };
    // Rows are filled in by position and leave off the trailing fields that keep their defaults. A
    // new field therefore belongs at the end with a default, or the values of the existing rows
    // shift.
    struct Case
    {
        const char* Name;
        QStringList Marked;
        bool Move = false;
        Target Where = Target::Denied;
        bool Supported = true;
        bool Yes = true;
        ElevationResult Result = ElevationResult::Success;
        bool SourceGone = false; // the copy fails for another reason
        bool TargetHoldsA = false;
        const char* Question = nullptr; // the retry question, or none
        bool Elevated = false;
        bool JobRemoved = false;
        const char* Error = nullptr;
        // The answer to the conflict over an existing target: overwrite, else skip.
        bool Overwrite = false;
        // The sources the retry copies, when not all the marked ones.
        QStringList Retried = {};
    };
    const QStringList a { QStringLiteral("a.txt") };
    // The retry is offered when a copy of plain files into a local folder was denied and the
    // service is supported. A move, a folder among the sources, a remote target or another kind of
    // error gets no question. When it is offered, only Success removes the failed job from the
    // queue, and only Failed shows an error; Declined does neither.
    const Case cases[] = {
        { "granted", a, false, Target::Denied, true, true, ElevationResult::Success, false, false, AskOne, true, true },
        { "declined", a, false, Target::Denied, true, true, ElevationResult::Declined, false, false, AskOne, true },
        { "failed", a, false, Target::Denied, true, true, ElevationResult::Failed, false, false, AskOne, true, false,
            "Access denied | Could not copy 1 item(s) even with administrator rights." },
        { "answeredNo", a, false, Target::Denied, true, false, ElevationResult::Success, false, false, AskOne },
        { "replacing", { QStringLiteral("a.txt"), QStringLiteral("b.txt") }, false, Target::Denied, true, true,
            ElevationResult::Success, false, true, AskReplacing, true, true, nullptr, true },
        // The user kept the existing a.txt: the retry copies b.txt only and replaces nothing.
        { "skippedStaysSkipped", { QStringLiteral("a.txt"), QStringLiteral("b.txt") }, false, Target::Denied, true,
            true, ElevationResult::Success, false, true, AskOne, true, true, nullptr, false,
            { QStringLiteral("b.txt") } },
        { "move", a, true },
        { "folderAmongSources", { QStringLiteral("a.txt"), QStringLiteral("sub") } },
        { "unsupported", a, false, Target::Denied, false },
        { "otherError", a, false, Target::Denied, true, true, ElevationResult::Success, true },
        { "remoteTarget", a, false, Target::Remote },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir target;
        const QString denied = target.path() + QStringLiteral("/denied");
        ASSERT_TRUE(QDir().mkdir(denied));
        if (c.TargetHoldsA)
            WriteFile(denied + QStringLiteral("/a.txt"), "old");
        // Mode 0555 still lets the folder be listed but not changed, so a.txt has to be put there
        // before this. The mode goes back to 0755 at the end of the round so that the temporary
        // folder can be emptied.
        ASSERT_EQ(::chmod(QFile::encodeName(denied).constData(), 0555), 0);
        // The left folder is shared by all rounds and "otherError" removes a.txt from it, so the
        // sources are written again each time.
        WriteFile(left.filePath(QStringLiteral("a.txt")), "a.txt");
        QDir(left.path()).mkpath(QStringLiteral("sub"));
        WriteFile(left.filePath(QStringLiteral("sub/in.txt")), "in");
        if (c.Where == Target::Remote) {
            memory->AddFolder(QStringLiteral("/denied"));
            // Raises the same kind of error as a denied local folder, but from the in-memory
            // provider. It shows that the target being remote, and not a different error, is what
            // rules out the retry.
            memory->FailOn(MemoryFileSystemProvider::Op::OpenWrite, QStringLiteral("/denied/a.txt"),
                [] { throw AccessDeniedError(QStringLiteral("denied")); });
            Open(rightPanel, memory->PathOf(QStringLiteral("/denied")));
        } else {
            Open(rightPanel, VfsPath::FromLocal(denied));
        }
        Open(leftPanel, VfsPath::FromLocal(left.path()));
        // Mark toggles, so marks left over from the round before would be taken off instead of
        // set.
        leftPanel.ClearMarks();
        for (const QString& name : c.Marked)
            Mark(leftPanel, name);
        // Happens only after the row was marked: the selection still names the file, and the copy
        // then fails for a missing source instead of missing rights.
        if (c.SourceGone)
            QFile::remove(left.filePath(QStringLiteral("a.txt")));

        auto elevation = std::make_shared<FakeElevation>();
        elevation->Supported = c.Supported;
        elevation->Result = c.Result;
        // The overwriting queue is new and empty, while the shared one still holds failed jobs of
        // earlier rounds. The job count is therefore compared with the one taken just before the
        // command.
        const auto used
            = c.Overwrite ? std::make_shared<OperationQueue>(std::make_shared<AutoOverwriteConflictResolver>()) : queue;
        FileOperationCoordinator subject { { registry, used, trash, dialogs, config, nullptr, elevation } };
        dialogs->Asked.clear();
        dialogs->Errors.clear();
        dialogs->Confirms.clear();
        // The first answer goes to the copy question, the second to the retry. Rounds without a
        // retry question leave the second one unused, which is why the answers are cleared before
        // each round.
        dialogs->Confirms.enqueue(true);
        dialogs->Confirms.enqueue(c.Yes);
        const qsizetype before = used->Operations().size();
        Run(subject.CopyAsync(leftPanel.Selection(), rightPanel.Selection(), c.Move));

        ASSERT_EQ(dialogs->Asked.size(), c.Question ? 2 : 1);
        if (c.Question) {
            EXPECT_EQ(dialogs->Asked[1], QString::fromUtf8(c.Question));
        }
        ASSERT_EQ(elevation->Calls.size(), c.Elevated ? 1 : 0);
        if (c.Elevated) {
            QList<std::pair<QString, QString>> pairs;
            // The pairs follow the order of the marked names. In "skippedStaysSkipped" only b.txt
            // is expected, from the left folder to denied/b.txt, because a.txt was skipped on
            // purpose and must not come back through the retry.
            for (const QString& name : c.Retried.isEmpty() ? c.Marked : c.Retried)
                pairs.append({ left.filePath(name), denied + QLatin1Char('/') + name });
            EXPECT_EQ(elevation->Calls[0], pairs);
        }
        // A job that was redone with administrator rights leaves the queue; others stay with their error.
        EXPECT_EQ(used->Operations().size(), before + (c.JobRemoved ? 0 : 1));
        EXPECT_EQ(dialogs->Errors, c.Error ? QStringList { QString::fromUtf8(c.Error) } : QStringList());
        // Nothing reached the denied folder, and a move left its source.
        if (c.Where == Target::Denied) {
            // FakeElevation copies nothing, so even after Success the folder holds just what was
            // prepared: a.txt in the rounds with TargetHoldsA, otherwise nothing.
            EXPECT_EQ(Snapshot(denied).size(), c.TargetHoldsA ? 1 : 0);
        }
        if (!c.SourceGone) {
            EXPECT_TRUE(QFile::exists(left.filePath(QStringLiteral("a.txt"))));
        }
        ::chmod(QFile::encodeName(denied).constData(), 0755);
    }
}

// The prefix keeps GoogleTest from running this in a normal pass. The next test starts it by its
// full name in a child process, so a rename here has to be repeated in that filter.
TEST_F(CoordinatorTest, DISABLED_ElevatedRetryTableAsUser)
{
    ElevatedRetryTable();
}

TEST_F(CoordinatorTest, ADeniedCopyOffersAdministratorRightsOnlyForLocalFiles)
{
    // An ordinary user is already bound by permission bits, so the table can run in this process.
    if (::geteuid() != 0) {
        ElevatedRetryTable();
        return;
    }
    // Permission bits deny root nothing: the table runs in this executable as "nobody".
    QTemporaryDir home;
    // QTemporaryDir makes a folder that only its owner may enter. The child runs as another user
    // and has to be able to write its settings here.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0777), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The inherited values belong to root's session, where the child may have no access, so each
    // is pointed at the opened temporary folder.
    for (const char* name : { "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        environment.insert(QString::fromLatin1(name), home.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv changes user and group and drops the extra groups before it runs this same
    // executable. Without the last step, a group kept from root could still grant access.
    child.start(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=CoordinatorTest.DISABLED_ElevatedRetryTableAsUser") });
    // Allows three minutes. It is also false when setpriv could not be started at all.
    ASSERT_TRUE(child.waitForFinished(180000)) << "the unprivileged run did not finish";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // The exit code alone is not enough: a filter that matches no test also ends with 0. This line
    // proves that the table really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

// ---- copies onto themselves ----

TEST_F(CoordinatorTest, SameFolderCopiesAndMovesIntoItselfChangeNoByte)
{
    // Two levels, so that sub can be aimed both at itself and at a folder further down inside it.
    QDir(left.path()).mkpath(QStringLiteral("sub/deeper"));
    WriteFile(left.filePath(QStringLiteral("sub/deeper/x.txt")), "x");
    const QMap<QString, QByteArray> before = Snapshot(left.path());
    struct Case
    {
        const char* Name;
        const char* TargetFolder; // relative to the left folder
        QStringList Marked;
        bool Move;
    };
    // In the last row sub would have to move into sub/deeper, which is a part of it. Carried out
    // step by step, such a move could lose the files, and such a copy could go on copying its own
    // output.
    const Case cases[] = {
        { "copyHere", "", { QStringLiteral("a.txt"), QStringLiteral("sub") }, false },
        { "moveHere", "", { QStringLiteral("a.txt"), QStringLiteral("sub") }, true },
        { "copyIntoItself", "sub", { QStringLiteral("sub") }, false },
        { "moveIntoItself", "sub/deeper", { QStringLiteral("sub") }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(leftPanel, VfsPath::FromLocal(left.path()));
        Open(rightPanel, VfsPath::FromLocal(QDir(left.path()).filePath(QString::fromLatin1(c.TargetFolder))));
        for (const QString& name : c.Marked)
            Mark(leftPanel, name);
        dialogs->Confirms.enqueue(true);
        Run(coordinator.CopyAsync(leftPanel.Selection(), rightPanel.Selection(), c.Move));
        // Both panels show folders below the left one, so this single snapshot covers source and
        // target.
        EXPECT_EQ(Snapshot(left.path()), before);
    }
}

// ---- unpacking ----

TEST_F(CoordinatorTest, UnpackExtractsIntoAFolderNamedAfterTheArchive)
{
    Testing::WriteArchive(left.filePath(QStringLiteral("photos.tar.gz")), Testing::FixtureFormat::Tar,
        Testing::FixtureFilter::Gzip,
        { Testing::Folder("2024"), Testing::File("2024/beach.jpg", "jpeg bytes"), Testing::File("notes.txt", "n") });
    Open(leftPanel, VfsPath::FromLocal(left.path()));
    Cursor(leftPanel, QStringLiteral("photos.tar.gz"));
    dialogs->Confirms.enqueue(true);
    Run(coordinator.UnpackAsync(leftPanel.Selection(), rightPanel.Selection()));
    ASSERT_EQ(dialogs->Asked.size(), 1);
    EXPECT_EQ(dialogs->Asked[0],
        QStringLiteral("Unpack | Extract 1 archive(s) into:\n") + VfsPath::FromLocal(right.path()).Path());
    // Only the last ending is taken off the archive's name: photos.tar.gz unpacks into photos.tar
    // and not into photos.
    const QMap<QString, QByteArray> expected { { QStringLiteral("photos.tar"), "<dir>" },
        { QStringLiteral("photos.tar/2024"), "<dir>" }, { QStringLiteral("photos.tar/2024/beach.jpg"), "jpeg bytes" },
        { QStringLiteral("photos.tar/notes.txt"), "n" } };
    EXPECT_EQ(Snapshot(right.path()), expected);
    EXPECT_TRUE(std::any_of(rightPanel.AllItems().begin(), rightPanel.AllItems().end(),
        [](const FileItemPtr& row) { return row->Name() == QStringLiteral("photos.tar"); }));

    // No archive among the targets: nothing is asked, nothing made.
    dialogs->Asked.clear();
    // No answer is queued here and none should be needed, because a.txt is not an archive.
    Cursor(leftPanel, QStringLiteral("a.txt"));
    Run(coordinator.UnpackAsync(leftPanel.Selection(), rightPanel.Selection()));
    EXPECT_TRUE(dialogs->Asked.isEmpty());
    EXPECT_EQ(Snapshot(right.path()), expected);
}

TEST_F(CoordinatorTest, UnpackOfHostileNamesWritesNothingOutsideTheTarget)
{
    // The target is a folder inside `right`, so anything that climbs out lands where we look.
    QDir(right.path()).mkpath(QStringLiteral("target"));
    // Seen from target/slip, "../evil.txt" leads to target, and "../../evil2.txt" leads to right.
    // "a/../../../evil3.txt" also ends in right: one step up leaves a, the next slip, the third
    // target. The absolute name would go to the root of the file system, so it has a check of its
    // own.
    Testing::WriteArchive(left.filePath(QStringLiteral("slip.zip")), Testing::FixtureFormat::Zip,
        Testing::FixtureFilter::None,
        { Testing::File("../evil.txt", "evil"), Testing::File("../../evil2.txt", "evil"),
            Testing::File("a/../../../evil3.txt", "evil"), Testing::File("/abs-evil.txt", "evil"),
            Testing::File("good.txt", "good") });
    Open(leftPanel, VfsPath::FromLocal(left.path()));
    Open(rightPanel, VfsPath::FromLocal(right.filePath(QStringLiteral("target"))));
    Cursor(leftPanel, QStringLiteral("slip.zip"));
    dialogs->Confirms.enqueue(true);
    Run(coordinator.UnpackAsync(leftPanel.Selection(), rightPanel.Selection()));
    // Covers all of right and not just the target, so that a file that climbed one or two levels
    // is caught.
    const QMap<QString, QByteArray> all = Snapshot(right.path());
    for (auto it = all.begin(); it != all.end(); ++it)
        EXPECT_TRUE(it.key() == QStringLiteral("target") || it.key() == QStringLiteral("target/slip")
            || it.key().startsWith(QStringLiteral("target/slip/")))
            << it.key().toStdString();
    // The harmless entry must still arrive. Refusing the whole archive would satisfy the other
    // checks but not this one.
    EXPECT_EQ(all.value(QStringLiteral("target/slip/good.txt")), "good");
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs-evil.txt")));
    EXPECT_EQ(Snapshot(left.path()).keys(),
        (QStringList { QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("report.txt"),
            QStringLiteral("slip.zip") }));
}

// What the archive's root listing keeps out is the job's to report: the unpack ends not
// complete and names each such entry, also when nothing else is in the archive.
TEST_F(CoordinatorTest, UnpackReportsTheNamesItLeftOut)
{
    // Unpacked is the complete expected content of the target. For only.zip that is just the
    // folder named after the archive, which is made even though no entry ends up in it.
    struct Case
    {
        const char* Archive;
        QList<FixtureEntry> Entries;
        QMap<QString, QByteArray> Unpacked;
    };
    const Case cases[] = {
        { "mixed.zip", { File("../evil.txt", "evil"), File("good.txt", "good") },
            { { QStringLiteral("mixed"), "<dir>" }, { QStringLiteral("mixed/good.txt"), "good" } } },
        { "only.zip", { File("../evil.txt", "evil") }, { { QStringLiteral("only"), "<dir>" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Archive);
        // A new target for each round, so the snapshot holds nothing from the archive before.
        QTemporaryDir target;
        const QString name = QString::fromLatin1(c.Archive);
        WriteArchive(left.filePath(name), FixtureFormat::Zip, FixtureFilter::None, c.Entries);
        Open(leftPanel, VfsPath::FromLocal(left.path()));
        Open(rightPanel, VfsPath::FromLocal(target.path()));
        Cursor(leftPanel, name);
        dialogs->Confirms.enqueue(true);
        Run(coordinator.UnpackAsync(leftPanel.Selection(), rightPanel.Selection()));
        EXPECT_EQ(Snapshot(target.path()), c.Unpacked);
        const QList<std::shared_ptr<IFileOperation>> jobs = queue->Operations();
        ASSERT_FALSE(jobs.isEmpty());
        // The queue keeps the jobs of earlier rounds, and the newest is at the end.
        const std::shared_ptr<IFileOperation>& job = jobs.last();
        // Faulted even for mixed.zip, where good.txt was unpacked: one left-out entry is enough to
        // keep the job from counting as complete.
        EXPECT_EQ(job->State(), OperationState::Faulted);
        ASSERT_EQ(job->LeftOut().size(), 1);
        // The reported name has a path in front of the entry's own name, so only its end is
        // compared.
        EXPECT_TRUE(job->LeftOut()[0].Name.endsWith(QStringLiteral("/../evil.txt")))
            << job->LeftOut()[0].Name.toStdString();
        EXPECT_TRUE(job->ErrorMessage().contains(QStringLiteral("../evil.txt"))) << job->ErrorMessage().toStdString();
    }
}

// ---- against the loopback servers ----

// Connects to the loopback server of `protocol` and makes a fresh folder there; none when the
// server is not running (the test then skips, or fails under NORVANE_REQUIRE_SERVERS=1).
struct RemoteFolder
{
    std::shared_ptr<RemoteFileSystemProvider> Provider;
    VfsPath Folder;
};

// The settings folder is where the store for host keys or TLS trust is kept. The caller passes a
// temporary one, so the user's real stores are not touched.
std::optional<RemoteFolder> ConnectRemote(const QString& protocol, const QString& settings)
{
    // Twelve hex digits of a new UUID make the name differ from run to run, so what another run
    // left on the server does not get in the way.
    const QString name = QStringLiteral("cmd-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    if (protocol == QLatin1String("sftp")) {
        const std::optional<Testing::SshTestServer> server = Testing::FindSshTestServer();
        if (!server)
            return std::nullopt;
        auto store = std::make_shared<FileKnownHostsStore>(settings);
        auto provider = std::make_shared<RemoteFileSystemProvider>(std::make_shared<SftpSessionFactory>(store));
        const VfsPath root = Testing::ConnectWithKey(*provider, *store, *server, QStringLiteral("cmd-sftp"));
        // Built from the server's home folder, with the scheme and authority of the connected
        // root, so that the path still leads to this connection. The FTP branch can simply append
        // the name to the root it got.
        const VfsPath folder(root.Scheme(), server->Home + QLatin1Char('/') + name, std::nullopt, root.Authority());
        provider->CreateDirectory(folder, {});
        return RemoteFolder { provider, folder };
    }
    // A missing port setting is taken to mean that the FTP server is not running.
    if (Testing::ServerSetting(QStringLiteral("FTP_PLAIN_PORT")).isEmpty())
        return std::nullopt;
    NetworkConnectionConfig connection;
    connection.Id = QStringLiteral("cmd-ftp");
    connection.Protocol = QStringLiteral("ftp");
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = Testing::ServerSetting(QStringLiteral("FTP_PLAIN_PORT")).toInt();
    connection.Username = Testing::ServerSetting(QStringLiteral("FTP_USER"));
    auto provider = std::make_shared<RemoteFileSystemProvider>(
        std::make_shared<FtpSessionFactory>(std::make_shared<FileTlsTrustStore>(settings)));
    // The password is handed over separately and is not part of the connection's configuration.
    const VfsPath root = provider->Connect(connection, Testing::ServerSetting(QStringLiteral("FTP_PASSWORD")), {});
    const VfsPath folder = root.AppendName(name);
    provider->CreateDirectory(folder, {});
    return RemoteFolder { provider, folder };
}

QByteArray ReadAll(IFileSystemProvider& provider, const VfsPath& path)
{
    auto stream = provider.OpenRead(path, {});
    QByteArray data = stream->ReadAll();
    // Closed before returning, so no transfer is still open when the next command uses the same
    // provider.
    stream->Close();
    return data;
}

QStringList RowNames(const FilePanelViewModel& panel)
{
    QStringList names;
    for (const FileItemPtr& row : panel.AllItems())
        if (!row->IsParent)
            names << row->Name();
    // Sorted here so that the expected lists do not depend on the order in which the panel shows
    // its rows.
    names.sort();
    return names;
}

class CoordinatorRemoteTest : public CoordinatorTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(CoordinatorRemoteTest, CommandsRunAgainstTheRealServer)
{
    QTemporaryDir settings;
    const std::optional<RemoteFolder> remote = ConnectRemote(QString::fromLatin1(GetParam()), settings.path());
    // A missing server normally skips the test, so it can run on a machine without one. Where
    // servers are required, it fails instead, or the gap would go unnoticed.
    if (!remote) {
        if (Testing::ServersRequired())
            FAIL() << "The " << GetParam() << " test server is not running (tests/servers/start-all.sh)";
        GTEST_SKIP() << "No " << GetParam() << " test server";
    }
    // The fixture's registry does not know the connected provider, so this test needs its own
    // registry, and with it its own panels and coordinator.
    auto withRemote = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> {
        std::make_shared<LocalFileSystemProvider>(), remote->Provider });
    FilePanelViewModel local { QStringLiteral("L"), withRemote, volumes };
    FilePanelViewModel server { QStringLiteral("R"), withRemote, volumes };
    FileOperationCoordinator subject { { withRemote, queue, trash, dialogs, config, nullptr, nullptr } };
    Open(local, VfsPath::FromLocal(left.path()));
    Open(server, remote->Folder);

    // Copy up two marked files.
    Mark(local, QStringLiteral("a.txt"));
    Mark(local, QStringLiteral("b.txt"));
    dialogs->Confirms.enqueue(true);
    Run(subject.CopyAsync(local.Selection(), server.Selection(), false));
    // The server panel is not navigated again after the copy, so its rows also show that the
    // command refreshed it.
    EXPECT_EQ(RowNames(server), (QStringList { QStringLiteral("a.txt"), QStringLiteral("b.txt") }));
    EXPECT_EQ(ReadAll(*remote->Provider, remote->Folder.AppendName(QStringLiteral("b.txt"))), "b.txt");
    EXPECT_EQ(local.MarkedCount(), 0);

    // Rename there; a name that would leave the folder is refused in the panel.
    Cursor(server, QStringLiteral("a.txt"));
    dialogs->Prompts.enqueue(QStringLiteral("renamed.txt"));
    Run(subject.RenameAsync(server.Selection()));
    Cursor(server, QStringLiteral("b.txt"));
    dialogs->Prompts.enqueue(QStringLiteral("../b.txt"));
    Run(subject.RenameAsync(server.Selection()));
    EXPECT_EQ(server.ErrorText(), QStringLiteral("\"../b.txt\" is not a valid name."));
    dialogs->Prompts.enqueue(QStringLiteral("d/e"));
    Run(subject.MakeDirectoryAsync(server.Selection()));
    EXPECT_EQ(RowNames(server),
        (QStringList { QStringLiteral("b.txt"), QStringLiteral("d"), QStringLiteral("renamed.txt") }));
    // The panel lists only the first level, d, so the inner folder is looked up through the
    // provider.
    EXPECT_TRUE(
        remote->Provider->Exists(remote->Folder.AppendName(QStringLiteral("d")).AppendName(QStringLiteral("e")), {}));

    // Copy back down into a fresh local folder, then delete there for good: a remote delete
    // always asks and never goes to the trash.
    QDir(left.path()).mkdir(QStringLiteral("down"));
    Open(local, VfsPath::FromLocal(left.filePath(QStringLiteral("down"))));
    Cursor(server, QStringLiteral("renamed.txt"));
    dialogs->Confirms.enqueue(true);
    Run(subject.CopyAsync(server.Selection(), local.Selection(), false));
    QFile down(left.filePath(QStringLiteral("down/renamed.txt")));
    ASSERT_TRUE(down.open(QIODevice::ReadOnly));
    // The content is still "a.txt", the original name: the bytes made the way up, through the
    // rename, and back down unchanged.
    EXPECT_EQ(down.readAll(), "a.txt");

    // The earlier commands recorded their questions too, and the comparison below expects the
    // delete's question alone.
    dialogs->Asked.clear();
    Mark(server, QStringLiteral("renamed.txt"));
    Mark(server, QStringLiteral("d"));
    dialogs->Confirms.enqueue(true);
    // Asks for the trash, but the files are remote, so the question says "permanently" as in
    // DeleteTable. The folder d still contains e, so this also covers removing a folder with
    // content.
    Run(subject.DeleteAsync(server.Selection(), false));
    EXPECT_EQ(dialogs->Asked, QStringList { QStringLiteral("Delete permanently | Delete permanently: 2 item(s)?") });
    EXPECT_TRUE(trash->Trashed.isEmpty());
    EXPECT_EQ(RowNames(server), QStringList { QStringLiteral("b.txt") });

    // Has to come before Dispose, while the connection is still usable. It is recursive because
    // b.txt is still in the folder.
    remote->Provider->Delete(remote->Folder, true, {});
    remote->Provider->Dispose();
}

// The name function puts the protocol in the test's name, so a report or a filter shows "sftp" or
// "ftp" instead of an index.
INSTANTIATE_TEST_SUITE_P(Servers, CoordinatorRemoteTest, ::testing::Values("sftp", "ftp"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace Norvane

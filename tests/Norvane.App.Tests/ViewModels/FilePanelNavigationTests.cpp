/*
 * Drives a FilePanelViewModel through listing, history, failures, comments, the drive list,
 * archives, links and closing. Most tests run on in-memory file systems whose single operations
 * can be told to stall or throw; those about real folders use a temporary directory. Navigation is
 * asynchronous: a test starts it, keeps the future, looks at the panel while a stall holds the
 * listing, then awaits the end. The registry picks the file system by the path's scheme, so each
 * path must be made for the tree it is meant for. Every test gets a fixture of its own, so faults
 * and recorded questions do not carry over.
 */
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Services/IConnectionGateway.h"
#include "Norvane.App/Services/IFileLauncher.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/PanelActions.h"
#include "Norvane.Core/Connections/ConnectionsFileSystemProvider.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Support/MemoryFileSystemProvider.h"
#include "Support/PanelTestSupport.h"
#include "Support/RecordingConfigService.h"

#include "ScopedSettingsHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Reads the rows as shown, the ".." row included. AllItems leaves that row out, so the same entry
// has an index one lower there.
QStringList Names(const FilePanelViewModel& panel)
{
    QStringList names;
    for (const FileItemPtr& row : panel.Items()->Rows())
        names.append(row->Name());
    return names;
}

class PanelNavigation : public ::testing::Test
{
protected:
    // The contents are as long as their digits say (1, 2 and 3 bytes), which the status text is
    // checked against.
    PanelNavigation()
    {
        mem->AddFile(QStringLiteral("/a/one.txt"), "1");
        mem->AddFolder(QStringLiteral("/a/sub"));
        mem->AddFile(QStringLiteral("/b/two.txt"), "22");
        mem->AddFile(QStringLiteral("/b/three.txt"), "333");
    }

    // Without settings the panel uses its built-in defaults. Connections, launcher and
    // localization are left empty; tests that need them build the panel themselves.
    std::unique_ptr<FilePanelViewModel> MakePanel(std::shared_ptr<IConfigService> settings = nullptr)
    {
        return std::make_unique<FilePanelViewModel>(QStringLiteral("Left"),
            PanelServices {
                .Registry = registry, .Volumes = volumes, .Settings = settings, .ElevatedBrowse = gateway });
    }

    // Gives a path of the "mem" scheme only. Paths for the other tree come from disk->PathOf, or
    // the registry would send the request to the wrong file system.
    VfsPath Mem(const char* path) const { return mem->PathOf(QString::fromUtf8(path)); }

    std::shared_ptr<MemoryFileSystemProvider> mem = std::make_shared<MemoryFileSystemProvider>();
    // A second memory tree standing in for the local disk where a test needs "file" rules
    // together with injected faults.
    std::shared_ptr<MemoryFileSystemProvider> disk = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("file"));
    // Members are initialised in the order they are declared, so this must stay below mem and
    // disk; above them it would copy pointers that do not exist yet.
    std::shared_ptr<VfsRegistry> registry
        = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { mem, disk });
    std::shared_ptr<FixedVolumes> volumes = std::make_shared<FixedVolumes>();
    std::shared_ptr<FakeElevatedBrowseGateway> gateway = std::make_shared<FakeElevatedBrowseGateway>();
};

} // namespace

TEST_F(PanelNavigation, ListsWithAParentRowAndTheCursorOnIt)
{
    auto panel = MakePanel();
    // Until a first folder is shown the tab carries the panel's own name.
    EXPECT_EQ(panel->TabTitle(), QStringLiteral("Left"));
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem("/a"), true)));
    EXPECT_EQ(Names(*panel), (QStringList { "..", "sub", "one.txt" }));
    EXPECT_EQ(panel->SelectedItem(), panel->ParentItem());
    EXPECT_EQ(panel->CurrentPathText(), QStringLiteral("/a"));
    EXPECT_EQ(panel->TabTitle(), QStringLiteral("a"));
    EXPECT_FALSE(panel->IsLoading());
    // The ".." row is not counted as a folder, and the one byte is that of one.txt.
    EXPECT_EQ(panel->StatusSummary(), QStringLiteral("1 folders, 1 files · 1 B"));

    // The root has nothing above it, so there is no ".." row and the cursor goes to the first real
    // entry.
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem("/"), true)));
    EXPECT_EQ(panel->ParentItem(), nullptr);
    EXPECT_EQ(panel->Items()->At(0)->Name(), QStringLiteral("a"));
    EXPECT_EQ(panel->SelectedItem(), panel->Items()->At(0));
}

TEST_F(PanelNavigation, ANewerNavigationOwnsThePanelWhateverTheOlderDoesLater)
{
    auto panel = MakePanel();
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem("/a"), true)));
    // A folder-size walk of the first listing, held inside its folder.
    auto sizeStall = mem->StallOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/a/sub"));
    // AllItems has no ".." row and lists folders first, so index 0 is "sub".
    const FileItemPtr sub = panel->AllItems().at(0);
    const QFuture<void> size = panel->ComputeFolderSizeAsync(sub);
    // The walk must be inside the folder before the next navigation starts, or it could end before
    // there is anything to cancel. This stall is never released: the cancellation alone has to end
    // it.
    ASSERT_TRUE(sizeStall->Reached.Wait());

    // A's listing fails late, ignoring its cancellation; B is held until the test lets it go.
    auto gate = std::make_shared<Signal>();
    // The signal is shared with the fault's lambda, which may still run on a worker thread after
    // this function has returned.
    mem->AddFolder(QStringLiteral("/late"));
    mem->FailOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/late"), [gate] {
        (void)gate->Wait();
        throw IoError(QStringLiteral("late failure"));
    });
    auto bStall = mem->StallOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/b"));
    const QFuture<void> a = panel->NavigateCoreAsync(Mem("/late"), true);
    // Started while A is still pending, so from here on the panel belongs to B and nothing A does
    // may show.
    const QFuture<void> b = panel->NavigateCoreAsync(Mem("/b"), true);
    ASSERT_TRUE(Await(size));
    EXPECT_EQ(sub->SizeText(), QStringLiteral("<DIR>")); // the walk was cancelled

    gate->Set();
    ASSERT_TRUE(Await(a));
    // A has ended by now, but the loading mark, the error text and the path are B's to change: A's
    // failure must not clear the first, set the second or move the third.
    EXPECT_TRUE(panel->IsLoading());
    EXPECT_FALSE(panel->ErrorText().has_value());
    EXPECT_EQ(panel->CurrentPathText(), QStringLiteral("/a"));

    // Letting B go only once it has reached the stall makes sure its listing was still open during
    // the checks above.
    ASSERT_TRUE(bStall->Reached.Wait());
    bStall->Release();
    ASSERT_TRUE(Await(b));
    EXPECT_FALSE(panel->IsLoading());
    EXPECT_EQ(Names(*panel), (QStringList { "..", "three.txt", "two.txt" }));
    // "/late" never became the panel's folder, so it leaves no trace: the way back leads straight
    // to "/a".
    EXPECT_EQ(panel->BackHistory(), (QList<VfsPath> { Mem("/a") }));
    EXPECT_FALSE(panel->ErrorText().has_value());
}

TEST_F(PanelNavigation, HistoryMovesBothWaysAndANewNavigationDropsTheForwardStack)
{
    auto panel = MakePanel();
    // Leaves "/a" and "/b" to go back to, with "/a/sub" shown. Each step is awaited, since a newer
    // navigation would cancel one still running.
    for (const char* p : { "/a", "/b", "/a/sub" })
        ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem(p), true)));
    ASSERT_TRUE(Await(panel->GoBackAsync()));
    ASSERT_TRUE(Await(panel->GoBackAsync()));
    EXPECT_EQ(panel->CurrentPathText(), QStringLiteral("/a"));
    EXPECT_FALSE(panel->CanGoBack());
    // Going forward takes one entry, "/b", and leaves "/a/sub", so both directions stay open. The
    // step back after it makes the forward entries two again.
    ASSERT_TRUE(Await(panel->GoForwardAsync()));
    EXPECT_EQ(panel->CurrentPathText(), QStringLiteral("/b"));
    EXPECT_TRUE(panel->CanGoForward());
    ASSERT_TRUE(Await(panel->GoBackAsync()));
    EXPECT_EQ(panel->CurrentPathText(), QStringLiteral("/a"));

    // Refreshing records nothing; up selects the folder just left.
    ASSERT_TRUE(Await(panel->RefreshAsync()));
    EXPECT_EQ(panel->ForwardHistory().size(), 2);
    // The target is also one of the forward entries, yet an ordinary navigation is not a step
    // forward: it clears them all.
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem("/a/sub"), true)));
    EXPECT_FALSE(panel->CanGoForward());
    ASSERT_TRUE(Await(panel->NavigateUpAsync()));
    EXPECT_EQ(panel->CurrentPathText(), QStringLiteral("/a"));
    ASSERT_NE(panel->SelectedItem(), nullptr);
    // Going up puts the cursor on the folder just left instead of on "..", so that Enter leads
    // straight back.
    EXPECT_EQ(panel->SelectedItem()->Name(), QStringLiteral("sub"));
}

TEST_F(PanelNavigation, AVanishedFolderFallsBackToItsNearestAncestorAndAnotherMissingFolderIsAnError)
{
    // A real directory, because the folder has to vanish behind the panel's back.
    QTemporaryDir temp;
    ASSERT_TRUE(QDir(temp.path()).mkpath(QStringLiteral("x/y")));
    auto local = std::make_shared<LocalFileSystemProvider>();
    auto localRegistry = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { local });
    FilePanelViewModel panel(QStringLiteral("Left"), localRegistry, volumes);
    const VfsPath y = VfsPath::FromLocal(temp.path() + QStringLiteral("/x/y"));
    ASSERT_TRUE(Await(panel.NavigateCoreAsync(y, true)));
    ASSERT_TRUE(QDir(temp.path() + QStringLiteral("/x/y")).removeRecursively());

    // The refresh finds "x/y" gone and climbs to "x", the nearest folder that still exists.
    ASSERT_TRUE(Await(panel.RefreshAsync()));
    EXPECT_EQ(panel.CurrentPathText(), temp.path() + QStringLiteral("/x"));
    // The move to the ancestor is not recorded, since a step back would lead to the folder that is
    // gone.
    EXPECT_FALSE(panel.CanGoBack());
    EXPECT_FALSE(panel.ErrorText().has_value());

    // This folder was never shown, so there is no climbing: although its parent exists, the panel
    // stays on "x" and reports the error.
    ASSERT_TRUE(Await(panel.NavigateCoreAsync(VfsPath::FromLocal(temp.path() + QStringLiteral("/gone")), true)));
    EXPECT_EQ(panel.CurrentPathText(), temp.path() + QStringLiteral("/x"));
    EXPECT_TRUE(panel.ErrorText().has_value());
}

TEST_F(PanelNavigation, ADeniedLocalFolderIsOfferedForAdministratorAccess)
{
    disk->AddFolder(QStringLiteral("/locked"));
    // The fault stays in force, so both visits below meet the same refusal and only the gateway's
    // answer differs.
    disk->FailOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/locked"),
        [] { throw AccessDeniedError(QStringLiteral("Access denied.")); });
    auto panel = MakePanel();
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem("/a"), true)));

    ASSERT_TRUE(Await(panel->NavigateCoreAsync(disk->PathOf(QStringLiteral("/locked")), true)));
    EXPECT_EQ(panel->ErrorText(), QStringLiteral("Access denied."));
    EXPECT_EQ(panel->CurrentPathText(), QStringLiteral("/a"));
    // The gateway was asked once and had no answer, so the refusal itself is shown and the panel
    // stays where it was.
    ASSERT_EQ(gateway->Offered.size(), 1);

    // With an answer the panel goes to the folder the gateway names, not to the one asked for, and
    // the old error text goes away.
    gateway->Answer = Mem("/b");
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(disk->PathOf(QStringLiteral("/locked")), true)));
    EXPECT_EQ(panel->CurrentPathText(), QStringLiteral("/b"));
    EXPECT_FALSE(panel->ErrorText().has_value());

    // Other file systems get the error text without a question.
    mem->FailOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/a"),
        [] { throw AccessDeniedError(QStringLiteral("No.")); });
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem("/a"), true)));
    EXPECT_EQ(panel->ErrorText(), QStringLiteral("No."));
    // Still 2: the refusal on the "mem" tree brought no further question.
    EXPECT_EQ(gateway->Offered.size(), 2);
}

TEST_F(PanelNavigation, CommentsApplyIgnoringCaseAndAnUnreadableOrSupersededFileGivesNone)
{
    // One line for each entry: the name, in quotes if need be, then its text. "ONE.TXT" must find
    // one.txt, and the line for two.txt names nothing in this folder and is passed over.
    mem->AddFile(QStringLiteral("/a/DESCRIPT.ION"), "ONE.TXT first file\r\n\"sub\" a folder\r\ntwo.txt from a\r\n");
    auto panel = MakePanel();
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem("/a"), true)));
    EXPECT_EQ(Names(*panel), (QStringList { "..", "sub", "one.txt" })); // the file itself is never listed
    EXPECT_EQ(panel->AllItems().at(1)->Comment(), QStringLiteral("first file"));
    EXPECT_EQ(panel->AllItems().at(0)->Comment(), QStringLiteral("a folder"));

    // The file exists and is found in the listing; only opening it fails. Comments are an extra,
    // so the listing succeeds without them and shows no error.
    mem->AddFile(QStringLiteral("/b/descript.ion"), "two.txt x\r\n");
    mem->FailOn(MemoryFileSystemProvider::Op::OpenRead, QStringLiteral("/b/descript.ion"),
        [] { throw AccessDeniedError(QStringLiteral("denied")); });
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem("/b"), true)));
    EXPECT_FALSE(panel->ErrorText().has_value());
    for (const FileItemPtr& row : panel->AllItems())
        EXPECT_FALSE(row->Comment().has_value());

    // A comment read still running when the next navigation starts is never applied.
    auto stall = mem->StallOn(MemoryFileSystemProvider::Op::OpenRead, QStringLiteral("/a/DESCRIPT.ION"));
    const QFuture<void> first = panel->NavigateCoreAsync(Mem("/a"), true);
    // A blocking Wait would hold up the very thread that has to start the read, and the stall
    // would never be reached.
    ASSERT_TRUE(SpinUntil([&] { return stall->Reached.IsSet(); })); // the read starts from the UI thread
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem("/b"), false)));
    // Released only after the newer navigation is done, so the old read ends at the worst moment,
    // with the rows of "/b" already in place.
    stall->Release();
    ASSERT_TRUE(Await(first));
    EXPECT_FALSE(panel->IsLoading());
    EXPECT_TRUE(first.isCanceled());
    // The comment file of "/b" still cannot be opened, so any text found here could only have come
    // from the old read.
    for (const FileItemPtr& row : panel->AllItems())
        EXPECT_FALSE(row->Comment().has_value()) << qPrintable(row->Name());
}

TEST_F(PanelNavigation, HiddenEntriesFollowTheSettingAndAreShownWithoutSettings)
{
    QTemporaryDir temp;
    // The comment file is never listed, however its name is written. That leaves "plain" when
    // hidden files are off and ".dot" as well when no settings say so: 1 and 2 rows.
    for (const char* name : { ".dot", "plain", "Descript.Ion" }) {
        QFile f(temp.path() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto local = std::make_shared<LocalFileSystemProvider>();
    auto localRegistry = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { local });
    auto settings = std::make_shared<RecordingConfigService>();
    settings->Current().SetShowHiddenFiles(false);
    const VfsPath folder = VfsPath::FromLocal(temp.path());
    FilePanelViewModel withSettings(
        QStringLiteral("Left"), PanelServices { .Registry = localRegistry, .Volumes = volumes, .Settings = settings });
    ASSERT_TRUE(Await(withSettings.NavigateCoreAsync(folder, true)));
    EXPECT_EQ(withSettings.AllItems().size(), 1);
    FilePanelViewModel without(QStringLiteral("Left"), localRegistry, volumes);
    ASSERT_TRUE(Await(without.NavigateCoreAsync(folder, true)));
    EXPECT_EQ(without.AllItems().size(), 2);
}

TEST_F(PanelNavigation, PathEditStaysOnTheFileSystemOfThePanel)
{
    auto panel = MakePanel();
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem("/a"), true)));
    panel->BeginEditPath();
    EXPECT_EQ(panel->PathEditText(), QStringLiteral("/a"));
    // The blanks are trimmed. A bare "/b" carries no scheme and would also read as a disk path,
    // but it has to be taken on the file system the panel is showing.
    panel->SetPathEditText(QStringLiteral("  /b  "));
    ASSERT_TRUE(Await(panel->CommitPathEditAsync()));
    EXPECT_FALSE(panel->IsEditingPath());
    ASSERT_TRUE(panel->CurrentPath().has_value());
    EXPECT_EQ(panel->CurrentPath()->Scheme(), QStringLiteral("mem"));
    EXPECT_EQ(panel->CurrentPathText(), QStringLiteral("/b"));
}

TEST_F(PanelNavigation, CloseCancelsTheRunningNavigation)
{
    auto panel = MakePanel();
    auto stall = mem->StallOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/b"));
    const QFuture<void> running = panel->NavigateCoreAsync(Mem("/b"), true);
    // Closing before the listing has begun would test something else, so the test waits until it
    // is held.
    ASSERT_TRUE(stall->Reached.Wait());
    panel->Close();
    // The stall is never released, so the future can only end through the cancellation that Close
    // brings.
    ASSERT_TRUE(Await(running));
    EXPECT_FALSE(panel->IsLoading());
    // No folder had been shown before, so a navigation cut short leaves the panel without a path.
    EXPECT_FALSE(panel->CurrentPath().has_value());
}

namespace {

// Answers at once with whatever the test put in Root and notes which ids were asked for, so a test
// can tell opening a connection from listing it.
class FakeConnectionGateway : public IConnectionGateway
{
public:
    QFuture<std::optional<VfsPath>> OpenAsync(const QString& id) override
    {
        Opened.append(id);
        return QtFuture::makeReadyFuture(Root);
    }
    // Drops the password and counts as an ordinary opening in the same list.
    QFuture<std::optional<VfsPath>> OpenWithPasswordAsync(const QString& id, const QString&) override
    {
        return OpenAsync(id);
    }
    // Empty until a test sets it, which stands for an opening that led to no folder.
    std::optional<VfsPath> Root;
    QStringList Opened;
};

class FailingLauncher : public IFileLauncher
{
public:
    // Notes the file first and then fails through the future, not by throwing, so the failure
    // reaches the panel the way that of a finished launch would.
    QFuture<void> LaunchAsync(const VfsPath& file, CancellationToken) override
    {
        Launched.append(file);
        return FailedFuture<void>(IoError(QStringLiteral("no program")));
    }
    QList<VfsPath> Launched;
};

} // namespace

TEST_F(PanelNavigation, DriveListConnectionsAndOpeningRows)
{
    const ScopedEnvironment noHome { { "HOME", std::nullopt } }; // no quick-access folders
    auto settings = std::make_shared<RecordingConfigService>();
    // Has no name, so its host has to serve as the label.
    NetworkConnectionConfig shown;
    shown.Id = QStringLiteral("c1");
    shown.Host = QStringLiteral("files.example");
    shown.ShowInDriveList = true;
    // ShowInDriveList is left at its default, which keeps this connection out of the drive list.
    NetworkConnectionConfig hidden;
    hidden.Id = QStringLiteral("c2");
    hidden.Name = QStringLiteral("Quiet");
    settings->Current().Connections() = { shown, hidden };
    volumes->Volumes = { { QStringLiteral("/"), VfsPath::FromLocal(QStringLiteral("/")) } };
    auto connections = std::make_shared<FakeConnectionGateway>();
    auto launcher = std::make_shared<FailingLauncher>();
    // The labels are read right after this without a refresh, so settings and volumes must be
    // filled in before the panel is built.
    FilePanelViewModel panel(QStringLiteral("Left"),
        PanelServices { .Registry = registry,
            .Volumes = volumes,
            .Connections = connections,
            .Settings = settings,
            .Launcher = launcher,
            .ElevatedBrowse = gateway });
    QStringList labels;
    for (const VolumeEntry& v : panel.Volumes()->Rows())
        labels.append(v.Label);
    // The drives come first, then the connections marked for the list, and last the entry that
    // leads to all of them.
    EXPECT_EQ(labels, (QStringList { "/", "files.example", "Network connections" }));
    // The entry points at the connection's node, not at a folder on the server, so building the
    // list opens nothing.
    EXPECT_EQ(panel.Volumes()->At(1).Root, ConnectionsFileSystemProvider::NodePath(QStringLiteral("c1")));

    // A row of the connections list opens that connection instead of listing it.
    connections->Root = Mem("/b");
    // Built by hand as a folder row with the node path of c2, to show that a connection kept out
    // of the drive list can still be opened from its row.
    const auto netRow = FileItemViewModel::FromEntry(
        { QStringLiteral("Quiet"), ConnectionsFileSystemProvider::NodePath(QStringLiteral("c2")), 0, {}, {},
            FileEntryAttributes::None, true, false },
        nullptr);
    ASSERT_TRUE(Await(panel.EnterAsync(netRow)));
    EXPECT_EQ(connections->Opened, (QStringList { "c2" }));
    EXPECT_EQ(panel.CurrentPathText(), QStringLiteral("/b"));

    // Row 0 of "/b" is three.txt, a file, so Enter hands it to the launcher. The failure becomes
    // the panel's error text with the file's name in front.
    ASSERT_TRUE(Await(panel.EnterAsync(panel.AllItems().at(0))));
    EXPECT_EQ(launcher->Launched.size(), 1);
    EXPECT_EQ(panel.ErrorText(), QStringLiteral("Cannot open three.txt: no program"));
}

TEST_F(PanelNavigation, LeavingAnArchiveRootSelectsTheArchiveFile)
{
    // A plain memory tree under the "zip" scheme: the listing comes from here, and the bytes of
    // pack.zip are never unpacked.
    auto zip = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("zip"), ProviderCapabilities::None);
    zip->AddFile(QStringLiteral("/inner.txt"), "x");
    disk->AddFile(QStringLiteral("/d/pack.zip"), "zip bytes");
    disk->AddFile(QStringLiteral("/d/other.txt"), "o");
    auto withZip = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { disk, zip });
    FilePanelViewModel panel(QStringLiteral("Left"), withZip, volumes);
    // The third argument ties the root to the archive file. Without it nothing would say which
    // folder lies above.
    const VfsPath root(QStringLiteral("zip"), QStringLiteral("/"), disk->PathOf(QStringLiteral("/d/pack.zip")));
    ASSERT_TRUE(Await(panel.NavigateCoreAsync(root, true)));
    // The root's own path "/" has no name to show, so the tab takes that of the archive file.
    EXPECT_EQ(panel.TabTitle(), QStringLiteral("pack.zip"));
    EXPECT_EQ(panel.ParentItem()->Path(), disk->PathOf(QStringLiteral("/d")));
    // Going up crosses from the "zip" scheme to "file" and selects the archive as it would a
    // folder just left.
    ASSERT_TRUE(Await(panel.NavigateUpAsync()));
    EXPECT_EQ(panel.CurrentPathText(), QStringLiteral("/d"));
    ASSERT_NE(panel.SelectedItem(), nullptr);
    EXPECT_EQ(panel.SelectedItem()->Name(), QStringLiteral("pack.zip"));
    // Leaving by going up is recorded like any other move, so back leads into the archive again.
    EXPECT_EQ(panel.BackHistory(), (QList<VfsPath> { root }));
}

// A tab closed while its folder is still listing: every follow-up step that was waiting on the
// listing is dropped, and whoever awaits the step sees it cancelled instead of a crash.
TEST_F(PanelNavigation, AFollowUpOfAPendingListingEndsCancelledWhenThePanelGoes)
{
    struct Step
    {
        const char* Name;
        const char* Listed; // the folder whose listing the step waits for
        std::function<QFuture<void>(FilePanelViewModel&)> Start;
    };
    // Listed differs because the steps read different folders: a refresh reads the current one
    // again, up reads its parent, and reveal reads the folder that holds the wanted file. The file
    // "one" need not exist, as no case gets past the listing.
    const Step steps[] {
        { "refresh", "/a/sub", [](FilePanelViewModel& panel) { return panel.RefreshAsync(); } },
        { "up", "/a", [](FilePanelViewModel& panel) { return panel.NavigateUpAsync(); } },
        { "reveal", "/a/sub", [this](FilePanelViewModel& panel) { return panel.RevealAsync(Mem("/a/sub/one")); } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        // Each case needs a panel of its own, because it ends by destroying it.
        auto panel = MakePanel();
        // Must finish before the stall is set; two of the cases stall this very folder.
        ASSERT_TRUE(Await(panel->NavigateCoreAsync(Mem("/a/sub"), true)));
        const auto stall = mem->StallOn(MemoryFileSystemProvider::Op::Enumerate, QString::fromUtf8(step.Listed));
        const QFuture<void> pending = step.Start(*panel);
        // The listing has to be under way, so that the follow-up is really waiting when the panel
        // goes.
        ASSERT_TRUE(stall->Reached.Wait());

        // Destroys the panel while the listing is still held, so the step waiting on it has no
        // panel left to work on.
        panel.reset();

        // Awaited before the stall is released: the caller's future has to end by the
        // cancellation, not by the listing coming back.
        ASSERT_TRUE(Await(pending));
        EXPECT_TRUE(pending.isCanceled());
        stall->Release(); // the next case lists the same folders
    }
}

namespace {

// Translates a single key and gives the fallback for the rest, so one list can show both a
// translated label and a configured one.
class QuickLabels final : public ILocalizationService
{
public:
    QList<LanguageInfo> Languages() const override { return {}; }
    QString Translate(const QString& key, const std::optional<QString>& fallback) const override
    {
        // Without a fallback the key itself comes back, so a label is never missing.
        return key == QLatin1String("vol.home") ? QStringLiteral("Zuhause") : fallback.value_or(key);
    }
    QString Format(const QString& key, const QVariantList&) const override { return key; }
    void SetLanguage(const QString&) override { }
    Event<>& LanguageChanged() override { return m_changed; }

private:
    // Never raised here; it is a member because LanguageChanged has to return a reference that
    // lives as long as the object.
    Event<> m_changed;
};

// Standard folders are given by key with no path, which is then found from the home folder; the
// user's own have an empty key and a path.
QuickFolderConfig Quick(const char* key, const char* name, const QString& path, bool visible)
{
    QuickFolderConfig f;
    f.Key = QString::fromLatin1(key);
    f.Name = QString::fromUtf8(name);
    f.Path = path;
    f.Visible = visible;
    return f;
}

} // namespace

// The drive list offers the visible quick-access folders that exist, after the drives.
TEST_F(PanelNavigation, DriveListShowsTheVisibleQuickAccessFoldersThatExist)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    const QString h = home.Path();
    // Made before the panels, as only folders that exist are offered. "Downloads" is left out on
    // purpose.
    for (const char* folder : { "Documents", "Music", "mine" })
        ASSERT_TRUE(QDir(h).mkpath(QString::fromLatin1(folder)));
    volumes->Volumes = { { QStringLiteral("/"), VfsPath::FromLocal(QStringLiteral("/")) } };
    // Joins label and path, so one comparison covers the texts, the targets and the order.
    const auto labelsAndRoots = [](const FilePanelViewModel& panel) {
        QStringList list;
        for (const VolumeEntry& v : panel.Volumes()->Rows())
            list.append(v.Label + QLatin1Char('=') + v.Root.ToLocalPath());
        return list;
    };

    auto settings = std::make_shared<RecordingConfigService>();
    // Each entry that must not appear fails on one point: Downloads and Gone do not exist, Music
    // is not visible, and the last has a good path but a key that is not known. "Zuhause" comes
    // from the translation, "Documents" from the fallback name.
    settings->Current().QuickFolders() = {
        Quick("vol.home", "Home", {}, true),
        Quick("vol.documents", "Documents", {}, true),
        Quick("vol.downloads", "Downloads", {}, true), // not made
        Quick("vol.music", "Music", {}, false), // made, but hidden
        Quick("", "Mine", h + "/mine", true),
        Quick("", "Gone", h + "/gone", true),
        Quick("vol.unknown", "Unknown", h, true),
    };
    FilePanelViewModel panel(QStringLiteral("Left"),
        PanelServices { .Registry = registry,
            .Volumes = volumes,
            .Settings = settings,
            .Localization = std::make_shared<QuickLabels>(),
            .ElevatedBrowse = gateway });
    EXPECT_EQ(labelsAndRoots(panel),
        (QStringList { "/=/", "Zuhause=" + h, "Documents=" + h + "/Documents", "Mine=" + h + "/mine" }));
    EXPECT_EQ(panel.Volumes()->At(1).Root, VfsPath::FromLocal(h));

    // Without settings the built-in defaults serve; a folder made later shows at the next look.
    auto plain = MakePanel();
    // Music and "mine" exist on the disk but are not shown, so the defaults do not simply offer
    // every folder in the home.
    EXPECT_EQ(labelsAndRoots(*plain), (QStringList { "/=/", "Home=" + h, "Documents=" + h + "/Documents" }));
    ASSERT_TRUE(QDir(h).mkpath(QStringLiteral("Downloads")));
    // Whether a folder exists is checked when the list is built, so a new one appears after a
    // refresh and not by itself.
    plain->RefreshVolumes();
    EXPECT_EQ(labelsAndRoots(*plain),
        (QStringList { "/=/", "Home=" + h, "Documents=" + h + "/Documents", "Downloads=" + h + "/Downloads" }));
}

namespace {

// A file system that acts on no path through a link: entering names the folder a link leads to.
class LinkResolvingProvider final : public MemoryFileSystemProvider
{
public:
    // From a link's full path to its target. A path that is not in the map stands for itself.
    QMap<QString, QString> Links;
    // Looks up the whole path once: it follows neither a link further up the path nor a target
    // that is itself a link.
    VfsPath ResolveFolder(const VfsPath& folder, CancellationToken) override
    {
        return PathOf(Links.value(folder.Path(), folder.Path()));
    }
};

} // namespace

// A folder entered through a link shows as the folder it is, so every later request names the
// real path; going up, back or refreshing take the paths shown before as they stand, so a
// folder swapped for a link later is never followed to wherever it leads.
TEST_F(PanelNavigation, AFolderEnteredThroughALinkShowsItsRealPathAndIsNotResolvedAgain)
{
    auto linked = std::make_shared<LinkResolvingProvider>();
    linked->AddFile(QStringLiteral("/real/sub/one.txt"), "1");
    linked->AddFolder(QStringLiteral("/other"));
    // In the tree this is an ordinary empty folder. Listing it without resolving would show no
    // one.txt, so the rows checked below prove that the target was read.
    linked->AddFolder(QStringLiteral("/link/sub"));
    linked->Links[QStringLiteral("/link/sub")] = QStringLiteral("/real/sub");
    FilePanelViewModel panel(QStringLiteral("Left"),
        std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { linked }), volumes);

    // Gives the panel a shown folder to leave, so the link is entered from somewhere else and not
    // as the first folder.
    ASSERT_TRUE(Await(panel.NavigateCoreAsync(linked->PathOf(QStringLiteral("/other")), true)));
    ASSERT_TRUE(Await(panel.NavigateCoreAsync(linked->PathOf(QStringLiteral("/link/sub")), true)));
    EXPECT_EQ(panel.CurrentPathText(), QStringLiteral("/real/sub"));
    EXPECT_EQ(Names(panel), (QStringList { QStringLiteral(".."), QStringLiteral("one.txt") }));

    // From now on these would lead elsewhere.
    linked->Links[QStringLiteral("/real/sub")] = QStringLiteral("/other");
    // Now the folder shown and its parent both resolve to "/other". If refresh, up or back asked
    // ResolveFolder again, the panel would land there.
    linked->Links[QStringLiteral("/real")] = QStringLiteral("/other");
    ASSERT_TRUE(Await(panel.RefreshAsync()));
    EXPECT_EQ(panel.CurrentPathText(), QStringLiteral("/real/sub"));
    ASSERT_TRUE(Await(panel.NavigateUpAsync()));
    EXPECT_EQ(panel.CurrentPathText(), QStringLiteral("/real"));
    // The history holds the resolved "/real/sub", not the "/link/sub" that was asked for, and goes
    // back to it as it stands.
    ASSERT_TRUE(Await(panel.GoBackAsync()));
    EXPECT_EQ(panel.CurrentPathText(), QStringLiteral("/real/sub"));
}

namespace {

// Stands in for the administrator's file system: "/home/bob/rootfs" is bob's link, which now
// leads to "/"; the worker's side of it is tested with the real worker.
class ForeignLinkProvider final : public MemoryFileSystemProvider
{
public:
    // Only the exact path counts as another user's link. For any other folder the empty result
    // means that it is entered without a question.
    std::optional<ForeignLink> ForeignLinkAt(const VfsPath& folder, CancellationToken) override
    {
        if (folder.Path() != QLatin1String("/home/bob/rootfs"))
            return std::nullopt;
        return ForeignLink { QStringLiteral("rootfs"), QStringLiteral("bob"), PathOf(QStringLiteral("/")) };
    }
};

} // namespace

// Entering another user's link by the Enter key's action asks first, naming where it leads.
// No keeps the panel in its folder with its rows; Yes opens the folder the question named.
TEST_F(PanelNavigation, EnteringAnotherUsersLinkAsksFirstAndNoStaysInTheFolder)
{
    auto linked = std::make_shared<ForeignLinkProvider>();
    // Also makes "rootfs" a folder of the tree, so "/home/bob" has a row for the cursor to stand
    // on.
    linked->AddFile(QStringLiteral("/home/bob/rootfs/etc/conf"), "c");
    linked->AddFile(QStringLiteral("/home/bob/notes.txt"), "n");
    FilePanelViewModel panel(QStringLiteral("Left"),
        PanelServices {
            .Registry = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { linked }),
            .Volumes = volumes,
            .ElevatedBrowse = gateway });
    ASSERT_TRUE(Await(panel.NavigateCoreAsync(linked->PathOf(QStringLiteral("/home/bob")), true)));
    // Taken before the question, to show afterwards that No has left every row in place.
    const QStringList rows = Names(panel);
    PanelActions keys(panel);

    // The index is looked up in the shown rows, the ".." row included, which is the list that At
    // counts in.
    panel.SetSelectedItem(panel.Items()->At(rows.indexOf(QStringLiteral("rootfs"))));
    // FollowLinks has not been touched yet, which makes this answer No.
    ASSERT_TRUE(Await(keys.EnterCursorAsync()));
    ASSERT_EQ(gateway->LinkQuestions.size(), 1);
    // The question gets the link's name, its owner and its target, so the user sees where Yes
    // would lead.
    EXPECT_EQ(gateway->LinkQuestions[0], (QStringList { "rootfs", "bob", "/" }));
    EXPECT_EQ(panel.CurrentPathText(), QStringLiteral("/home/bob"));
    EXPECT_EQ(Names(panel), rows);
    EXPECT_FALSE(panel.IsLoading());

    gateway->FollowLinks = true;
    // The cursor still stands on "rootfs", as No moved nothing. The second press asks again, so
    // the earlier No was not remembered.
    ASSERT_TRUE(Await(keys.EnterCursorAsync()));
    EXPECT_EQ(gateway->LinkQuestions.size(), 2);
    // The panel shows the target itself, not "/home/bob/rootfs", so changing the link after the
    // answer cannot lead it elsewhere.
    EXPECT_EQ(panel.CurrentPathText(), QStringLiteral("/"));
}

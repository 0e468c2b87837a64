/*
 * Checks how the two sides of the main window keep their tabs: adding, closing and pinning them,
 * saving them to the settings, restoring them, and moving panels off a connection. The tests drive
 * the fixture's main window model with folders of two kinds: in-memory ones, which can stall and
 * do not count as local, and real ones below a temporary home. HOME points to that home, so a
 * fallback to the home folder gives a known path. Asynchronous calls are awaited before the panels
 * are read, because navigation finishes later than the call that starts it.
 */
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Errors.h"
#include "Support/MainWindowTestSupport.h"

#include "ScopedEnvironment.h"

#include <QPointer>

namespace Norvane {
namespace {

using namespace Testing;

class TabsTest : public MainWindowFixture
{
protected:
    // The environment is overridden after the base fixture is set up and before the test body
    // starts, so each fallback to home in a test resolves below Local().
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        home = std::make_unique<ScopedEnvironment>(
            std::initializer_list<std::pair<const char*, std::optional<QString>>> {
                { "HOME", Local() }, { "XDG_CONFIG_HOME", Local(QStringLiteral("xdg")) } });
    }

    // Gives the left side `count` tabs, each in its own memory folder "/t<i>".
    QList<FilePanelViewModel*> LeftTabs(int count)
    {
        PanelSideViewModel* side = model->LeftSide();
        for (int i = 0; i < count; ++i) {
            memory->AddFolder(QStringLiteral("/t%1").arg(i));
            // A side starts with one tab, so only the later ones are added: a count of 3 adds two.
            // The new tab becomes the active one, which is why Open can go through ActiveTab. On
            // return the last tab is active.
            if (i > 0) {
                EXPECT_TRUE(Await(model->AddTabAsync(side)));
            }
            Open(side->ActiveTab(), memory->PathOf(QStringLiteral("/t%1").arg(i)));
        }
        return side->TabList();
    }

    // Held as a member so that the override lasts for the whole test body.
    std::unique_ptr<ScopedEnvironment> home;
};

// One row of the closing table. An expectedCount equal to tabs means that the close is refused. In
// "middleSlides" tabs 0, 1 and 2 are open and 1 is active; closing 1 leaves two tabs, and old
// index 2 becomes active.
struct CloseCase
{
    const char* name;
    int tabs;
    int active;
    int pinned; // -1: none
    int closed; // the tab asked to close
    int expectedCount;
    int expectedActive; // index into the tabs before closing
};

class CloseTabTest : public TabsTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(CloseTabTest, ClosesAndActivatesTheTabThatTakesItsPlace)
{
    const CloseCase c = GetParam();
    const QList<FilePanelViewModel*> tabs = LeftTabs(c.tabs);
    if (c.pinned >= 0)
        tabs[c.pinned]->SetIsPinned(true);
    // LeftTabs leaves the last tab active, so the tab the case wants has to be chosen explicitly.
    model->SetActivePanel(tabs[c.active]);
    // A QPointer turns null when its object is deleted, so the deletion can be checked without
    // touching a freed panel.
    QPointer<FilePanelViewModel> closed = tabs[c.closed];
    const bool closes = c.expectedCount < c.tabs;
    QFuture<void> listing;
    if (closes) {
        // The tab is still listing a folder that does not answer.
        memory->AddFolder(QStringLiteral("/slow"));
        // The stall is in place before the navigation starts, and waiting for Reached makes sure
        // that the close happens in the middle of the listing.
        const auto stall = memory->StallOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/slow"));
        listing = tabs[c.closed]->NavigateCoreAsync(memory->PathOf(QStringLiteral("/slow")), true);
        ASSERT_TRUE(stall->Reached.Wait());
    }

    model->CloseTab(tabs[c.closed]);

    EXPECT_EQ(model->LeftSide()->Count(), c.expectedCount);
    // In the cases that close a tab, expectedActive differs from closed, so this pointer still
    // refers to a living panel.
    EXPECT_EQ(model->LeftSide()->ActiveTab(), tabs[c.expectedActive]);
    EXPECT_EQ(model->ActivePanel(), tabs[c.expectedActive]);
    EXPECT_TRUE(tabs[c.expectedActive]->IsActive());
    // This depends on the number of tabs alone: in "pinnedStays" the close is refused, yet with
    // two tabs the side still reports that a tab can be closed.
    EXPECT_EQ(model->LeftSide()->CanCloseTab(), c.expectedCount > 1);
    if (closes) {
        // Released: its listing stops (never released here, only cancelled) and the panel
        // is deleted once the event loop gets to it.
        EXPECT_FALSE(closed->IsActive());
        EXPECT_TRUE(Await(listing));
        // Delivers the pending deferred deletes at once, so the pointer can be checked on the next
        // line.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(closed.isNull());
    }
}

// Closing the last tab, index 2, activates index 1, the new last one. Closing 2 while 0 is active
// leaves 0 active. A side's only tab and a pinned tab both stay open. The lambda makes each case
// name part of the test name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Tabs, CloseTabTest,
    ::testing::Values(CloseCase { "middleSlides", 3, 1, -1, 1, 2, 2 },
        CloseCase { "lastGivesNewLast", 3, 2, -1, 2, 2, 1 }, CloseCase { "inactiveKeepsActive", 3, 0, -1, 2, 2, 0 },
        CloseCase { "onlyTabStays", 1, 0, -1, 0, 1, 0 }, CloseCase { "pinnedStays", 2, 1, 1, 1, 2, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TabsTest, SideRefusesMissingArgumentsAndCorrectsANullActiveTab)
{
    // A valid panel for the first constructor call, so that the missing name is its only bad
    // argument. The caller owns what CreatePanel returns.
    const std::unique_ptr<FilePanelViewModel> spare(model->CreatePanel(QStringLiteral("x")));
    EXPECT_THROW(PanelSideViewModel(QString(), spare.get()), ArgumentError);
    EXPECT_THROW(PanelSideViewModel(QStringLiteral("Left"), nullptr), ArgumentError);
    EXPECT_THROW(model->CloseTab(nullptr), ArgumentError);
    EXPECT_THROW(model->SetActivePanel(nullptr), ArgumentError);
    // The error comes straight out of the call and not through the returned future.
    EXPECT_THROW(model->AddTabAsync(nullptr), ArgumentError);

    const QList<FilePanelViewModel*> tabs = LeftTabs(2);
    model->LeftSide()->SetActiveTab(tabs[0]);
    model->LeftSide()->SetActiveTab(nullptr); // a list control clearing its selection
    EXPECT_EQ(model->LeftSide()->ActiveTab(), tabs[0]);
    // A panel of the other side is not found here, so Remove answers false and does not throw.
    EXPECT_FALSE(model->LeftSide()->Remove(model->RightPanel()));
}

TEST_F(TabsTest, NewTabOpensThePreviousFolderAndActivatesItsSide)
{
    OpenLocal(model->RightPanel(), QStringLiteral("right"));
    // Opening a folder on the right has not made that side active, so the switch checked below is
    // the work of AddTabAsync.
    ASSERT_EQ(model->ActiveSide(), model->LeftSide());
    ASSERT_TRUE(Await(model->AddTabAsync(model->RightSide())));
    EXPECT_EQ(model->ActiveSide(), model->RightSide());
    EXPECT_EQ(model->RightSide()->Count(), 2);
    EXPECT_EQ(model->ActivePanel()->CurrentPath(), VfsPath::FromLocal(Local(QStringLiteral("right"))));
    EXPECT_TRUE(model->ActivePanel()->IsActive());
    EXPECT_FALSE(model->LeftPanel()->IsActive());
    EXPECT_EQ(model->ActivePanelName(), QStringLiteral("Right"));
}

TEST_F(TabsTest, SessionLeavesOutTabsThatAreNotLocal)
{
    memory->AddFolder(QStringLiteral("/remote"));
    OpenLocal(model->LeftPanel(), QStringLiteral("left"));
    // The new tab becomes LeftPanel, so the left side now has tab 0 in the local folder and tab 1,
    // active and pinned, in the remote one.
    ASSERT_TRUE(Await(model->AddTabAsync(model->LeftSide())));
    Open(model->LeftPanel(), memory->PathOf(QStringLiteral("/remote")));
    model->LeftPanel()->SetIsPinned(true);
    OpenLocal(model->RightPanel(), QStringLiteral("right"));

    model->SaveSessionState();

    const NorvaneConfig& saved = config->Current();
    // Tab 1 is dropped although it is pinned and active. The saved active index is therefore 0,
    // the one tab left, and LeftPanelPath is empty because the active panel has no local path to
    // store.
    ASSERT_EQ(saved.LeftTabs().size(), 1);
    EXPECT_EQ(saved.LeftTabs()[0].Path, VfsPath::FromLocal(Local(QStringLiteral("left"))).Path());
    EXPECT_EQ(saved.LeftActiveTab(), 0);
    EXPECT_EQ(saved.LeftPanelPath(), std::nullopt);
    EXPECT_EQ(saved.RightPanelPath(), VfsPath::FromLocal(Local(QStringLiteral("right"))).Path());
    EXPECT_EQ(saved.RightTabs().size(), 1);
    // Both sides are written with a single save.
    EXPECT_EQ(config->Recorder().Saves, 1);
}

TEST_F(TabsTest, RefusedSessionSaveIsLoggedNotThrown)
{
    // Save throws as if the settings file could not be read; the other members do just enough to
    // satisfy the interface.
    class RefusingStore final : public IConfigStore
    {
    public:
        QString FilePath() const override { return QStringLiteral("config.json"); }
        std::unique_ptr<NorvaneConfig> Load() override { return std::make_unique<NorvaneConfig>(); }
        void Save(const NorvaneConfig&) override { throw IoError(QStringLiteral("settings could not be read")); }
        void SaveTo(const NorvaneConfig&, const QString&) override { }
        std::unique_ptr<NorvaneConfig> TryLoadFrom(const QString&) override { return nullptr; }
    };
    // Keeps its settings in memory and hands out the refusing store.
    class RefusingConfig final : public IConfigService
    {
    public:
        NorvaneConfig& Current() override { return m_config; }
        IConfigStore& Store() override { return m_store; }
        bool Export(const QString&) override { return false; }
        bool Import(const QString&) override { return false; }
        bool ImportLoaded(const NorvaneConfig&, bool) override { return false; }

    private:
        NorvaneConfig m_config;
        RefusingStore m_store;
    };
    // A second window model beside the fixture's own. It shares the registry and the volumes, so
    // the settings service is what differs.
    MainWindowViewModel closing(MainWindowServices {
        .Panels = { .Registry = registry, .Volumes = volumes, .Settings = std::make_shared<RefusingConfig>() } });
    EXPECT_NO_THROW(closing.SaveSessionState());
}

TEST_F(TabsTest, TabSetOfTheSameNameIgnoringCaseIsReplacedInPlace)
{
    OpenLocal(model->LeftPanel(), QStringLiteral("left"));
    model->SaveTabSet(QStringLiteral("Work "));
    model->SaveTabSet(QStringLiteral("Other"));
    OpenLocal(model->LeftPanel(), QStringLiteral("left/sub"));
    // Matches "Work " from above, since outer spaces and letter case are ignored. The set keeps
    // its first position but takes the new spelling and the new folder.
    model->SaveTabSet(QStringLiteral("work"));
    // A name of spaces only is ignored: four calls to SaveTabSet lead to three saves.
    model->SaveTabSet(QStringLiteral("   "));

    const QList<TabSetConfig> sets = model->TabSets();
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets[0].Name, QStringLiteral("work"));
    // value(0) gives an empty entry if the list has none, so a missing tab fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(sets[0].Left->value(0).Path, VfsPath::FromLocal(Local(QStringLiteral("left/sub"))).Path());
    EXPECT_EQ(sets[1].Name, QStringLiteral("Other"));
    EXPECT_EQ(config->Recorder().Saves, 3);

    EXPECT_TRUE(model->DeleteTabSet(QStringLiteral("OTHER")));
    // The first call has already removed the set, so there is nothing left to delete and the
    // answer is false.
    EXPECT_FALSE(model->DeleteTabSet(QStringLiteral("other")));
    EXPECT_EQ(model->TabSets().size(), 1);
}

TEST_F(TabsTest, LoadingATabSetReplacesTheLeftTabsAndLeavesAnEmptyRightSide)
{
    const QList<FilePanelViewModel*> before = LeftTabs(2);
    before[0]->SetIsPinned(true);
    QPointer<FilePanelViewModel> oldLeft = before[0];
    FilePanelViewModel* right = model->RightPanel();
    // The set is put into the settings by hand, which allows a folder that does not exist and an
    // active index out of range. Its right side is left unset, and the right tabs then have to
    // stay as they are.
    TabSetConfig set;
    set.Name = QStringLiteral("Work");
    TabConfig first;
    first.Path = Local(QStringLiteral("left"));
    TabConfig second;
    second.Path = Local(QStringLiteral("gone"));
    second.Pinned = true;
    set.Left = QList<TabConfig> { first, second };
    // With two tabs the index 5 is brought down to 1, so the second tab ends up active.
    set.LeftActive = 5;
    config->Current().TabSets().append(set);

    // An unknown name is not an error: the future finishes with false.
    const QFuture<bool> unknown = model->LoadTabSetAsync(QStringLiteral("nothing"));
    ASSERT_TRUE(Await(unknown));
    EXPECT_FALSE(unknown.result());
    // The lookup ignores letter case, so this finds "Work".
    const QFuture<bool> loaded = model->LoadTabSetAsync(QStringLiteral("work"));
    ASSERT_TRUE(Await(loaded));
    EXPECT_TRUE(loaded.result());

    const QList<FilePanelViewModel*> after = model->LeftSide()->TabList();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0]->CurrentPath(), VfsPath::FromLocal(Local(QStringLiteral("left"))));
    EXPECT_EQ(after[1]->CurrentPath(), VfsPath::FromLocal(Local())); // missing: home
    EXPECT_TRUE(after[1]->IsPinned());
    EXPECT_EQ(model->LeftPanel(), after[1]);
    // Compares pointers: the right side must keep the very same panel, not one reopened at the
    // same path.
    EXPECT_EQ(model->RightSide()->TabList(), QList<FilePanelViewModel*> { right });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldLeft.isNull()); // pinned or not, replaced
}

TEST_F(TabsTest, LeavingAConnectionMovesOnlyItsPanelsHome)
{
    memory->AddFolder(QStringLiteral("/srv"));
    // The two paths differ only in their authority, so a panel can be told apart by its connection
    // but not by scheme or folder.
    const VfsPath onOne(QStringLiteral("mem"), QStringLiteral("/srv"), std::nullopt, QStringLiteral("one"));
    const VfsPath onTwo(QStringLiteral("mem"), QStringLiteral("/srv"), std::nullopt, QStringLiteral("two"));
    Open(model->LeftPanel(), onOne);
    ASSERT_TRUE(Await(model->AddTabAsync(model->LeftSide())));
    OpenLocal(model->LeftPanel(), QStringLiteral("left"));
    Open(model->RightPanel(), onTwo);
    ASSERT_TRUE(Await(model->AddTabAsync(model->RightSide())));
    Open(model->RightPanel(), onOne);

    // An empty connection name must match nothing. If it matched local panels, the one in "left"
    // would be sent home and fail the check below.
    ASSERT_TRUE(Await(model->MovePanelsOffConnectionAsync(QString())));
    ASSERT_TRUE(Await(model->MovePanelsOffConnectionAsync(QStringLiteral("one"))));

    const VfsPath homePath = VfsPath::FromLocal(Local());
    // This tab was in the background, so the move reaches inactive tabs too.
    EXPECT_EQ(model->LeftSide()->TabList()[0]->CurrentPath(), homePath);
    EXPECT_EQ(model->LeftSide()->TabList()[1]->CurrentPath(), VfsPath::FromLocal(Local(QStringLiteral("left"))));
    EXPECT_EQ(model->RightSide()->TabList()[0]->CurrentPath(), onTwo);
    EXPECT_EQ(model->RightSide()->TabList()[1]->CurrentPath(), homePath);
    // The move home is an ordinary step in the panel's history, so the user can go back.
    EXPECT_TRUE(model->RightSide()->TabList()[1]->CanGoBack());
}

// One row of the restore table. In the expected lists an empty string stands for the home folder
// itself.
struct RestoreCase
{
    const char* name;
    QStringList savedLeft; // relative to the temporary home; "" = no saved tabs
    int leftActive;
    std::optional<QString> leftStart;
    bool documentsExist;
    QStringList expectedLeft;
    int expectedActive;
    QString expectedRight;
};

class RestoreTest : public TabsTest, public ::testing::WithParamInterface<RestoreCase>
{
};

TEST_P(RestoreTest, RestoresSavedTabsAndFallsBackToExistingFolders)
{
    const RestoreCase c = GetParam();
    // Decides where the right side ends up, as it has neither saved tabs nor a start path: in
    // Documents if that folder exists, otherwise in the home folder.
    if (c.documentsExist) {
        ASSERT_TRUE(QDir(Local()).mkpath(QStringLiteral("Documents")));
    }
    for (const QString& relative : c.savedLeft) {
        TabConfig tab;
        tab.Path = Local(relative);
        config->Current().LeftTabs().append(tab);
    }
    // The settings have to be complete before InitializeAsync, which reads them.
    config->Current().SetLeftActiveTab(c.leftActive);

    const std::optional<QString> leftStart = c.leftStart ? std::optional(Local(*c.leftStart)) : std::nullopt;
    ASSERT_TRUE(Await(model->InitializeAsync(leftStart, std::nullopt)));

    const QList<FilePanelViewModel*> left = model->LeftSide()->TabList();
    // Must stop the test on a mismatch, because the loop below indexes expectedLeft with the same
    // counter.
    ASSERT_EQ(left.size(), c.expectedLeft.size());
    for (qsizetype i = 0; i < left.size(); ++i)
        EXPECT_EQ(left[i]->CurrentPath(), VfsPath::FromLocal(Local(c.expectedLeft[i]))) << i;
    EXPECT_EQ(model->LeftPanel(), left[c.expectedActive]);
    EXPECT_TRUE(model->LeftPanel()->IsActive());
    EXPECT_EQ(model->RightPanel()->CurrentPath(), VfsPath::FromLocal(Local(c.expectedRight)));
}

// In "activeBeyondTheEnd" the missing folder "gone" keeps its tab but opens home, so three tabs
// remain and index 7 is brought down to 2. An index of -1 becomes 0. Without saved tabs the start
// path is opened, or home if that path does not exist.
INSTANTIATE_TEST_SUITE_P(Tabs, RestoreTest,
    ::testing::Values(
        RestoreCase { "activeBeyondTheEnd",
            { QStringLiteral("gone"), QStringLiteral("left"), QStringLiteral("left/sub") }, 7, std::nullopt, true,
            { QString(), QStringLiteral("left"), QStringLiteral("left/sub") }, 2, QStringLiteral("Documents") },
        RestoreCase { "negativeActive", { QStringLiteral("left"), QStringLiteral("right") }, -1, std::nullopt, false,
            { QStringLiteral("left"), QStringLiteral("right") }, 0, QString() },
        RestoreCase {
            "startPathWithoutTabs", {}, 0, QStringLiteral("left"), false, { QStringLiteral("left") }, 0, QString() },
        RestoreCase { "missingStartPath", {}, 0, QStringLiteral("gone"), false, { QString() }, 0, QString() }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Norvane

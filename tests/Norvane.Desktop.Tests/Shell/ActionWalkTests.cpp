/*
 * Runs the built-in actions one after another through the main window and checks that each has a
 * visible effect, or none where none is expected. A table gives for every step the action's id,
 * the expected outcome, the row under the cursor and any preparation. Before a step the window is
 * brought back to a common starting state and a text fingerprint of panels, tabs, folders and
 * services is taken. The action is then invoked, and the test waits for a box, a tool window, a
 * folder load or a changed fingerprint. The table is also compared with the action registry, so an
 * action without a step fails.
 */
#include "Shell/DialogShellFixture.h"

#include "Norvane.App/Actions/IActionRegistry.h"
#include "Norvane.App/Services/IBookmarkService.h"
#include "Norvane.App/Services/IMacroService.h"
#include "Norvane.App/ViewModels/PanelSideViewModel.h"

#include "Norvane.Desktop/Views/ToolWindow.h"

#include <QSignalSpy>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

enum class Outcome {
    // A window opens, a job runs or the window's state changes.
    Acts,
    // Nothing may happen in this state.
    Quiet,
};

// The defaults describe the usual case, an action that acts with the cursor on a.txt, so such a
// row needs only an id. The constructor is not explicit, because the table builds its steps from
// plain braces.
struct Step
{
    Step(QString id, Outcome expected = Outcome::Acts, QString cursor = QStringLiteral("a.txt"),
        std::function<void()> prepare = {})
        : Id(std::move(id))
        , Expected(expected)
        , Cursor(std::move(cursor))
        , Prepare(std::move(prepare))
    {
    }
    QString Id;
    Outcome Expected;
    // The row under the left panel's cursor before the action runs.
    QString Cursor;
    // Anything else the action needs first.
    std::function<void()> Prepare;
};

class ActionWalk : public DialogShell
{
protected:
    ActionWalk()
    {
        // The files serve particular steps: part.bin.001 is what tools.combine accepts, and the
        // folder sub is where panel.enter, panel.back and panel.forward go.
        Write(Left(QStringLiteral("a.txt")), "alpha");
        Write(Left(QStringLiteral("b.txt")), "beta");
        Write(Left(QStringLiteral("part.bin.001")), "p");
        QDir(Left()).mkdir(QStringLiteral("sub"));
        // The desktop's opener is a stand-in that only notes what it was given.
        const QString bin = user.Home() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        // QString::arg fills only the numbered %1, so the shell's %s passes through unchanged. The
        // script appends, so another launch makes the file longer and shows in the fingerprint as
        // a changed size.
        Write(bin + QStringLiteral("/xdg-open"),
            QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" >> '%1'\n").arg(Opened()).toUtf8());
        QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        m_path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + m_path);
    }
    ~ActionWalk() override { qputenv("PATH", m_path); }

    QString Opened() const { return user.Home() + QStringLiteral("/opened.txt"); }

    // Closed boxes can remain as hidden children of the window, so only a visible one counts.
    // Returns null when there is none.
    QDialog* OpenDialog() const
    {
        for (QDialog* dialog : window->findChildren<QDialog*>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    // Tool windows: shown beside the main window, not over it.
    QList<ToolWindow*> OpenToolWindows() const
    {
        QList<ToolWindow*> open;
        for (ToolWindow* tool : window->findChildren<ToolWindow*>(Qt::FindDirectChildrenOnly))
            if (tool->isVisible())
                open << tool;
        return open;
    }

    // Waits for the path and for the end of loading together, because "not loading" alone can be
    // true before the reading has begun. A timeout fails the test but returns only from this
    // helper.
    void Navigate(FilePanelViewModel* panel, const QString& path)
    {
        panel->NavigateCoreAsync(VfsPath::FromLocal(path), true);
        ASSERT_TRUE(WaitUntil([&] { return panel->CurrentPathText() == path && !panel->IsLoading(); }));
    }

    // Every step starts from the same place: both panels on their folders with one tab each,
    // the left one active, nothing marked, no box open, no recording.
    void Reset(const QString& cursor)
    {
        // The bound keeps a box that comes back after every reject from holding the loop for ever.
        for (int round = 0; round < 3 && OpenDialog(); ++round) {
            OpenDialog()->reject();
            ASSERT_TRUE(WaitUntil([&] { return !OpenDialog(); }));
        }
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        for (QWidget* tool : OpenToolWindows())
            tool->close();
        ASSERT_TRUE(WaitUntil([&] { return OpenToolWindows().isEmpty(); }));
        const auto macros = provider->GetRequiredService<IMacroService>();
        if (macros->IsRecording())
            macros->StopRecording();
        for (PanelSideViewModel* side : { model->LeftSide(), model->RightSide() }) {
            // The last row is fetched anew on each pass, so the loop relies on CloseTab having
            // lowered the count when it returns. The pin is taken off first, since panel.pinTab
            // may have set it.
            while (side->Tabs()->Count() > 1) {
                FilePanelViewModel* last = side->Tabs()->Rows().last();
                last->SetIsPinned(false);
                model->CloseTab(last);
            }
        }
        for (FilePanelViewModel* panel : { model->LeftPanel(), model->RightPanel() }) {
            panel->SetIsPinned(false);
            panel->SetIsEditingPath(false);
            if (panel->IsFiltering())
                panel->ToggleFilter();
            panel->ClearMarks();
        }
        // The order matters: CursorTo needs the rows of the folder that was just loaded, and the
        // left panel must be active before the cursor and the focus are placed in it.
        Navigate(model->LeftPanel(), Left());
        Navigate(model->RightPanel(), Right());
        model->SetActivePanel(model->LeftPanel());
        CursorTo(cursor);
        FocusLeftList();
    }

    // Joins everything an action may change into one string, so that two states compare with a
    // single test. What is not listed here, such as the keyboard focus, does not count as an
    // effect.
    QString Fingerprint() const
    {
        QStringList parts;
        for (FilePanelViewModel* panel : { model->LeftPanel(), model->RightPanel() }) {
            int marked = 0;
            for (const FileItemPtr& row : panel->Items()->Rows())
                marked += row->IsMarked ? 1 : 0;
            const FileItemPtr& cursor = panel->SelectedItem();
            parts << panel->CurrentPathText() << QString::number(marked) << (cursor ? cursor->Name() : QString())
                  << QString::number(panel->IsFiltering()) << QString::number(panel->IsEditingPath())
                  << QString::number(panel->IsPinned()) << QString::number(panel->ShowThumbnails());
        }
        // The folders are read from the disk and not from the panels, so a file made or deleted
        // shows at once. The opener's file has size 0 as long as it does not exist.
        parts << QString::number(model->ActivePanel() == model->LeftPanel())
              << QString::number(model->LeftSide()->Tabs()->Count())
              << QString::number(model->LeftSide()->ActiveIndex())
              << QString::number(model->RightSide()->Tabs()->Count()) << QString::number(model->ShowFolderTree())
              << QString::number(model->IsQuickView()) << QString::number(model->IsRecordingMacro())
              << QString::number(static_cast<int>(provider->GetRequiredService<IThemeService>()->Current()))
              << QDir(Left()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char('|'))
              << QDir(Right()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char('|'))
              << QString::number(provider->GetRequiredService<IBookmarkService>()->Bookmarks().size())
              << QString::number(QApplication::activePopupWidget() != nullptr)
              << QString::number(QFile(Opened()).size());
        return parts.join(QLatin1Char('/'));
    }

private:
    QByteArray m_path;
};

} // namespace

TEST_F(ActionWalk, EveryBuiltInActionActsThroughTheMainWindow)
{
    Start();
    // Returns by navigating forward to the first folder, which leaves sub behind it in the history
    // for panel.back to reach.
    const auto back = [this] {
        Navigate(model->LeftPanel(), Left(QStringLiteral("sub")));
        Navigate(model->LeftPanel(), Left());
    };
    // Returns through the history instead, so that sub lies ahead and panel.forward has somewhere
    // to go.
    const auto forward = [this] {
        Navigate(model->LeftPanel(), Left(QStringLiteral("sub")));
        model->LeftPanel()->GoBackAsync();
        ASSERT_TRUE(WaitUntil([&] { return model->LeftPanel()->CurrentPathText() == Left(); }));
    };
    const auto secondTab = [this] {
        model->NewTab();
        ASSERT_TRUE(WaitUntil([&] { return model->LeftSide()->Tabs()->Count() == 2; }));
    };
    const QList<Step> steps {
        { QStringLiteral("file.copy") },
        { QStringLiteral("file.move") },
        { QStringLiteral("file.makeDirectory") },
        { QStringLiteral("file.createFile") },
        { QStringLiteral("file.rename") },
        { QStringLiteral("file.delete") },
        { QStringLiteral("file.deletePermanently") },
        { QStringLiteral("file.wipe") },
        { QStringLiteral("file.view") },
        { QStringLiteral("file.edit") },
        { QStringLiteral("file.filterLines") },
        { QStringLiteral("file.properties") },
        { QStringLiteral("file.editComment") },
        { QStringLiteral("archive.pack") },
        { QStringLiteral("archive.unpack"), Outcome::Quiet }, // a text file is no archive
        { QStringLiteral("tools.split") },
        { QStringLiteral("tools.combine"), Outcome::Acts, QStringLiteral("part.bin.001") },
        { QStringLiteral("tools.combine"), Outcome::Quiet }, // not a part
        { QStringLiteral("tools.compareDirectories") },
        { QStringLiteral("macro.record") },
        { QStringLiteral("macro.play") },
        { QStringLiteral("mark.selectByMask") },
        { QStringLiteral("mark.unselectByMask") },
        { QStringLiteral("mark.all") },
        { QStringLiteral("mark.invert") },
        { QStringLiteral("mark.toggle") },
        { QStringLiteral("mark.toggleWithSize") },
        { QStringLiteral("panel.switch") },
        { QStringLiteral("panel.newTab") },
        { QStringLiteral("panel.closeTab"), Outcome::Quiet }, // the last tab stays
        { QStringLiteral("panel.closeTab"), Outcome::Acts, QStringLiteral("a.txt"),
            [this] {
                model->NewTab();
                ASSERT_TRUE(WaitUntil([&] { return model->LeftSide()->Tabs()->Count() == 2; }));
            } },
        { QStringLiteral("panel.nextTab"), Outcome::Quiet }, // one tab: nothing else to show
        { QStringLiteral("panel.nextTab"), Outcome::Acts, QStringLiteral("a.txt"), secondTab },
        { QStringLiteral("panel.previousTab"), Outcome::Acts, QStringLiteral("a.txt"), secondTab },
        { QStringLiteral("panel.driveLeft") },
        { QStringLiteral("panel.driveRight") },
        { QStringLiteral("panel.pinTab") },
        { QStringLiteral("panel.tabSets") },
        { QStringLiteral("net.connect") },
        { QStringLiteral("net.connections") },
        { QStringLiteral("panel.enter"), Outcome::Acts, QStringLiteral("sub") },
        { QStringLiteral("panel.navigateUp") },
        { QStringLiteral("panel.back"), Outcome::Acts, QStringLiteral("a.txt"), back },
        { QStringLiteral("panel.forward"), Outcome::Acts, QStringLiteral("a.txt"), forward },
        { QStringLiteral("panel.refresh"), Outcome::Acts, QStringLiteral("a.txt"),
            [this] { Write(Left(QStringLiteral("late.txt")), "late"); } },
        { QStringLiteral("panel.editPath") },
        { QStringLiteral("panel.toggleFilter") },
        { QStringLiteral("cursor.up") },
        { QStringLiteral("cursor.down") },
        { QStringLiteral("cursor.pageUp") },
        { QStringLiteral("cursor.pageDown") },
        { QStringLiteral("cursor.top") },
        { QStringLiteral("cursor.bottom") },
        { QStringLiteral("bookmark.open") },
        { QStringLiteral("bookmark.addCurrent") },
        { QStringLiteral("view.commandPalette") },
        { QStringLiteral("view.toggleTheme") },
        { QStringLiteral("view.quickView") },
        { QStringLiteral("view.thumbnails") },
        { QStringLiteral("view.folderTree") },
        { QStringLiteral("view.jobList"), Outcome::Quiet }, // no job: the focus stays
        { QStringLiteral("view.customizeToolbar") },
        { QStringLiteral("view.settings") },
        { QStringLiteral("view.sessionLog") },
        { QStringLiteral("help.about") },
        { QStringLiteral("search.files") },
        { QStringLiteral("file.multiRename") },
        { QStringLiteral("tools.checksum") },
        { QStringLiteral("tools.compareFiles") },
        { QStringLiteral("tools.synchronize") },
    };

    // The walk covers the whole vocabulary: every action is walked.
    QSet<QString> covered;
    // A set, because the table has 70 rows for 67 ids: tools.combine, panel.closeTab and
    // panel.nextTab appear twice, with different expectations.
    for (const Step& step : steps)
        covered.insert(step.Id);
    int builtIn = 0;
    for (const ActionDefinition& action : provider->GetRequiredService<IActionRegistry>()->All()) {
        // Ids that start with "test." are left out of both the coverage check and the count.
        if (action.Id().startsWith(QLatin1String("test.")))
            continue;
        ++builtIn;
        EXPECT_TRUE(covered.contains(action.Id())) << "not walked: " << action.Id().toStdString();
    }
    // The loop above catches an action that has no step; the fixed number also catches one that
    // has left the registry.
    EXPECT_EQ(builtIn, 67);

    for (const Step& step : steps) {
        SCOPED_TRACE(step.Id.toStdString());
        Reset(step.Cursor);
        if (step.Prepare)
            step.Prepare();
        // Created after the preparation, so the loads of Reset and Prepare are not counted. It is
        // what reveals panel.refresh: late.txt is already on the disk when the fingerprint is
        // taken, so the text stays equal and only the load shows.
        QSignalSpy loads(model->LeftPanel(), &FilePanelViewModel::IsLoadingChanged);
        const QString before = Fingerprint();
        window->InvokeAction(step.Id);
        if (step.Expected == Outcome::Acts) {
            EXPECT_TRUE(WaitUntil([&] {
                return OpenDialog() || !OpenToolWindows().isEmpty() || Fingerprint() != before || loads.count() > 0;
            })) << before.toStdString();
        } else {
            // There is no event to wait for when nothing should happen, so an unwanted effect gets
            // 150 ms to appear.
            QTest::qWait(150);
            EXPECT_EQ(OpenDialog(), nullptr);
            EXPECT_EQ(Fingerprint(), before);
        }
    }
    // Closes what the last step opened. The theme is set separately because view.toggleTheme
    // changes it and Reset leaves it alone.
    Reset(QStringLiteral("a.txt"));
    provider->GetRequiredService<IThemeService>()->Apply(AppTheme::Dark);
}

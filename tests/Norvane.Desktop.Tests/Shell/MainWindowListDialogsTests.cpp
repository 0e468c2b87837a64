#include "Shell/DialogShellFixture.h"

#include "Themes/LookTestSupport.h"

#include "Norvane.App/Services/IBookmarkService.h"
#include "Norvane.App/Services/IMacroService.h"
#include "Norvane.App/Services/IToolbarService.h"
#include "Norvane.App/ViewModels/PanelSideViewModel.h"
#include "Norvane.Core/Config/ConfigPaths.h"
#include "Norvane.Desktop/Dialogs/BookmarksDialog.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Dialogs/MacrosDialog.h"
#include "Norvane.Desktop/Dialogs/PromptDialog.h"
#include "Norvane.Desktop/Dialogs/TabSetsDialog.h"
#include "Norvane.Desktop/Dialogs/ToolbarDialog.h"
#include "Norvane.Desktop/Views/FilePicker.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <algorithm>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Answers every pick with one path, as a person choosing that file would.
class PickingOne final : public IFilePicker
{
public:
    explicit PickingOne(QString path)
        : m_path(std::move(path))
    {
    }
    // Returns a future that is already finished, so the caller's continuation needs no real dialog
    // and no user. The request is kept so that a test can check what was asked.
    QFuture<std::optional<QString>> PickAsync(QWidget*, const FilePickerRequest& request) override
    {
        Requests << request;
        return QtFuture::makeReadyFuture(std::optional<QString>(m_path));
    }
    // One entry for each pick, in order; its size tells how often the picker was opened.
    QList<FilePickerRequest> Requests;

private:
    QString m_path;
};

class ListDialogsOnTheWindow : public DialogShell
{
protected:
    // Answers the open name prompt with the text typed into it.
    void AnswerPrompt(const QString& text)
    {
        // Waits for the prompt to open and, after Enter, to be gone, so the caller goes on with
        // the focus out of it. A failed assertion leaves this helper, not the test that called it.
        auto* prompt = Shown<PromptDialog>();
        ASSERT_NE(prompt, nullptr);
        Type(text);
        Press(Qt::Key_Return);
        ASSERT_TRUE(Gone<PromptDialog>());
    }
    // Reads the steps of one macro from the stored configuration, not from the service. A missing
    // key or an index past the end gives an empty array, as QJson does, so a wrong lookup fails
    // the comparison instead of crashing.
    QJsonArray StoredSteps(int macro) const
    {
        return StoredConfig()
            .value(QStringLiteral("macros"))
            .toArray()
            .at(macro)
            .toObject()
            .value(QStringLiteral("steps"))
            .toArray();
    }
    int VisibleNotices()
    {
        // Closed dialogs can remain children of the window for a while, so just the visible ones
        // count.
        int count = 0;
        for (ConfirmDialog* notice : window->findChildren<ConfirmDialog*>())
            count += notice->isVisible() ? 1 : 0;
        return count;
    }
};

} // namespace

// ---- macros ----

TEST_F(ListDialogsOnTheWindow, ARecordedMacroIsStoredTrimmedAndPlayingItRepeatsItsSteps)
{
    Start();
    // The same chord starts the recording here and ends it further down, where the name prompt
    // opens.
    Press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(model->IsRecordingMacro());
    Press(Qt::Key_F7);
    AnswerPrompt(QStringLiteral("one"));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(Left(QStringLiteral("one"))).isDir(); }));
    // Tab is recorded as a switch of panels, so the focus has to be in the list when it is
    // pressed.
    FocusLeftList();
    Press(Qt::Key_Tab);
    ASSERT_TRUE(WaitUntil([&] { return model->ActivePanel() == model->RightPanel(); }));
    Press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    auto* prompt = Shown<PromptDialog>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Save macro"));
    EXPECT_EQ(prompt->MessageText()->text(), QStringLiteral("Name for this 2-step macro:"));
    EXPECT_EQ(prompt->Input()->text(), QStringLiteral("Macro"));
    // The prompt opens with "Macro" filled in. The stored name is "My macro" alone, so the typing
    // replaces that text and the blanks at both ends are cut.
    AnswerPrompt(QStringLiteral("  My macro  "));
    ASSERT_TRUE(WaitUntil([&] { return StoredNames("macros") == QStringList { QStringLiteral("My macro") }; }));
    // Just the two actions are stored: neither the chord that ended the recording nor the folder
    // name typed into the prompt. That is why playing the macro asks for a name again.
    EXPECT_EQ(StoredSteps(0).toVariantList(),
        (QVariantList { QStringLiteral("file.makeDirectory"), QStringLiteral("panel.switch") }));

    // Played from the list: the steps run again, on the side that is active now.
    window->activateWindow();
    ClickMenuItem(QStringLiteral("macro.play"));
    auto* dialog = Shown<MacrosDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(RowList::SelectedIndex(dialog->MacrosList()), 0);
    Grab(dialog, QStringLiteral("macros"));
    Press(Qt::Key_Return); // no default button: Enter plays nothing
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->PlayButton(), Qt::LeftButton);
    // The recorded Tab left the right side active, so "two" is made there. The second step then
    // switches back to the left, which the next check waits for.
    AnswerPrompt(QStringLiteral("two"));
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(Right(QStringLiteral("two"))).isDir(); }));
    EXPECT_TRUE(WaitUntil([&] { return model->ActivePanel() == model->LeftPanel(); }));
    EXPECT_EQ(StoredSteps(0).size(), 2); // playback recorded nothing
}

TEST_F(ListDialogsOnTheWindow, PlaybackStopsAtTheFirstFailingStepWithOneNotice)
{
    const auto macros = provider->GetRequiredService<IMacroService>();
    // Three steps, each with its part: an unknown action that playback passes over, one that
    // fails, and one that would leave a visible trace, a second tab, if playback went on.
    macros->Save(QStringLiteral("Broken"),
        { QStringLiteral("no.such.action"), QStringLiteral("test.fail"), QStringLiteral("panel.newTab") });
    Start();
    ClickMenuItem(QStringLiteral("macro.play"));
    auto* dialog = Shown<MacrosDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->PlayButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return VisibleNotices() == 1; }));
    // The wait above ends as soon as one notice is visible. This pause gives a second one time to
    // appear before the count is taken again.
    QTest::qWait(200);
    EXPECT_EQ(VisibleNotices(), 1);
    // The failing step ran exactly once, so the unknown action before it did not stop the macro
    // and nothing tried the step again.
    EXPECT_EQ(failRuns->load(), 1);
    EXPECT_EQ(model->LeftSide()->Tabs()->Count(), 1);
    for (ConfirmDialog* notice : window->findChildren<ConfirmDialog*>())
        if (notice->isVisible()) {
            EXPECT_EQ(notice->MessageText()->text(), QStringLiteral("The test step failed."));
        }
}

TEST_F(ListDialogsOnTheWindow, DeleteRemovesOnlyTheExactNameAndTheEmptyListDisablesPlay)
{
    const auto macros = provider->GetRequiredService<IMacroService>();
    macros->Save(QStringLiteral("Tidy"), { QStringLiteral("panel.refresh") });
    // Macro names differ by case, so this adds a second macro instead of replacing "Tidy". Tab
    // sets behave the other way round: there "WORK" replaces "Work".
    macros->Save(QStringLiteral("tidy"), { QStringLiteral("panel.refresh"), QStringLiteral("panel.switch") });
    Start();
    ClickMenuItem(QStringLiteral("macro.play"));
    auto* dialog = Shown<MacrosDialog>();
    ASSERT_NE(dialog, nullptr);
    // The window opens with its first row selected, so this click deletes "Tidy" without a choice
    // being made.
    QTest::mouseClick(dialog->DeleteButton(), Qt::LeftButton);
    EXPECT_EQ(StoredNames("macros"), QStringList { QStringLiteral("tidy") });
    // The selection moves to the row that took the deleted one's place, which lets the next click
    // empty the list.
    EXPECT_EQ(RowList::SelectedIndex(dialog->MacrosList()), 0);
    QTest::mouseClick(dialog->DeleteButton(), Qt::LeftButton);
    EXPECT_TRUE(StoredNames("macros").isEmpty());
    EXPECT_TRUE(dialog->EmptyHint()->isVisible());
    EXPECT_FALSE(dialog->PlayButton()->isEnabled());
    EXPECT_FALSE(dialog->DeleteButton()->isEnabled());
    Press(Qt::Key_Escape);
    EXPECT_TRUE(Gone<MacrosDialog>());
}

TEST_F(ListDialogsOnTheWindow, TheEmptyListHintsKeepTheirTextOnOneLineBesideTheButtons)
{
    Start();
    // Checks the width and the height: the label must be as wide as its text on one line, and
    // lower than two lines. A wrapped hint fails the second check, a cut one the first.
    const auto oneLine = [](QLabel* hint, const char* where) {
        ASSERT_TRUE(hint->isVisible()) << where;
        const int text = hint->fontMetrics().horizontalAdvance(hint->text());
        EXPECT_GE(hint->contentsRect().width(), text) << where << ": " << hint->width() << " for " << text;
        EXPECT_LT(hint->height(), 2 * hint->fontMetrics().lineSpacing()) << where;
    };
    ClickMenuItem(QStringLiteral("macro.play"));
    auto* macros = Shown<MacrosDialog>();
    ASSERT_NE(macros, nullptr);
    oneLine(macros->EmptyHint(), "macros");
    EXPECT_LT(macros->EmptyHint()->geometry().right(), macros->PlayButton()->geometry().left());
    GrabAtSizes(*provider->GetRequiredService<IThemeService>(), macros, QStringLiteral("macros-empty"));
    macros->resize(480, 420);
    // The new size reaches the label through queued layout work, so that has to run before
    // measuring again.
    DeliverQueuedEvents();
    oneLine(macros->EmptyHint(), "macros after resizing");
    Press(Qt::Key_Escape);
    ASSERT_TRUE(Gone<MacrosDialog>());

    FocusLeftList();
    Press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    auto* sets = Shown<TabSetsDialog>();
    ASSERT_NE(sets, nullptr);
    oneLine(sets->EmptyHint(), "tab sets");
    GrabAtSizes(*provider->GetRequiredService<IThemeService>(), sets, QStringLiteral("tabsets-empty"));
    Press(Qt::Key_Escape);
    EXPECT_TRUE(Gone<TabSetsDialog>());
}

TEST_F(ListDialogsOnTheWindow, APinnedTabSaysSoInItsTooltipAndTheTabMenuNamesCloseAsTheMenuBarDoes)
{
    Start();
    Press(Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return model->LeftSide()->Tabs()->Count() == 2; }));
    FocusLeftList();
    Press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return model->LeftPanel()->IsPinned(); }));
    auto* tabs = window->findChild<QTabBar*>(QStringLiteral("LeftTabs"));
    ASSERT_NE(tabs, nullptr);
    // Pinning acts on the active tab, so the current index is the pinned one, and with two tabs
    // the other is what remains of 0 and 1.
    const int pinned = tabs->currentIndex();
    const int other = pinned == 0 ? 1 : 0;
    // The tooltip is rich text; parsing it gives the words a user reads, with entities resolved
    // and tags gone.
    const auto tip = [&](int index) {
        QTextDocument document;
        document.setHtml(tabs->tabToolTip(index));
        return document.toPlainText();
    };
    EXPECT_TRUE(tip(pinned).startsWith(QStringLiteral("Pinned"))) << tip(pinned).toStdString();
    EXPECT_TRUE(tip(pinned).endsWith(model->LeftPanel()->CurrentPathText())) << tip(pinned).toStdString();
    EXPECT_FALSE(tip(other).contains(QStringLiteral("Pinned"))) << tip(other).toStdString();

    // The menu bar's own text for the action.
    QString closeText;
    // Menu texts carry the shortcut after a tab character, and the part before it is the name:
    // "Name\tCtrl+W" gives "Name". Actions are matched by the id in their data, so the test holds
    // for any wording.
    for (QAction* item : window->findChild<QMenuBar*>(QStringLiteral("TopMenu"))->findChildren<QAction*>())
        if (item->data().toString() == QStringLiteral("panel.closeTab"))
            closeText = item->text().section(QLatin1Char('\t'), 0, 0);
    ASSERT_FALSE(closeText.isEmpty());
    const auto menuTexts = [&](int index) {
        const QPoint at = tabs->tabRect(index).center();
        // sendEvent runs the handler before it returns and does not take ownership, so the event
        // can live on the stack.
        QContextMenuEvent press(QContextMenuEvent::Mouse, at, tabs->mapToGlobal(at));
        QApplication::sendEvent(tabs, &press);
        QStringList texts;
        QMenu* menu = nullptr;
        WaitUntil([&] {
            // The context menu is told from other menus by being visible and a direct child of the
            // window. If none appears in time, the lambda returns an empty list and the comparison
            // fails.
            for (QMenu* candidate : window->findChildren<QMenu*>())
                if (candidate->isVisible() && candidate->parent() == window.get())
                    menu = candidate;
            return menu != nullptr;
        });
        if (menu) {
            // The texts are read before the menu is closed, since its actions may not outlive it.
            for (QAction* item : menu->actions())
                texts << item->text();
            menu->close();
        }
        return texts;
    };
    // A pinned tab is not offered for closing: its menu has the unpin entry alone, while the other
    // tab's menu has both entries.
    EXPECT_EQ(menuTexts(other), (QStringList { QStringLiteral("Pin tab"), closeText }));
    EXPECT_EQ(menuTexts(pinned), QStringList { QStringLiteral("Unpin tab") });
}

// ---- tab sets ----

TEST_F(ListDialogsOnTheWindow, TabSetsSaveReplaceDeleteAndLoad)
{
    Start();
    Press(Qt::Key_T, Qt::ControlModifier);
    // A set keeps the tabs that show a folder: the new one counts once its folder is read.
    ASSERT_TRUE(WaitUntil([&] {
        const QList<FilePanelViewModel*>& tabs = model->LeftSide()->TabList();
        return tabs.size() == 2 && std::ranges::all_of(tabs, [](const FilePanelViewModel* tab) {
            return tab->CurrentPath() && !tab->IsLoading();
        });
    }));
    FocusLeftList();
    Press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    auto* dialog = Shown<TabSetsDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->EmptyHint()->isVisible());
    EXPECT_FALSE(dialog->LoadButton()->isEnabled());
    // As a person does: click into the box, select what is there, type over it.
    const auto enterName = [&](const QString& text) {
        QTest::mouseClick(dialog->NameBox(), Qt::LeftButton);
        dialog->NameBox()->selectAll();
        Type(text);
    };
    // A name of blanks counts as empty, so Save stores nothing.
    enterName(QStringLiteral("   "));
    QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(StoredNames("tabSets").isEmpty());
    enterName(QStringLiteral("  Work  "));
    Press(Qt::Key_Return); // Enter neither saves nor loads
    EXPECT_TRUE(StoredNames("tabSets").isEmpty());
    EXPECT_EQ(dialog->NameBox()->text(), QStringLiteral("  Work  "));
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(StoredNames("tabSets"), QStringList { QStringLiteral("Work") });
    // The box shows the name as it was stored, without the blanks typed around it.
    EXPECT_EQ(dialog->NameBox()->text(), QStringLiteral("Work"));

    // A new name saved while "Work" is selected: the new set is selected, so a second Save
    // stores under that name again and never overwrites "Work".
    enterName(QStringLiteral("Home"));
    QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->NameBox()->text(), QStringLiteral("Home"));
    // "Work" is row 0 and the new set is added after it, at row 1.
    EXPECT_EQ(RowList::SelectedIndex(dialog->SetsList()), 1);
    QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(StoredNames("tabSets"), (QStringList { QStringLiteral("Work"), QStringLiteral("Home") }));

    // Tab set names are compared without regard to case: "WORK" replaces "Work" at the same place
    // in the list and brings its own spelling along.
    enterName(QStringLiteral("WORK"));
    QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(StoredNames("tabSets"), (QStringList { QStringLiteral("WORK"), QStringLiteral("Home") }));
    const QJsonObject work = StoredConfig().value(QStringLiteral("tabSets")).toArray().first().toObject();
    // Both tabs of the left side were stored, which is what the load at the end brings back.
    EXPECT_EQ(work.value(QStringLiteral("left")).toArray().size(), 2);

    // Selecting a row copies its name into the box, and Delete then works on that row. Row 0 is
    // selected afterwards.
    RowList::Select(dialog->SetsList(), 1);
    EXPECT_EQ(dialog->NameBox()->text(), QStringLiteral("Home"));
    Grab(dialog, QStringLiteral("tabsets"));
    QTest::mouseClick(dialog->DeleteButton(), Qt::LeftButton);
    EXPECT_EQ(StoredNames("tabSets"), QStringList { QStringLiteral("WORK") });
    EXPECT_EQ(RowList::SelectedIndex(dialog->SetsList()), 0);
    Press(Qt::Key_Escape);
    ASSERT_TRUE(Gone<TabSetsDialog>());

    FocusLeftList();
    // Closing a tab makes the load visible: the count has to go from 1 back to 2.
    Press(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return model->LeftSide()->Tabs()->Count() == 1; }));
    Press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    // The earlier window is gone, so the pointer is fetched anew before it is used.
    dialog = Shown<TabSetsDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->LoadButton(), Qt::LeftButton);
    ASSERT_TRUE(Gone<TabSetsDialog>());
    EXPECT_TRUE(WaitUntil([&] { return model->LeftSide()->Tabs()->Count() == 2; }));
    // Asks the window for its own focus widget, which is known even while the window is not the
    // active one. After a load the keys should go to the left panel again.
    EXPECT_TRUE(WaitUntil([&] {
        QWidget* focus = window->focusWidget();
        return focus && window->LeftPanelView()->isAncestorOf(focus);
    }));
}

// ---- toolbar ----

TEST_F(ListDialogsOnTheWindow, ToolbarEditsAreStoredAndTheWindowsToolbarFollowsHoweverTheDialogCloses)
{
    auto picker = std::make_shared<PickingOne>(user.Home() + QStringLiteral("/bin/my.tool.sh"));
    // Replace hands back the picker in use until now, and the last line of the test puts it in
    // place again.
    const auto previous = FilePicker::Replace(picker);
    Start();
    const auto toolbar = provider->GetRequiredService<IToolbarService>();
    const int defaults = static_cast<int>(toolbar->Buttons().size());
    EXPECT_EQ(defaults, 15);
    ClickMenuItem(QStringLiteral("view.customizeToolbar"));
    auto* dialog = Shown<ToolbarDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(RowList::Count(dialog->CurrentList()), 15);
    // Fifteen buttons are shown while the stored list is empty: an empty list stands for the
    // defaults, and nothing is written until the first edit.
    EXPECT_TRUE(StoredConfig().value(QStringLiteral("toolbar")).toArray().isEmpty());
    // ActionId is optional, so an entry without an action would give an empty string here.
    const QString first = toolbar->Buttons().first().ActionId.value_or(QString());
    EXPECT_FALSE(toolbar->Contains(QStringLiteral("help.about")));

    RowList::Select(dialog->CurrentList(), 0);
    QTest::mouseClick(dialog->RemoveButton(), Qt::LeftButton);
    QJsonArray stored = StoredConfig().value(QStringLiteral("toolbar")).toArray();
    // The first edit stores the whole remaining list, 15 - 1 = 14 entries, not just the difference
    // from the defaults.
    EXPECT_EQ(stored.size(), 14);
    EXPECT_NE(stored.first().toObject().value(QStringLiteral("actionId")).toString(), first);
    // Unlike the macro list, this one selects nothing after a removal, so a repeated click cannot
    // take a second button away.
    EXPECT_EQ(RowList::SelectedIndex(dialog->CurrentList()), -1);
    QTest::mouseClick(dialog->RemoveButton(), Qt::LeftButton); // nothing selected: nothing removed
    EXPECT_EQ(StoredConfig().value(QStringLiteral("toolbar")).toArray().size(), 14);

    QTest::mouseClick(dialog->AddProgramButton(), Qt::LeftButton);
    // The picked path may arrive through the event loop even though the future is already
    // finished, so the row is waited for: 14 + 1 = 15.
    ASSERT_TRUE(WaitUntil([&] { return RowList::Count(dialog->CurrentList()) == 15; }));
    ASSERT_EQ(picker->Requests.size(), 1);
    EXPECT_EQ(picker->Requests.first().Title, QStringLiteral("Add program…"));
    stored = StoredConfig().value(QStringLiteral("toolbar")).toArray();
    const QJsonObject program = stored.last().toObject();
    EXPECT_EQ(program.value(QStringLiteral("kind")).toString(), QStringLiteral("command"));
    // The label is the file name without its last extension: "my.tool.sh" gives "my.tool", not
    // "my".
    EXPECT_EQ(program.value(QStringLiteral("label")).toString(), QStringLiteral("my.tool"));
    EXPECT_EQ(program.value(QStringLiteral("command")).toString(), user.Home() + QStringLiteral("/bin/my.tool.sh"));
    // Rows count from 0, so index 14 is the last of the 15 and the separator added next is index
    // 15.
    EXPECT_EQ(dialog->CurrentList()->model()->index(14, 0).data().toString(), QStringLiteral("🚀 my.tool"));

    QTest::mouseClick(dialog->AddSeparatorButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->CurrentList()->model()->index(15, 0).data().toString(), QStringLiteral("———"));
    Grab(dialog, QStringLiteral("toolbar"));
    Press(Qt::Key_Escape);
    ASSERT_TRUE(Gone<ToolbarDialog>());
    // 14 kept buttons, the program and the separator make 16. Escape takes nothing back, because
    // each edit was stored when it was made.
    EXPECT_TRUE(WaitUntil([&] { return model->ToolbarButtons()->Count() == 16; }));
    int shown = 0;
    // Looks for the program among the real buttons by the plain text of its tooltip, and expects
    // to find it once.
    for (QToolButton* button : window->findChildren<QToolButton*>(QStringLiteral("ToolbarButton")))
        shown += QTextDocumentFragment::fromHtml(button->toolTip()).toPlainText() == QLatin1String("my.tool") ? 1 : 0;
    EXPECT_EQ(shown, 1);
    FilePicker::Replace(previous);
}

// ---- a settings write that fails ----

// A settings folder where config.json is a folder with something in it: the write of the
// new file succeeds, the rename over it fails, for root too.
class SettingsWriteBlocked
{
public:
    // Needs a config.json that already exists, so something must have been saved before. Its bytes
    // are kept first, then the file makes way for a folder; mkpath creates that folder and the one
    // inside it together.
    SettingsWriteBlocked()
        : m_file(ConfigPaths::ResolveDirectory() + QStringLiteral("/config.json"))
    {
        QFile saved(m_file);
        EXPECT_TRUE(saved.open(QIODevice::ReadOnly));
        m_bytes = saved.readAll();
        saved.close();
        EXPECT_TRUE(QFile::remove(m_file));
        EXPECT_TRUE(QDir().mkpath(m_file + QStringLiteral("/in-the-way")));
    }
    ~SettingsWriteBlocked()
    {
        // The folder has to go before a file of the same name can be opened for writing. The old
        // bytes then return unchanged, and QFile flushes and closes when it goes out of scope.
        QDir(m_file).removeRecursively();
        QFile restored(m_file);
        EXPECT_TRUE(restored.open(QIODevice::WriteOnly));
        restored.write(m_bytes);
    }

private:
    QString m_file;
    QByteArray m_bytes;
};

TEST_F(ListDialogsOnTheWindow, AFailedSettingsWriteShowsInEachListWindowAndItsListStaysAsStored)
{
    // A bookmark, a macro and, below, a tab set give each list one entry, and the saves also leave
    // the file that the guard needs.
    provider->GetRequiredService<IBookmarkService>()->Add({ QStringLiteral("Right"), Right(), std::nullopt });
    provider->GetRequiredService<IMacroService>()->Save(QStringLiteral("Tidy"), { QStringLiteral("panel.refresh") });
    Start();
    FocusLeftList();
    Press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    auto* sets = Shown<TabSetsDialog>();
    ASSERT_NE(sets, nullptr);
    QTest::mouseClick(sets->NameBox(), Qt::LeftButton);
    Type(QStringLiteral("Work"));
    QTest::mouseClick(sets->SaveButton(), Qt::LeftButton);
    Press(Qt::Key_Escape);
    ASSERT_TRUE(Gone<TabSetsDialog>());
    // The snapshot is taken while saving still works; the end of the test compares against it.
    const QJsonObject before = StoredConfig();
    ASSERT_EQ(StoredNames("tabSets"), QStringList { QStringLiteral("Work") });

    // The message has to be visible, in the label named ErrorText, and plain text, so that a path
    // or system message in it is shown as it is and not read as markup.
    const auto failureShown = [](QDialog* dialog) {
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("ErrorText"));
        return error && error->isVisible() && error->textFormat() == Qt::PlainText
            && error->text().startsWith(QStringLiteral("Could not save the settings: "));
    };
    {
        // Saving fails from here to the end of this block, where the destructor brings the file
        // back for the last save.
        SettingsWriteBlocked blocked;

        FocusLeftList();
        Press(Qt::Key_D, Qt::ControlModifier);
        auto* bookmarks = Shown<BookmarksDialog>();
        ASSERT_NE(bookmarks, nullptr);
        QTest::mouseClick(bookmarks->AddButton(), Qt::LeftButton);
        EXPECT_TRUE(failureShown(bookmarks));
        // Still one row: the bookmark that could not be saved is not shown as if it had been
        // added.
        EXPECT_EQ(RowList::Count(bookmarks->BookmarksList()), 1);
        RowList::Select(bookmarks->BookmarksList(), 0);
        QTest::mouseClick(bookmarks->RemoveButton(), Qt::LeftButton);
        EXPECT_EQ(RowList::Count(bookmarks->BookmarksList()), 1);
        // The service's own list is checked as well, since the window could show the old row while
        // the change stayed in memory.
        EXPECT_EQ(provider->GetRequiredService<IBookmarkService>()->Bookmarks().size(), 1);
        Press(Qt::Key_Escape);
        ASSERT_TRUE(Gone<BookmarksDialog>());

        ClickMenuItem(QStringLiteral("macro.play"));
        auto* macros = Shown<MacrosDialog>();
        ASSERT_NE(macros, nullptr);
        QTest::mouseClick(macros->DeleteButton(), Qt::LeftButton);
        EXPECT_TRUE(failureShown(macros));
        EXPECT_EQ(RowList::Count(macros->MacrosList()), 1);
        Press(Qt::Key_Escape);
        ASSERT_TRUE(Gone<MacrosDialog>());

        FocusLeftList();
        Press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        sets = Shown<TabSetsDialog>();
        ASSERT_NE(sets, nullptr);
        QTest::mouseClick(sets->NameBox(), Qt::LeftButton);
        sets->NameBox()->selectAll();
        Type(QStringLiteral("Home"));
        QTest::mouseClick(sets->SaveButton(), Qt::LeftButton);
        EXPECT_TRUE(failureShown(sets));
        EXPECT_EQ(RowList::Count(sets->SetsList()), 1);
        // Selects the stored set explicitly, so Delete has a row to work on whatever the failed
        // save left selected.
        RowList::Select(sets->SetsList(), 0);
        QTest::mouseClick(sets->DeleteButton(), Qt::LeftButton);
        EXPECT_EQ(RowList::Count(sets->SetsList()), 1);
        Press(Qt::Key_Escape);
        ASSERT_TRUE(Gone<TabSetsDialog>());

        ClickMenuItem(QStringLiteral("view.customizeToolbar"));
        auto* toolbar = Shown<ToolbarDialog>();
        ASSERT_NE(toolbar, nullptr);
        RowList::Select(toolbar->CurrentList(), 0);
        QTest::mouseClick(toolbar->RemoveButton(), Qt::LeftButton);
        EXPECT_TRUE(failureShown(toolbar));
        QTest::mouseClick(toolbar->AddSeparatorButton(), Qt::LeftButton);
        // One failed removal and one failed addition would also leave 15 if both had been applied,
        // 15 - 1 + 1. The empty list checked below tells the two apart.
        EXPECT_EQ(RowList::Count(toolbar->CurrentList()), 15);
        Press(Qt::Key_Escape);
        ASSERT_TRUE(Gone<ToolbarDialog>());
        // Still empty in memory, so the toolbar stands for the defaults as before and was not
        // turned into a written-out list by the failed edits.
        EXPECT_TRUE(provider->GetRequiredService<IConfigService>()->Current().Toolbar().isEmpty());
    }
    // The live lists are as stored: the next save that works writes them as they were.
    provider->GetRequiredService<IConfigService>()->Store().Save(
        provider->GetRequiredService<IConfigService>()->Current());
    // The file now holds what was in memory. If it equals the snapshot, none of the failed edits
    // was left behind to slip into a later save.
    EXPECT_EQ(StoredConfig(), before);
}

/*
 * Runs the main window's dialogs from the shortcut or menu item that opens them to their effect on
 * the panels, the stored configuration or the disk. A test usually writes its files, calls Start,
 * opens a dialog, works it with keys or clicks and waits until it is gone. Navigation, folder
 * sizes and file jobs finish later, so their results are awaited with WaitUntil instead of being
 * read at once. Before a further shortcut the focus goes back to the left list, as keys are sent
 * to whatever has the focus.
 */
#include "Shell/DialogShellFixture.h"

#include "Dialogs/DialogTestSupport.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Services/IBookmarkService.h"
#include "Norvane.App/ViewModels/PanelSideViewModel.h"
#include "Norvane.Core.Tests/FileSystem/Remote/SshTestServer.h"
#include "Norvane.Core/Config/BookmarkConfig.h"
#include "Norvane.Core/Diagnostics/FileSessionLog.h"
#include "Norvane.Desktop/Dialogs/AboutDialog.h"
#include "Norvane.Desktop/Dialogs/BookmarksDialog.h"
#include "Norvane.Desktop/Dialogs/CommandPaletteDialog.h"
#include "Norvane.Desktop/Dialogs/ConflictDialog.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Dialogs/PromptDialog.h"
#include "Norvane.Desktop/Dialogs/PropertiesDialog.h"
#include "Norvane.Desktop/Dialogs/SplitDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

class DialogsOnTheWindow : public DialogShell
{
protected:
    // The expected size texts, such as "1.5 KB (1,536 bytes)", need a decimal point and a comma
    // between thousands, so the locale is fixed whatever the machine uses.
    DialogsOnTheWindow() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~DialogsOnTheWindow() override { QLocale::setDefault(m_locale); }

    // The window's own focus widget: whether the window is active again is not its doing.
    bool InLeftList() const
    {
        QWidget* focus = window->focusWidget();
        // A line edit inside the panel descends from the same view, so it is ruled out: the focus
        // in a text box does not count as being in the list.
        return focus && window->LeftPanelView()->isAncestorOf(focus) && !qobject_cast<QLineEdit*>(focus);
    }
    // Navigates the left panel and gives its list the focus. The path must be written just as the
    // panel shows it, because the wait compares the texts. A failed wait leaves this helper but
    // not the calling test.
    void GoLeft(const QString& path)
    {
        model->LeftPanel()->NavigateCoreAsync(VfsPath::FromLocal(path), true);
        // The path text alone does not show that the rows are there, so the end of loading is
        // awaited too.
        ASSERT_TRUE(WaitUntil(
            [&] { return model->LeftPanel()->CurrentPathText() == path && !model->LeftPanel()->IsLoading(); }));
        FocusLeftList();
    }
    QStringList StoredBookmarkPaths() const { return StoredNames("bookmarks", "path"); }

private:
    // Takes the default locale when it is constructed, which happens before the constructor body
    // replaces that default. The destructor can therefore put the earlier locale back for the
    // tests that follow.
    QLocale m_locale;
};

} // namespace

// ---- command palette ----

TEST_F(DialogsOnTheWindow, PaletteMovesWithinItsRowsAndEscapeRunsNothing)
{
    Start();
    Press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier); // recording shows what ran
    Press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    auto* palette = Shown<CommandPaletteDialog>();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), palette->SearchBox());
    // Taken before anything is typed, so it is the length of the unfiltered list that the checks
    // below measure against.
    const int count = RowList::Count(palette->ResultsList());
    EXPECT_GT(count, 40);
    for (const PaletteEntry& entry : palette->Shown())
        EXPECT_FALSE(entry.Id.startsWith(QLatin1String("cursor.")) || entry.Id == QLatin1String("panel.enter")
            || entry.Id.startsWith(QLatin1String("mark.toggle")) || entry.Id == QLatin1String("test.fail"))
            << entry.Id.toStdString();
    EXPECT_EQ(RowList::SelectedIndex(palette->ResultsList()), 0);
    // Up on the first row stays there; the selection does not wrap round to the end.
    Press(Qt::Key_Up);
    EXPECT_EQ(RowList::SelectedIndex(palette->ResultsList()), 0);
    // From row 0, count - 1 presses reach the last row. The extra ones must neither wrap to the
    // top nor leave the list without a selection.
    for (int i = 0; i < count + 3; ++i)
        Press(Qt::Key_Down);
    EXPECT_EQ(RowList::SelectedIndex(palette->ResultsList()), count - 1);
    QListView* results = palette->ResultsList();
    // Selecting a row by key must also scroll it into view; the index alone would not show that.
    EXPECT_TRUE(results->viewport()->rect().contains(results->visualRect(results->model()->index(count - 1, 0))));
    Type(QStringLiteral("Cursor Up")); // not in menus: not offered
    EXPECT_EQ(RowList::Count(palette->ResultsList()), 0);
    // With no row left there is nothing to run, and Enter must not close the palette either.
    Press(Qt::Key_Return);
    EXPECT_TRUE(palette->isVisible());
    palette->SearchBox()->clear();
    Type(QStringLiteral("tab"));
    // A new filter selects its first row, so Enter would have something to run; Escape must still
    // run nothing.
    EXPECT_EQ(RowList::SelectedIndex(palette->ResultsList()), 0);
    Press(Qt::Key_Escape);
    ASSERT_TRUE(Gone<CommandPaletteDialog>());

    FocusLeftList();
    // The same shortcut that began the recording ends it and asks for a name.
    Press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    auto* prompt = Shown<PromptDialog>();
    ASSERT_NE(prompt, nullptr);
    // The one step is the opening of the palette itself. Leaving it with Escape added no second
    // one.
    EXPECT_EQ(prompt->MessageText()->text(), QStringLiteral("Name for this 1-step macro:"));
    prompt->CancelButton()->click();
    // The filter text "tab" may have matched an action that opens a tab, but none was run, so the
    // single tab remains.
    EXPECT_EQ(model->LeftSide()->Tabs()->Count(), 1);
}

TEST_F(DialogsOnTheWindow, AnActionChosenInThePaletteRunsOnceAndIsRecordedAfterThePalette)
{
    Start();
    Press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    Press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    auto* palette = Shown<CommandPaletteDialog>();
    ASSERT_NE(palette, nullptr);
    // The blanks around the words must not count in the search.
    Type(QStringLiteral("  new tab "));
    ASSERT_FALSE(palette->Shown().isEmpty());
    EXPECT_EQ(palette->Shown().first().Id, QStringLiteral("panel.newTab"));
    Press(Qt::Key_Return);
    ASSERT_TRUE(Gone<CommandPaletteDialog>());
    // The action runs after the palette has closed and may take effect later, so the second tab is
    // awaited.
    ASSERT_TRUE(WaitUntil([&] { return model->LeftSide()->Tabs()->Count() == 2; }));

    FocusLeftList();
    Press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    auto* prompt = Shown<PromptDialog>();
    ASSERT_NE(prompt, nullptr);
    Type(QStringLiteral("Tabs"));
    Press(Qt::Key_Return);
    // The macro is read back from the stored configuration, so this waits until it has been saved
    // and not just until the prompt has closed.
    ASSERT_TRUE(WaitUntil([&] { return StoredNames("macros") == QStringList { QStringLiteral("Tabs") }; }));
    const QJsonArray steps = StoredConfig()
                                 .value(QStringLiteral("macros"))
                                 .toArray()
                                 .first()
                                 .toObject()
                                 .value(QStringLiteral("steps"))
                                 .toArray();
    // The order matters: opening the palette came first, then the action chosen in it. The chosen
    // action appears once, not once for the palette and once for its own run.
    EXPECT_EQ(steps.toVariantList(),
        (QVariantList { QStringLiteral("view.commandPalette"), QStringLiteral("panel.newTab") }));
    // Still two tabs: saving the macro did not run its steps again.
    EXPECT_EQ(model->LeftSide()->Tabs()->Count(), 2);
}

// ---- bookmarks ----

TEST_F(DialogsOnTheWindow, AddingTheCurrentFolderTwiceKeepsOneAndACasePairIsTwo)
{
    // Two folders whose names differ only in case. This needs a file system that tells them apart;
    // elsewhere the second mkdir creates nothing.
    QDir(Left()).mkdir(QStringLiteral("Proj"));
    QDir(Left()).mkdir(QStringLiteral("proj"));
    Start();
    GoLeft(Left(QStringLiteral("Proj")));
    Press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    // The second press meets a path that is already stored and must leave a single entry.
    Press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(StoredBookmarkPaths(), QStringList { Left(QStringLiteral("Proj")) });
    // The bookmark takes its name from the folder, "Proj", and not from the whole path.
    EXPECT_EQ(StoredNames("bookmarks"), QStringList { QStringLiteral("Proj") });
    GoLeft(Left(QStringLiteral("proj")));
    Press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(StoredBookmarkPaths(), (QStringList { Left(QStringLiteral("Proj")), Left(QStringLiteral("proj")) }));

    // The dialog's own Add on a folder bookmarked already adds nothing; Remove takes it away.
    Press(Qt::Key_D, Qt::ControlModifier);
    auto* dialog = Shown<BookmarksDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->AddButton()->isEnabled());
    // The panel is in "proj", which is already the second bookmark, so the list keeps its two
    // rows.
    QTest::mouseClick(dialog->AddButton(), Qt::LeftButton);
    EXPECT_EQ(RowList::Count(dialog->BookmarksList()), 2);
    // Row 1 is "proj", added last. Taking it away must leave "Proj" stored and move the selection
    // to row 0, since row 1 no longer exists.
    RowList::Select(dialog->BookmarksList(), 1);
    QTest::mouseClick(dialog->RemoveButton(), Qt::LeftButton);
    EXPECT_EQ(StoredBookmarkPaths(), QStringList { Left(QStringLiteral("Proj")) });
    EXPECT_EQ(RowList::SelectedIndex(dialog->BookmarksList()), 0);
    Press(Qt::Key_Escape);
    ASSERT_TRUE(Gone<BookmarksDialog>());
    // Neither removing a bookmark nor closing the dialog navigates: the panel stays in the folder
    // whose bookmark is gone.
    EXPECT_EQ(model->LeftPanel()->CurrentPathText(), Left(QStringLiteral("proj")));
}

TEST_F(DialogsOnTheWindow, CtrlShiftDInAnSftpPanelSaysWhyNoBookmarkWasAdded)
{
    const auto server = FindSshTestServer();
    NORVANE_REQUIRE_SSH_SERVER(server);
    Start();
    std::shared_ptr<RemoteFileSystemProvider> sftp;
    // More than one remote provider can be registered under the same type, so the one for this
    // scheme is picked out.
    for (const auto& remote : provider->GetServices<RemoteFileSystemProvider>())
        if (remote->Scheme() == QLatin1String("sftp"))
            sftp = remote;
    ASSERT_NE(sftp, nullptr);
    const VfsPath root
        = ConnectWithKey(*sftp, *provider->GetRequiredService<IHostKeyStore>(), *server, QStringLiteral("bm-id"));
    // The authority comes from the connection just made. Combined with the server's home folder it
    // gives a path that uses the same connection.
    model->LeftPanel()->NavigateCoreAsync(
        VfsPath(QStringLiteral("sftp"), server->Home, std::nullopt, root.Authority()), true);
    ASSERT_TRUE(WaitUntil([&] {
        const auto& path = model->LeftPanel()->CurrentPath();
        // The current path can be unset, so it is tested before its scheme is read.
        return path && path->Scheme() == QLatin1String("sftp") && !model->LeftPanel()->IsLoading();
    }));
    FocusLeftList();
    Press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ConfirmDialog* notice = nullptr;
    // Dialogs that were closed may still be children of the window, so only a visible one counts
    // as the notice.
    ASSERT_TRUE(WaitUntil([&] {
        for (ConfirmDialog* candidate : window->findChildren<ConfirmDialog*>())
            if (candidate->isVisible())
                notice = candidate;
        return notice != nullptr;
    }));
    const QString message = notice->MessageText()->text();
    EXPECT_TRUE(message.contains(QStringLiteral("local folders only"))) << message.toStdString();
    EXPECT_TRUE(message.contains(model->LeftPanel()->CurrentPathText())) << message.toStdString();
    EXPECT_TRUE(StoredBookmarkPaths().isEmpty());
    notice->reject();
    // The test opened this connection itself, so it also ends it, using the same authority.
    sftp->Disconnect(root.Authority());
}

TEST_F(DialogsOnTheWindow, GoOpensTheBookmarkInTheActivePanelWithTheFocusInIt)
{
    QDir(Right()).mkdir(QStringLiteral("deep"));
    Start();
    auto bookmarks = provider->GetRequiredService<IBookmarkService>();
    // Added through the service before the dialog opens, in this order, so "Right" is row 0 and
    // "Deep" is row 1.
    bookmarks->Add({ QStringLiteral("Right"), Right(), QStringLiteral("work") });
    bookmarks->Add({ QStringLiteral("Deep"), Right(QStringLiteral("deep")), std::nullopt });
    Press(Qt::Key_D, Qt::ControlModifier);
    auto* dialog = Shown<BookmarksDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->EmptyHint()->isVisible());
    Grab(dialog, QStringLiteral("bookmarks"));
    dialog->BookmarksList()->setFocus();
    // One Down from the first row selects "Deep", and Enter then acts on that row.
    Press(Qt::Key_Down);
    Press(Qt::Key_Return);
    ASSERT_TRUE(Gone<BookmarksDialog>());
    // The target lies below the folder of the right panel, but the left panel is the active one
    // and has to open it.
    ASSERT_TRUE(WaitUntil([&] { return model->LeftPanel()->CurrentPathText() == Right(QStringLiteral("deep")); }));
    EXPECT_TRUE(WaitUntil([&] { return InLeftList(); }));
}

TEST_F(DialogsOnTheWindow, InsideAnArchiveAddIsOffWhileGoStillNavigates)
{
    Write(Left(QStringLiteral("pack.zip")), EmptyEntryZip("inner.txt"));
    Start();
    provider->GetRequiredService<IBookmarkService>()->Add({ QStringLiteral("Right"), Right(), std::nullopt });
    CursorTo(QStringLiteral("pack.zip"));
    model->LeftPanel()->EnterAsync(model->LeftPanel()->SelectedItem());
    // Any scheme other than "file" means that the panel is inside the archive; until then the
    // shortcut below would add a local folder.
    ASSERT_TRUE(WaitUntil([&] {
        return model->LeftPanel()->CurrentPath() && model->LeftPanel()->CurrentPath()->Scheme() != QLatin1String("file")
            && !model->LeftPanel()->IsLoading();
    }));
    FocusLeftList();
    Press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    // The bookmark added through the service is the sole entry, so the shortcut stored nothing for
    // the archive.
    EXPECT_EQ(StoredBookmarkPaths(), QStringList { Right() });
    Press(Qt::Key_D, Qt::ControlModifier);
    auto* dialog = Shown<BookmarksDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->AddButton()->isEnabled());
    // No row is selected by the test, so Go has to work with the row that the dialog selects when
    // it opens.
    QTest::mouseClick(dialog->GoButton(), Qt::LeftButton);
    ASSERT_TRUE(Gone<BookmarksDialog>());
    EXPECT_TRUE(WaitUntil([&] { return model->LeftPanel()->CurrentPathText() == Right(); }));
}

TEST_F(DialogsOnTheWindow, WithoutBookmarksTheHintShowsAndEnterStaysOpen)
{
    Start();
    Press(Qt::Key_D, Qt::ControlModifier);
    auto* dialog = Shown<BookmarksDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->EmptyHint()->isVisible());
    // With no row to go to, Enter must not close the dialog as a successful Go would.
    Press(Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->CloseButton(), Qt::LeftButton);
    EXPECT_TRUE(Gone<BookmarksDialog>());
}

// ---- properties ----

TEST_F(DialogsOnTheWindow, PropertiesOfAFileAFolderAndASelection)
{
    // The name has two dots, and the type must come from the last part: "PDF file". The length is
    // 1.5 times 1,024, which gives "1.5 KB".
    Write(Left(QStringLiteral("report.final.pdf")), QByteArray(1536, 'x'));
    QDir(Left()).mkpath(QStringLiteral("src/inner"));
    Write(Left(QStringLiteral("src/a.txt")), QByteArray(1000, 'a'));
    Write(Left(QStringLiteral("src/inner/b.txt")), QByteArray(2000, 'b'));
    Start();
    CursorTo(QStringLiteral("report.final.pdf"));
    Press(Qt::Key_Return, Qt::AltModifier);
    auto* file = Shown<PropertiesDialog>();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->NameText()->text(), QStringLiteral("report.final.pdf"));
    EXPECT_EQ(file->PathText()->text(), Left(QStringLiteral("report.final.pdf")));
    EXPECT_EQ(file->TypeText()->text(), QStringLiteral("PDF file"));
    EXPECT_EQ(file->SizeText()->text(), QStringLiteral("1.5 KB (1,536 bytes)"));
    EXPECT_EQ(file->ModifiedText()->text(),
        QLocale().toString(
            QFileInfo(Left(QStringLiteral("report.final.pdf"))).lastModified(), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(file->AttributesText()->text(), QStringLiteral("Attributes: Normal"));
    Grab(file, QStringLiteral("properties"));
    Press(Qt::Key_Return);
    ASSERT_TRUE(Gone<PropertiesDialog>());

    FocusLeftList();
    CursorTo(QStringLiteral("src"));
    Press(Qt::Key_Return, Qt::AltModifier);
    auto* folder = Shown<PropertiesDialog>();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->TypeText()->text(), QStringLiteral("Folder"));
    // The folder is added up in the background, so the text is awaited. 1,000 and 2,000 bytes make
    // 3,000, and divided by 1,024 that is 2.9 KB. The one folder is "inner"; "src" itself is not
    // counted.
    EXPECT_TRUE(WaitUntil([&] {
        return folder->SizeText()->text() == QStringLiteral("2.9 KB (3,000 bytes) — 2 file(s), 1 folder(s)");
    })) << folder->SizeText()->text().toStdString();
    Press(Qt::Key_Escape);
    ASSERT_TRUE(Gone<PropertiesDialog>());

    FocusLeftList();
    // Marks the file and the folder. The row that leads to the parent folder is left out, as it is
    // not an item of this folder.
    for (const FileItemPtr& row : model->LeftPanel()->Items()->Rows())
        if (!row->IsParent)
            model->LeftPanel()->ToggleMark(row);
    Press(Qt::Key_Return, Qt::AltModifier);
    auto* selection = Shown<PropertiesDialog>();
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->NameText()->text(), QStringLiteral("2 items selected"));
    EXPECT_EQ(selection->PathText()->text(), Left());
    // A selection counts the chosen items as well as what is in them: three files (the report,
    // a.txt and b.txt) and two folders ("src" and "inner"), where the dialog for "src" alone shows
    // one.
    EXPECT_EQ(selection->TypeText()->text(), QStringLiteral("3 file(s), 2 folder(s)"))
        << selection->TypeText()->text().toStdString();
    // 1,536 for the report and 3,000 for the folder make 4,536 bytes, or 4.4 KB.
    EXPECT_EQ(selection->SizeText()->text(), QStringLiteral("4.4 KB (4,536 bytes)"));
    // Dates and attributes belong to a single entry, so a selection hides these fields.
    EXPECT_FALSE(selection->ModifiedText()->isVisible());
    EXPECT_FALSE(selection->CreatedText()->isVisible());
    EXPECT_FALSE(selection->AttributesPanel()->isVisible());
    QTest::mouseClick(selection->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(Gone<PropertiesDialog>());
}

TEST_F(DialogsOnTheWindow, AFolderShowsCalculatingAndClosingBeforeTheWalkEndsIsClean)
{
    EntryProperties entry;
    entry.Name = QStringLiteral("src");
    entry.IsDirectory = true;
    // Built without the window, so no walk can replace the text before it is checked. The size is
    // then handed in directly.
    PropertiesDialog placeholder(entry, nullptr);
    EXPECT_EQ(placeholder.SizeText()->text(), QStringLiteral("Calculating…"));
    placeholder.ApplyFolderSize({ 0, 0, 0 });
    EXPECT_EQ(placeholder.SizeText()->text(), QStringLiteral("0 B — 0 file(s), 0 folder(s)"));

    QDir(Left()).mkpath(QStringLiteral("many"));
    // 40 folders with 50 files each make 2,000 files, enough to give the walk some work while the
    // dialog is closed at once.
    for (int folder = 0; folder < 40; ++folder) {
        const QString path = Left(QStringLiteral("many/d%1").arg(folder));
        QDir().mkpath(path);
        for (int i = 0; i < 50; ++i)
            Write(path + QStringLiteral("/f%1").arg(i), "x");
    }
    Start();
    CursorTo(QStringLiteral("many"));
    // Repeated to give closing several chances to meet a walk at different points.
    for (int round = 0; round < 3; ++round) {
        Press(Qt::Key_Return, Qt::AltModifier);
        auto* dialog = Shown<PropertiesDialog>();
        ASSERT_NE(dialog, nullptr);
        Press(Qt::Key_Escape);
        ASSERT_TRUE(Gone<PropertiesDialog>());
        FocusLeftList();
    }
    // Keeps the event loop running while the window still exists, so that late results of the
    // abandoned walks are delivered here and not after the test.
    QTest::qWait(300);
}

// ---- split ----

TEST_F(DialogsOnTheWindow, SplitAtACustomSizeWithCrcAndCombineBackByteIdentical)
{
    QByteArray content(10 * 1024 * 1024, Qt::Uninitialized);
    // Fills the whole uninitialized buffer with a fixed pattern, so that each run splits the same
    // bytes. The product goes through a cycle of 256 values, and the shifted term changes every
    // 2,048 bytes.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131) ^ (i >> 11));
    Write(Left(QStringLiteral("big.bin")), content);
    // An empty folder for the combined file. The left folder still holds the original big.bin, so
    // combining there would meet a file of the same name.
    QDir(user.Home()).mkdir(QStringLiteral("out"));
    Start();
    CursorTo(QStringLiteral("big.bin"));
    ClickMenuItem(QStringLiteral("tools.split"));
    auto* dialog = Shown<SplitDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->PresetBox()->currentText(), QStringLiteral("100 MB"));
    EXPECT_FALSE(dialog->CustomPanel()->isVisible());
    EXPECT_TRUE(dialog->CrcBox()->isChecked());
    dialog->PresetBox()->setFocus();
    // End selects the last preset, the custom size, and that brings up the field for it.
    Press(Qt::Key_End);
    ASSERT_TRUE(WaitUntil([&] { return dialog->CustomPanel()->isVisible(); }));
    Grab(dialog, QStringLiteral("split"));
    dialog->CustomBox()->setFocus();
    // Without this the 3 would be added to the number already in the field instead of replacing
    // it.
    dialog->CustomBox()->selectAll();
    Type(QStringLiteral("3"));
    Press(Qt::Key_Return);
    ASSERT_TRUE(Gone<SplitDialog>());

    QStringList parts;
    ASSERT_TRUE(WaitUntil([&] {
        // 10 MB in pieces of 3 MB gives three full parts and one of 1 MB; with the checksum file
        // that makes five files. The panel must list them too, because the first part is picked
        // from its rows below.
        parts = QDir(Right()).entryList(QDir::Files, QDir::Name);
        return parts.size() == 5 && model->RightPanel()->Items()->Rows().size() >= 5;
    })) << parts.join(QLatin1Char(',')).toStdString();
    // The list is sorted by name, so the checksum file comes after the numbered parts and the
    // first entry is the first part.
    EXPECT_TRUE(parts.last().endsWith(QLatin1String(".crc"))) << parts.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(QFileInfo(Right(parts.first())).size(), 3 * 1024 * 1024);

    GoLeft(user.Home() + QStringLiteral("/out"));
    // Combine reads from the active panel and writes to the other one, so the right panel with the
    // parts becomes active and the left one shows the empty folder.
    model->SetActivePanel(model->RightPanel());
    // Clears the selection first, so that if the first part is not among the rows, the command
    // does not run on some other file.
    model->RightPanel()->SetSelectedItem(nullptr);
    for (const FileItemPtr& row : model->RightPanel()->Items()->Rows())
        if (row->Name() == parts.first())
            model->RightPanel()->SetSelectedItem(row);
    ClickMenuItem(QStringLiteral("tools.combine"));
    auto* confirm = Shown<ConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm->YesButton(), Qt::LeftButton);
    const QString combined = user.Home() + QStringLiteral("/out/big.bin");
    // The job has ended and the target panel shows the file.
    ASSERT_TRUE(WaitUntil([&] {
        for (const FileItemPtr& row : model->LeftPanel()->Items()->Rows())
            if (row->Name() == QLatin1String("big.bin"))
                return true;
        return false;
    }));
    ASSERT_EQ(QFileInfo(combined).size(), content.size());
    QFile result(combined);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    // Compared as a plain truth value, so a failure does not print two arrays of 10 MB.
    EXPECT_TRUE(result.readAll() == content);
}

// Combining next to a file of the same name asks as a copy does: Skip keeps the user's file
// byte for byte, Overwrite replaces it, and neither leaves a temporary file behind.
TEST_F(DialogsOnTheWindow, CombineOntoAnExistingFileAsksAndSkipKeepsIt)
{
    // The first piece is 11 bytes long, bar included, so left(11) and mid(11) below cut the text
    // just after the bar.
    const QByteArray content = QByteArray("first part|") + QByteArray("second part");
    Write(Left(QStringLiteral("big.log.001")), content.left(11));
    Write(Left(QStringLiteral("big.log.002")), content.mid(11));
    const QByteArray theirs = "another big.log, not made of these parts";
    Write(Right(QStringLiteral("big.log")), theirs);
    Start();
    const auto ReadAll = [](const QString& path) {
        QFile file(path);
        // A file that is missing or cannot be opened reads as empty. That equals neither the
        // user's text nor the combined one, so the comparisons fail as they should.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // Runs one combine up to the conflict question and answers it with the button passed as a
    // member function pointer. A failed assertion inside leaves this lambda and not the test.
    const auto combineAndAnswer = [&](QPushButton* (ConflictDialog::*button)() const) {
        CursorTo(QStringLiteral("big.log.001"));
        // The command takes a second run only once the first has ended and refreshed.
        ASSERT_TRUE(WaitUntil([&] {
            // An open question is looked for before the menu item is clicked, so the command is
            // not sent again once it has been accepted.
            for (ConfirmDialog* open : window->findChildren<ConfirmDialog*>())
                if (open->isVisible())
                    return true;
            ClickMenuItem(QStringLiteral("tools.combine"));
            return false;
        }));
        auto* confirm = Shown<ConfirmDialog>();
        ASSERT_NE(confirm, nullptr);
        QTest::mouseClick(confirm->YesButton(), Qt::LeftButton);
        auto* conflict = Shown<ConflictDialog>();
        ASSERT_NE(conflict, nullptr);
        // Asked before anything is written: the user's file is still whole.
        EXPECT_EQ(ReadAll(Right(QStringLiteral("big.log"))), theirs);
        // Hidden files are listed too, so that a temporary file with a leading dot would also be
        // noticed.
        EXPECT_EQ(QDir(Right()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("big.log") });
        QPushButton* wanted = (conflict->*button)();
        // Goes to the button by keyboard, with a limit on the steps so that a button out of reach
        // of Tab fails the next check instead of looping forever.
        for (int i = 0; i < 12 && QApplication::focusWidget() != wanted; ++i)
            Press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), wanted);
        // Space presses the button that has the focus, whichever one is the default for Enter.
        Press(Qt::Key_Space);
        ASSERT_TRUE(Gone<ConflictDialog>());
        FocusLeftList();
    };

    // Skip has to come first: the second run checks again that the user's file is whole, which
    // shows that the first left it alone. After Overwrite that check could not hold.
    combineAndAnswer(&ConflictDialog::SkipButton);
    // The next combine's question comes only once the skipped job has ended.
    combineAndAnswer(&ConflictDialog::OverwriteButton);
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(Right(QStringLiteral("big.log"))) == content; }));
    // The run ends with the refresh of the target panel.
    ASSERT_TRUE(WaitUntil([&] { return !model->FileCommand(FileCommands::Combine)->IsRunning(); }));
    EXPECT_EQ(QDir(Right()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("big.log") });
}

TEST_F(DialogsOnTheWindow, SplitCancelledWritesNothing)
{
    Write(Left(QStringLiteral("small.bin")), QByteArray(4096, 's'));
    Start();
    CursorTo(QStringLiteral("small.bin"));
    ClickMenuItem(QStringLiteral("tools.split"));
    ASSERT_NE(Shown<SplitDialog>(), nullptr);
    Press(Qt::Key_Escape);
    ASSERT_TRUE(Gone<SplitDialog>());
    // Gives a job started in spite of the cancel time to write something; without the wait the
    // folder would look empty in any case.
    QTest::qWait(200);
    EXPECT_TRUE(QDir(Right()).entryList(QDir::Files).isEmpty());
}

// ---- about and the session log ----

TEST_F(DialogsOnTheWindow, AboutShowsTheBuildsVersionAndEnterOrEscapeClosesIt)
{
    Start();
    // The dialog is opened anew for each key, as either one closes it.
    for (const int key : { Qt::Key_Return, Qt::Key_Escape }) {
        ClickMenuItem(QStringLiteral("help.about"));
        auto* about = Shown<AboutDialog>();
        ASSERT_NE(about, nullptr);
        // Only the beginning is compared, because the number changes from build to build.
        EXPECT_TRUE(about->VersionText()->text().startsWith(QLatin1String("Version ")));
        EXPECT_FALSE(about->CopyrightText()->text().isEmpty());
        if (key == Qt::Key_Return) {
            Grab(about, QStringLiteral("about"));
            // Without an opener on the path the link does nothing, quietly.
            const QByteArray path = qgetenv("PATH");
            // The home folder of the test has no opener in it, so the search for one fails. The
            // old value is put back right after the click, before anything else needs a program.
            qputenv("PATH", user.Home().toUtf8());
            QTest::mouseClick(about->WebsiteButton(), Qt::LeftButton);
            qputenv("PATH", path);
            // A notice might appear with some delay, so the check that none is shown waits a
            // moment.
            QTest::qWait(100);
            EXPECT_TRUE(about->isVisible());
            EXPECT_EQ(VisibleDialogs<ConfirmDialog>(window.get()), 0);
            EXPECT_EQ(about->WebsiteButton()->text(), QStringLiteral("norvane.example"));
        }
        Press(key);
        EXPECT_TRUE(Gone<AboutDialog>());
    }
}

TEST_F(DialogsOnTheWindow, TheSessionLogOpensItsFolderWhenThereIsNoLogYet)
{
    // A stand-in for the desktop's opener that notes what it was asked to open, and a
    // desktop that has a program for folders.
    const QString bin = user.Home() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString opened = user.Home() + QStringLiteral("/opened.txt");
    // Writes its first argument without a line break, so the file can be compared with the folder
    // name exactly. The call to arg replaces just the %1; the %s stays for the shell.
    Write(bin + QStringLiteral("/xdg-open"),
        QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(opened).toUtf8());
    Write(bin + QStringLiteral("/xdg-mime"), "#!/bin/sh\necho files.desktop\n");
    // The scripts need the execute permission, or they would not be run as programs.
    for (const char* tool : { "/xdg-open", "/xdg-mime" })
        QFile::setPermissions(bin + QLatin1String(tool), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Placed in front of the old value, so the two scripts are found before any real tools while
    // the shell and the rest stay reachable.
    qputenv("PATH", bin.toUtf8() + ':' + path);
    Start();
    const auto log = std::dynamic_pointer_cast<FileSessionLog>(provider->GetRequiredService<ISessionLog>());
    ASSERT_NE(log, nullptr);
    const QString folder = QFileInfo(log->FilePath()).absolutePath();
    // Removes the folder with everything in it after the start, so the command has to create the
    // folder again. The log file itself must not come back just because its folder is shown.
    QDir(folder).removeRecursively();
    ClickMenuItem(QStringLiteral("view.sessionLog"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFileInfo::exists(log->FilePath()));
    // The opener runs as a process of its own, so its file may appear after the command has
    // returned, and may be incomplete at first.
    EXPECT_TRUE(WaitUntil([&] {
        QFile file(opened);
        return file.open(QIODevice::ReadOnly) && file.readAll() == folder.toUtf8();
    }));
    qputenv("PATH", path);
}

TEST_F(DialogsOnTheWindow, WithoutAProgramForTheSessionLogANoticeNamesTheLogFile)
{
    // A desktop with no program for the log: its opener would only complain on its error
    // output, which nobody sees.
    const QString bin = user.Home() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString opened = user.Home() + QStringLiteral("/opened.txt");
    // This opener would leave its mark and then fail with code 3. The missing mark at the end
    // therefore shows that it was not called at all.
    Write(bin + QStringLiteral("/xdg-open"),
        QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\necho 'no method available' >&2\nexit 3\n")
            .arg(opened)
            .toUtf8());
    // Ends with success but prints no program name, which is how this desktop says that it has
    // none for the type.
    Write(bin + QStringLiteral("/xdg-mime"), "#!/bin/sh\nexit 0\n");
    for (const char* tool : { "/xdg-open", "/xdg-mime" })
        QFile::setPermissions(bin + QLatin1String(tool), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + path);
    Start();
    const auto log = std::dynamic_pointer_cast<FileSessionLog>(provider->GetRequiredService<ISessionLog>());
    ASSERT_NE(log, nullptr);
    // Puts a line into the log, so that this test is about the log file itself and not its folder,
    // unlike the test above.
    log->Write(QStringLiteral("test"), QStringLiteral("a line"));
    ClickMenuItem(QStringLiteral("view.sessionLog"));
    ConfirmDialog* notice = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
        for (ConfirmDialog* candidate : window->findChildren<ConfirmDialog*>())
            if (candidate->isVisible())
                notice = candidate;
        return notice != nullptr;
    }));
    // Restored before the assertion below, which may leave the test early; otherwise the changed
    // search path would stay for the tests that follow.
    qputenv("PATH", path);
    ASSERT_NE(notice, nullptr);
    // The notice has to give the full path, so that the user can find the log without an opener.
    EXPECT_TRUE(notice->MessageText()->text().contains(QFileInfo(log->FilePath()).absoluteFilePath()))
        << notice->MessageText()->text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(opened));
    notice->reject();
}

// ---- looks ----

TEST_F(DialogsOnTheWindow, PaletteGrabsInDarkAndLight)
{
    Start();
    Press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    auto* palette = Shown<CommandPaletteDialog>();
    ASSERT_NE(palette, nullptr);
    // Narrows the list first, so the picture shows the palette with a search text and its matches.
    Type(QStringLiteral("co"));
    Grab(palette, QStringLiteral("palette"));
    Press(Qt::Key_Escape);
}

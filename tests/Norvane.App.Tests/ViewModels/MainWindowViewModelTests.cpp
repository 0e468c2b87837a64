/*
 * Drives the main window's view model through its commands and checks what reaches the fakes and
 * panels around it. The fixture supplies local folders below a root, in-memory file systems, a
 * command runner and a file-operation coordinator that record what they were asked to do, and the
 * configuration the model reads. Tests first create files, then open or refresh a panel so the
 * rows exist, then move the cursor or run a command. Work that ends later is awaited through its
 * future or polled with SpinUntil, so an expectation placed too early would read the state before
 * the change. Two suites are tables of cases, and two tests build a model of their own with fewer
 * or different services.
 */
#include "Norvane.App/Actions/ActionGlyphs.h"
#include "Norvane.App/Localization/JsonLocalizationService.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/ViewerViewModel.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Errors.h"
#include "Support/MainWindowTestSupport.h"

#include <QRegularExpression>
#include <QSignalSpy>

namespace Norvane {
namespace {

using namespace Testing;

using MainWindowTest = MainWindowFixture;

struct CommandLineCase
{
    const char* name;
    const char* folder; // "mem:<path>" for the memory file system, else relative to the root
    const char* text;
    const char* expectedFolder; // same form; "" = unchanged
    QStringList expectedRuns; // "<command> @ <relative folder>"
};

class CommandLineTest : public MainWindowFixture, public ::testing::WithParamInterface<CommandLineCase>
{
protected:
    // Turns a table entry into a path: "mem:/srv" loses its four-character prefix and becomes /srv
    // on the memory file system, while "left/sub" is placed below the local root.
    VfsPath Where(const QString& spec) const
    {
        if (spec.startsWith(QLatin1String("mem:")))
            return memory->PathOf(spec.mid(4));
        return VfsPath::FromLocal(Local(spec));
    }
};

TEST_P(CommandLineTest, ChangesFolderOrRunsInTheLocalFolder)
{
    const CommandLineCase c = GetParam();
    // These two folders are the targets of the quoted and the colon case; without them the cd
    // would have nothing to enter.
    for (const char* folder : { "left/my docs", "left/a:b" })
        ASSERT_TRUE(QDir(Local()).mkpath(QString::fromLatin1(folder)));
    memory->AddFolder(QStringLiteral("/srv/pub"));
    memory->AddFolder(QStringLiteral("/other"));
    const VfsPath start = Where(QString::fromUtf8(c.folder));
    Open(model->ActivePanel(), start);

    // The table is built before a test has its root folder, so an absolute path can be written
    // there only as <root> and is filled in here.
    model->SetCommandText(QString::fromUtf8(c.text).replace(QStringLiteral("<root>"), Local()));
    ASSERT_TRUE(Await(DefaultActions::Run(model->ExecuteCommandCommand())));

    // The line is emptied whatever came of it: a folder change, a started command, or a command in
    // a remote folder that ran nothing.
    EXPECT_EQ(model->CommandText(), QString());
    const QString expected = QString::fromUtf8(c.expectedFolder);
    EXPECT_EQ(model->ActivePanel()->CurrentPath(), expected.isEmpty() ? start : Where(expected));
    QStringList runs;
    // Gives the expected folder its absolute form, so "make all @ left" becomes "make all @
    // <root>/left". The replacement looks for "@ " with its space, so a command in the table must
    // not contain that pair itself.
    for (const QString& run : c.expectedRuns)
        runs << QString(run).replace(QStringLiteral("@ "), QStringLiteral("@ ") + Local() + QLatin1Char('/'));
    EXPECT_EQ(runner->Runs, runs);
}

// A folder change is matched without regard to case and leaves no run behind. A bare cd, even with
// blanks around it, has no target and goes to the runner as the trimmed text "cd". On the memory
// file system a rooted target such as /other stays on that file system instead of becoming a local
// path.
INSTANTIATE_TEST_SUITE_P(MainWindow, CommandLineTest,
    ::testing::Values(CommandLineCase { "upperCaseParent", "left/sub", "CD ..", "left", {} },
        CommandLineCase { "quotedFolderWithSpaces", "right", R"(cd "<root>/left/my docs")", "left/my docs", {} },
        CommandLineCase { "subFolder", "left", "cd sub", "left/sub", {} },
        CommandLineCase { "colonIsAName", "left", "cd a:b", "left/a:b", {} },
        CommandLineCase { "cdAloneIsACommand", "left", "  cd ", "", { QStringLiteral("cd @ left") } },
        CommandLineCase { "commandInLocalFolder", "left", "make all", "", { QStringLiteral("make all @ left") } },
        CommandLineCase { "remoteFolderRunsNothing", "mem:/srv", "ls -l", "", {} },
        CommandLineCase { "rootedStaysOnTheServer", "mem:/srv", "cd /other", "mem:/other", {} },
        CommandLineCase { "relativeOnTheServer", "mem:/srv", "cd pub", "mem:/srv/pub", {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, QuickViewSwapsWithTheSideAndFollowsTheCursor)
{
    WriteFile(QStringLiteral("left/l.txt"), "left text");
    WriteFile(QStringLiteral("right/r.txt"), "right text");
    OpenLocal(model->LeftPanel(), QStringLiteral("left"));
    OpenLocal(model->RightPanel(), QStringLiteral("right"));
    model->LeftPanel()->SelectByName(QStringLiteral("l.txt"));
    model->RightPanel()->SelectByName(QStringLiteral("r.txt"));
    // Attached before the first toggle, because the count checked further down covers the toggle
    // and the panel switch together.
    QSignalSpy leftFlag(model.get(), &MainWindowViewModel::LeftQuickViewChanged);

    model->ToggleQuickViewCommand()->Execute();
    EXPECT_TRUE(model->RightQuickView());
    EXPECT_FALSE(model->LeftQuickView());
    // The preview sits on the side opposite the active panel and shows the active panel's file, so
    // the right side holds the left file's text. Loading is asynchronous, hence the polling.
    EXPECT_TRUE(SpinUntil([&] { return model->QuickView()->Content().contains(QStringLiteral("left text")); }));

    model->SwitchActivePanelCommand()->Execute();
    EXPECT_TRUE(model->LeftQuickView());
    EXPECT_FALSE(model->RightQuickView());
    // Two signals for the toggle plus the switch, although the left flag still read false after
    // the toggle. Listeners must read the flag again and not take a signal as proof of a new
    // value.
    EXPECT_EQ(leftFlag.count(), 2);
    EXPECT_TRUE(SpinUntil([&] { return model->QuickView()->Content().contains(QStringLiteral("right text")); }));

    // A folder row shows nothing, and neither does the parent row.
    ASSERT_TRUE(QDir(Local()).mkpath(QStringLiteral("right/folder")));
    // The folder was created after the panel had listed its rows, so it can be selected only after
    // a refresh.
    ASSERT_TRUE(Await(model->RightPanel()->RefreshAsync()));
    model->RightPanel()->SelectByName(QStringLiteral("folder"));
    EXPECT_TRUE(SpinUntil([&] { return model->QuickView()->Content().isEmpty(); }));
    // Going back to a file fills the preview again. Otherwise the parent row check below would
    // pass on the emptiness left by the folder row.
    model->RightPanel()->SelectByName(QStringLiteral("r.txt"));
    EXPECT_TRUE(SpinUntil([&] { return !model->QuickView()->Content().isEmpty(); }));
    model->RightPanel()->SetSelectedItem(model->RightPanel()->ParentItem());
    EXPECT_TRUE(SpinUntil([&] { return model->QuickView()->Content().isEmpty(); }));

    model->ToggleQuickView();
    EXPECT_FALSE(model->LeftQuickView());
    EXPECT_FALSE(model->RightQuickView());
}

TEST_F(MainWindowTest, ASupersededQuickViewLoadStopsItsRead)
{
    memory->AddFile(QStringLiteral("/files/slow.txt"), "slow");
    memory->AddFile(QStringLiteral("/files/fast.txt"), "fast content");
    // The stall has to be in place before the cursor reaches slow.txt, or the read could finish
    // before there is anything to cancel.
    const auto stall = memory->StallOn(MemoryFileSystemProvider::Op::OpenRead, QStringLiteral("/files/slow.txt"));
    Open(model->LeftPanel(), memory->PathOf(QStringLiteral("/files")));
    model->SetIsQuickView(true);
    model->LeftPanel()->SelectByName(QStringLiteral("slow.txt"));
    // Asking for the refresh directly yields a future for the load, which the test needs to see it
    // end.
    const QFuture<void> slow = model->RefreshQuickViewAsync();
    // Waits until the read is really held inside the provider. Moving on earlier could cancel a
    // load that had not opened the file yet, which would prove less.
    ASSERT_TRUE(stall->Reached.Wait());

    // Holding a key down: every move cancels the read in flight before the next one starts.
    model->LeftPanel()->SelectByName(QStringLiteral("fast.txt"));
    ASSERT_TRUE(Await(slow)); // never released: only the cancellation can have ended it
    EXPECT_TRUE(SpinUntil([&] { return model->QuickView()->Content().contains(QStringLiteral("fast content")); }));
    // The cancelled open leaves no entry in the log, so the fast file stands there alone.
    EXPECT_EQ(
        memory->Log().filter(QStringLiteral("open-read")), QStringList { QStringLiteral("open-read /files/fast.txt") });

    // Thirty moves before the cursor rests: one read, of the row it rests on.
    for (int i = 0; i < 30; ++i)
        memory->AddFile(QStringLiteral("/files/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray::number(i));
    ASSERT_TRUE(Await(model->LeftPanel()->RefreshAsync()));
    // The moves follow each other with no wait between them, as with a key held down.
    for (int i = 0; i < 30; ++i)
        model->LeftPanel()->SelectByName(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')));
    EXPECT_TRUE(SpinUntil([&] { return model->QuickView()->Content() == QStringLiteral("29"); }));
    // The pattern asks for two digits after the f, which keeps the earlier read of fast.txt out of
    // the count.
    EXPECT_EQ(memory->Log().filter(QRegularExpression(QStringLiteral("^open-read /files/f\\d\\d"))),
        QStringList { QStringLiteral("open-read /files/f29.txt") });
}

TEST_F(MainWindowTest, ToolbarRowsFollowTheStoredButtons)
{
    const auto button = [](const char* kind, const char* id, const char* label = "", const char* command = "",
                            const char* icon = "") {
        ToolbarButtonConfig b;
        b.Kind = QString::fromUtf8(kind);
        b.ActionId = QString::fromUtf8(id);
        b.Label = QString::fromUtf8(label);
        b.Command = QString::fromUtf8(command);
        b.Icon = QString::fromUtf8(icon);
        return b;
    };
    // Seven stored buttons give five rows. Dropped are the "Separator" without an action, since
    // the kind is compared by exact case, and the button whose action id is not registered. An
    // unknown or empty kind is treated as an action.
    config->Current().Toolbar() = {
        button("separator", ""),
        button("Separator", ""), // not a separator: an action button without an action
        button("Separator", "file.copy"),
        button("command", "", "Build", "make", ""),
        button("command", "", "Term", "xterm", "T"),
        button("action", "no.such"),
        button("", "panel.refresh"),
    };
    // The configuration was changed behind the model's back, so the rows have to be rebuilt by
    // hand.
    model->RebuildToolbar();

    QList<ToolbarButtonViewModel> expected;
    ToolbarButtonViewModel separator;
    separator.Kind = ToolbarItemKind::Separator;
    expected << separator;
    expected << ToolbarButtonViewModel { QStringLiteral("Copy"), QStringLiteral("file.copy"),
        ActionGlyphs::For(QStringLiteral("file.copy")), ToolbarItemKind::Action, QString(), QString() };
    // A command button with an empty icon gets the rocket, while the next one keeps its own "T".
    // Action rows take label and glyph from their action id instead.
    expected << ToolbarButtonViewModel { QStringLiteral("Build"), QString(), QStringLiteral("🚀"),
        ToolbarItemKind::Command, QStringLiteral("make"), QString() };
    expected << ToolbarButtonViewModel { QStringLiteral("Term"), QString(), QStringLiteral("T"),
        ToolbarItemKind::Command, QStringLiteral("xterm"), QString() };
    expected << ToolbarButtonViewModel { QStringLiteral("Refresh"), QStringLiteral("panel.refresh"),
        ActionGlyphs::For(QStringLiteral("panel.refresh")), ToolbarItemKind::Action, QString(), QString() };
    // Compares whole rows in order, so a wrong glyph, kind or command fails just as a missing row
    // does.
    EXPECT_EQ(model->ToolbarButtons()->Rows(), expected);

    // The designated initializers leave the action registry unset, so there is nothing to resolve
    // a button against.
    MainWindowViewModel bare(
        MainWindowServices { .Panels = { .Registry = registry, .Volumes = volumes }, .Toolbar = toolbar });
    EXPECT_EQ(bare.ToolbarButtons()->Count(), 0); // no action registry: no rows
}

struct CompareFilesCase
{
    const char* name;
    QStringList marked;
    const char* activeCursor; // "" = the parent row
    const char* otherCursor;
    QStringList expected; // names (active folder, then other folder); empty = not found
};

class CompareFilesTest : public MainWindowFixture, public ::testing::WithParamInterface<CompareFilesCase>
{
};

TEST_P(CompareFilesTest, PicksTwoMarkedFilesOrBothCursorFiles)
{
    const CompareFilesCase c = GetParam();
    for (const char* name : { "left/a", "left/b", "left/c", "right/x" })
        WriteFile(QString::fromLatin1(name));
    OpenLocal(model->LeftPanel(), QStringLiteral("left"));
    OpenLocal(model->RightPanel(), QStringLiteral("right"));
    // Marks are set in the order of the table, which lets a case mark c before a and check that
    // the result does not depend on it.
    for (const QString& name : c.marked)
        model->LeftPanel()->ToggleMark(Row(model->LeftPanel(), name));
    // An empty name stands for the parent row, which is reached through its item and not by name.
    const auto cursor = [](FilePanelViewModel* panel, const char* name) {
        if (*name == 0)
            panel->SetSelectedItem(panel->ParentItem());
        else
            panel->SelectByName(QString::fromLatin1(name));
    };
    cursor(model->LeftPanel(), c.activeCursor);
    cursor(model->RightPanel(), c.otherCursor);

    const std::optional<FilesToCompare> files = model->GetFilesToCompare();
    // No pair is reported as an empty optional. Returning here keeps the lines below from reading
    // names that the case does not have.
    if (c.expected.isEmpty()) {
        EXPECT_EQ(files, std::nullopt);
        return;
    }
    ASSERT_TRUE(files);
    EXPECT_EQ(files->First.Name(), c.expected[0]);
    EXPECT_EQ(files->Second.Name(), c.expected[1]);
}

// Exactly two marked files win over the cursors and come back in row order: marking c, then a
// gives a, c. One marked file falls back to the cursors, and so does a file marked with a folder,
// since folders are not counted. Three marked files give no result instead of falling back, and
// neither does a cursor on the parent row.
INSTANTIATE_TEST_SUITE_P(MainWindow, CompareFilesTest,
    ::testing::Values(CompareFilesCase { "twoMarkedInRowOrder", { QStringLiteral("c"), QStringLiteral("a") }, "b", "x",
                          { QStringLiteral("a"), QStringLiteral("c") } },
        CompareFilesCase {
            "oneMarkedUsesCursors", { QStringLiteral("a") }, "c", "x", { QStringLiteral("c"), QStringLiteral("x") } },
        CompareFilesCase { "foldersDoNotCount", { QStringLiteral("a"), QStringLiteral("sub") }, "b", "x",
            { QStringLiteral("b"), QStringLiteral("x") } },
        CompareFilesCase {
            "threeMarked", { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }, "a", "x", {} },
        CompareFilesCase { "otherCursorOnParent", {}, "a", "", {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, ComparingFoldersPairsNamesByCaseWhereEitherSideTellsCaseApart)
{
    const DateTimeOffset when = DateTimeOffset::FromUnixMilliseconds(1'700'000'000'000);
    for (const char* name : { "left/a", "left/same", "right/A" })
        WriteFile(QString::fromLatin1(name));
    // Both files get the same size and time, so nothing but the spelling of their names could make
    // them differ.
    caseless->AddFile(QStringLiteral("/one/A"), "x", when);
    caseless->AddFile(QStringLiteral("/two/a"), "x", when);
    OpenLocal(model->LeftPanel(), QStringLiteral("left"));

    // Local against local, and local against a file system that ignores case: "a" and "A"
    // are still two different files here.
    for (const VfsPath& other :
        { VfsPath::FromLocal(Local(QStringLiteral("right"))), caseless->PathOf(QStringLiteral("/one")) }) {
        Open(model->RightPanel(), other);
        model->CompareDirectoriesCommand()->Execute();
        // "same" exists on the left alone and is marked in both rounds. "a" joins it because "A"
        // is not accepted as its partner.
        EXPECT_EQ(Marked(model->LeftPanel()), (QStringList { QStringLiteral("a"), QStringLiteral("same") }));
        EXPECT_EQ(Marked(model->RightPanel()), QStringList { QStringLiteral("A") });
    }

    // Both sides ignore case: "a" and "A" are one file of equal size and time.
    Open(model->LeftPanel(), caseless->PathOf(QStringLiteral("/two")));
    model->CompareDirectories();
    // The right panel still shows /one, where "A" was marked in the last round above. The empty
    // lists therefore also show that old marks do not outlive a new comparison.
    EXPECT_EQ(Marked(model->LeftPanel()), QStringList());
    EXPECT_EQ(Marked(model->RightPanel()), QStringList());
}

TEST_F(MainWindowTest, FileCommandFailuresComeOutOfOneSignalAndCancellationIsQuiet)
{
    QSignalSpy failed(model.get(), &MainWindowViewModel::CommandFailed);
    // The fake coordinator holds the error for the next operation, so the failure takes the same
    // way out of the command as a real one.
    coordinator->Error = std::make_exception_ptr(IoError(QStringLiteral("disk full")));
    ASSERT_TRUE(Await(DefaultActions::Run(model->CopyCommand())));
    ASSERT_EQ(failed.count(), 1);
    // The signal carries the command's name first and the error's message second.
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("CopyCommand"));
    EXPECT_EQ(failed[0][1].toString(), QStringLiteral("disk full"));

    coordinator->Error = std::make_exception_ptr(OperationCanceledError());
    ASSERT_TRUE(Await(DefaultActions::Run(model->MoveCommand())));
    // The count stays at the one failure from the copy: a cancelled move ends without a signal.
    EXPECT_EQ(failed.count(), 1);
}

TEST_F(MainWindowTest, DeleteGoesToTheRecycleBinUnlessTheSettingsSayOtherwise)
{
    ASSERT_TRUE(Await(DefaultActions::Run(model->DeleteCommand())));
    // The setting is read when the command runs, so changing it between two deletes is enough and
    // the model need not be rebuilt.
    config->Current().SetDeleteToRecycleBin(false);
    ASSERT_TRUE(Await(DefaultActions::Run(model->DeleteCommand())));
    ASSERT_TRUE(Await(model->SplitFilesAsync(1024, true)));
    // The flag passed on is the opposite of the setting: false while the recycle bin is in use,
    // true once it is switched off. The split hands its size and flag through unchanged.
    EXPECT_EQ(coordinator->Calls,
        (QStringList { QStringLiteral("DeleteAsync(L,false)"), QStringLiteral("DeleteAsync(L,true)"),
            QStringLiteral("SplitAsync(L,R,1024,true)") }));
}

TEST_F(MainWindowTest, FunctionKeysAreRebuiltOnlyForAnotherLayer)
{
    QSignalSpy rebuilt(model.get(), &MainWindowViewModel::FunctionKeysChanged);
    // Layer 0 is already in effect at the start, so setting it again must not rebuild the keys.
    model->SetFunctionKeyLayer(0);
    EXPECT_EQ(rebuilt.count(), 0);
    model->SetFunctionKeyLayer(1);
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(model->FunctionKeyLayer(), 1);
    ASSERT_EQ(model->FunctionKeys().size(), 6);

    QSignalSpy recording(model.get(), &MainWindowViewModel::IsRecordingMacroChanged);
    // Recording is started on the recorder and not through the model, which has to pass the change
    // on by itself.
    macros->StartRecording();
    EXPECT_TRUE(model->IsRecordingMacro());
    EXPECT_EQ(recording.count(), 1);
}

TEST_F(MainWindowTest, ALanguageChangeRelabelsTheToolbarAndTheFunctionKeys)
{
    const QString lang = Local(QStringLiteral("lang"));
    ASSERT_TRUE(QDir(Local()).mkpath(QStringLiteral("lang")));
    // The assertion leaves just this lambda when it fails, not the test. The file is closed when
    // the lambda ends, so its content is on disk before the service is created.
    const auto write = [&](const char* name, const QByteArray& json) {
        QFile file(lang + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    };
    // The English file has no text for the action, so the label "Refresh" below comes from the
    // fallback, and the German file is the one that overrides it.
    write("en.json", R"({"_meta.englishName": "English"})");
    write("de.json", R"({"_meta.englishName": "German", "action.panel.refresh": "Auffrischen"})");
    const auto localization = std::make_shared<JsonLocalizationService>(QStringList { lang }, QStringLiteral("en"));
    ToolbarButtonConfig refresh;
    refresh.ActionId = QStringLiteral("panel.refresh");
    config->Current().Toolbar() = { refresh };
    MainWindowViewModel translated(MainWindowServices {
        .Panels = { .Registry = registry, .Volumes = volumes, .Settings = config, .Localization = localization },
        .Actions = actions,
        .Toolbar = toolbar });
    // The rows are there without a call to RebuildToolbar, because the constructor already builds
    // them from the configuration.
    ASSERT_EQ(translated.ToolbarButtons()->Count(), 1);
    EXPECT_EQ(translated.ToolbarButtons()->At(0).Label, QStringLiteral("Refresh"));
    QSignalSpy keys(&translated, &MainWindowViewModel::FunctionKeysChanged);

    // The switch alone must renew both: the toolbar label is read again, and the function keys are
    // announced once.
    localization->SetLanguage(QStringLiteral("de"));

    EXPECT_EQ(translated.ToolbarButtons()->At(0).Label, QStringLiteral("Auffrischen"));
    EXPECT_EQ(keys.count(), 1);
}

} // namespace
} // namespace Norvane

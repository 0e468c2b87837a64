/*
 * Drives the built-in text editor through the real main window, with key presses and mouse clicks,
 * and checks the bytes left on disk. Most cases write a file into a panel folder, start the shell,
 * open the file with F4 through OpenEditor(), type, save with Ctrl+S and compare the file with the
 * expected bytes. Saving and the questions in dialogs run asynchronously, so the helpers wait for
 * a signal or a visible dialog before a result is read. One case is run a second time under other
 * rights by a companion test, and another hands the file to an external program instead.
 */
#include "Views/Tools/ToolShellFixture.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/EditorViewModel.h"
#include "Norvane.Core.Tests/Support/GroupSharedFile.h"
#include "Norvane.Core.Tests/Support/RemoteTestServers.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Desktop/Dialogs/ConfirmDialog.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/Tools/EditorWindow.h"

#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringEncoder>

#include <sys/stat.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

class EditorShell : public ToolShell
{
protected:
    // Moves the panel to the row `name`, opens it with F4 and returns once the text box has the
    // focus. The result is null if no editor window appeared, so callers assert on it before going
    // on; the checks in here are EXPECTs because gtest's ASSERT macros only compile in functions
    // that return void.
    EditorWindow* OpenEditor(const QString& name)
    {
        OnRow(name);
        Press(Qt::Key_F4);
        EditorWindow* editor = WaitForWindow<EditorWindow>();
        if (editor) {
            editor->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(editor));
            EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == editor->TextBox(); }));
        }
        return editor;
    }
    // Ctrl+S, then waits until the save has ended.
    static void SaveByKey(EditorWindow* editor)
    {
        // The spy has to exist before the key press: a save that ends at once would otherwise emit
        // Finished unseen and the wait would run out.
        QSignalSpy ended(editor->DataContext()->SaveCommand(), &AsyncCommand::Finished);
        QTest::keyClick(editor->TextBox(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
        // Lets follow-up work queued by the end of the save run, so that title and status are
        // current when the caller looks at them.
        QCoreApplication::processEvents();
    }
    // Presses Return first and types afterwards, so a text that already ends in a break gains a
    // blank line: "alpha\n" plus "beta" becomes "alpha\n\nbeta". The expected bytes throughout
    // these tests count on that.
    static void TypeLineAtEnd(EditorWindow* editor, const QString& text)
    {
        QTest::keyClick(editor->TextBox(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor->TextBox(), Qt::Key_Return);
        QTest::keyClicks(editor->TextBox(), text);
    }
    // Waits for a visible dialog with the given object name and returns null if none shows up in
    // time. The wait's own result is dropped, since the pointer already tells the outcome.
    ConfirmDialog* Question(EditorWindow* editor, const QString& name = QStringLiteral("UnsavedChangesDialog"))
    {
        ConfirmDialog* dialog = nullptr;
        WaitUntil([&] {
            dialog = Shown(editor, name);
            return dialog != nullptr;
        });
        return dialog;
    }
    // An answered question waits for its deletion a while, hidden.
    static ConfirmDialog* Shown(EditorWindow* editor, const QString& name)
    {
        for (ConfirmDialog* dialog : editor->findChildren<ConfirmDialog*>(name)) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    // Looks once, without waiting, so it only means something after the save has ended, as it has
    // when SaveByKey() returns.
    static bool AsksAboutOverwriting(EditorWindow* editor)
    {
        return Shown(editor, QStringLiteral("OverwriteChangedDialog")) != nullptr;
    }
    static void Append(const QString& path, const QByteArray& bytes)
    {
        // The local QFile is closed when the helper returns, which flushes its buffer; a Read()
        // straight afterwards sees the appended bytes.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // F4 on `name` in the left panel, whose file lies at `onDisk` (on this disk or the
    // server's): a save over an outside change asks, Enter keeps that change, Yes writes
    // the editor's text; a file nobody else touched saves without a question.
    void SaveOverAnOutsideChange(const QString& name, const QString& onDisk)
    {
        EditorWindow* editor = OpenEditor(name);
        ASSERT_NE(editor, nullptr);
        TypeLineAtEnd(editor, QStringLiteral("first"));
        SaveByKey(editor);
        EXPECT_FALSE(AsksAboutOverwriting(editor));
        EXPECT_EQ(Read(onDisk), editor->DocumentText().toUtf8());

        // The outside change goes to the end of what was just saved. With "alpha\n" as the start,
        // the disk now holds "alpha\n\nfirstEXTERNAL change\n" while the editor still holds
        // "alpha\n\nfirst".
        Append(onDisk, "EXTERNAL change\n");
        const QByteArray outside = Read(onDisk);
        TypeLineAtEnd(editor, QStringLiteral("typed"));
        // SaveByKey() cannot be used here: it waits for the save to end, and this save stays open
        // until the question is answered. The same spy covers both attempts, so the count passes 0
        // after the first answer and 1 after the second.
        QSignalSpy ended(editor->DataContext()->SaveCommand(), &AsyncCommand::Finished);
        QTest::keyClick(editor->TextBox(), Qt::Key_S, Qt::ControlModifier);
        ConfirmDialog* question = Question(editor, QStringLiteral("OverwriteChangedDialog"));
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->MessageText()->text(),
            QStringLiteral("'%1' was changed since it was opened. Overwrite it?").arg(name));
        EXPECT_TRUE(question->NoButton()->isDefault());
        // In a QDialog an autoDefault button that gets the focus takes over Enter. With it off,
        // Enter cannot reach Yes by that way and stays with the default No.
        EXPECT_FALSE(question->YesButton()->autoDefault());
        QTest::keyClick(question, Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
        QCoreApplication::processEvents();
        // Declining must leave both sides alone: the disk keeps the outside change, and the editor
        // keeps its text and its modified mark, so the user can still decide to save again.
        EXPECT_EQ(Read(onDisk), outside);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->windowTitle().endsWith(QStringLiteral(" *")));
        EXPECT_TRUE(editor->DocumentText().endsWith(QStringLiteral("typed")));

        // The window manager hands the focus back to the editor; offscreen the test does.
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
        // Declining must not make the editor accept the outside version as known; the same save
        // has to ask a second time.
        QTest::keyClick(editor->TextBox(), Qt::Key_S, Qt::ControlModifier);
        question = Question(editor, QStringLiteral("OverwriteChangedDialog"));
        ASSERT_NE(question, nullptr);
        QTest::mouseClick(question->YesButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return ended.count() > 1; }));
        QCoreApplication::processEvents();
        // Yes replaces the whole file. The outside line is gone, not merged, and the title loses
        // its mark.
        EXPECT_EQ(Read(onDisk), editor->DocumentText().toUtf8());
        EXPECT_FALSE(editor->windowTitle().endsWith(QStringLiteral(" *")));

        // What it wrote is what it now knows: the next save asks nothing.
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
        TypeLineAtEnd(editor, QStringLiteral("again"));
        SaveByKey(editor);
        EXPECT_FALSE(AsksAboutOverwriting(editor));
        EXPECT_EQ(Read(onDisk), editor->DocumentText().toUtf8());

        // A file gone meanwhile is written anew, unasked.
        ASSERT_TRUE(QFile::remove(onDisk));
        TypeLineAtEnd(editor, QStringLiteral("anew"));
        SaveByKey(editor);
        EXPECT_FALSE(AsksAboutOverwriting(editor));
        EXPECT_EQ(Read(onDisk), editor->DocumentText().toUtf8());
        EXPECT_FALSE(editor->windowTitle().endsWith(QStringLiteral(" *")));
        editor->close();
    }
};

// One file of the round-trip test: how it is encoded and which breaks it holds. The same values
// build the file beforehand and the bytes expected after the edit.
struct RoundTrip
{
    const char* Name;
    const char* Encoding; // QStringConverter name
    bool Bom;
    // Ends each line of an unmixed file, and is the break a newly typed line must get in either
    // kind.
    QString Break;
    // When set, the text comes from a fixed pattern with two CR LF and one LF, and Break only
    // names the more frequent of them, CR LF.
    bool Mixed;
};

TEST_F(EditorShell, UntouchedFilesSaveByteIdenticalAndATypedLineTakesTheFilesDominantBreak)
{
    // The Latin-1 case works because both special characters of the sample text exist in that
    // encoding. Its "é" is the byte E9 followed by a blank, which is not valid UTF-8, so the file
    // cannot pass for a UTF-8 one.
    const RoundTrip cases[] = {
        { "utf8-lf.txt", "UTF-8", false, QStringLiteral("\n"), false },
        { "utf8-crlf.txt", "UTF-8", false, QStringLiteral("\r\n"), false },
        { "utf8-cr.txt", "UTF-8", false, QStringLiteral("\r"), false },
        { "utf8bom-crlf.txt", "UTF-8", true, QStringLiteral("\r\n"), false },
        { "utf16le-crlf.txt", "UTF-16LE", true, QStringLiteral("\r\n"), false },
        { "utf16be-lf.txt", "UTF-16BE", true, QStringLiteral("\n"), false },
        { "latin1-crlf.txt", "ISO-8859-1", false, QStringLiteral("\r\n"), false },
        { "mixed.txt", "UTF-8", false, QStringLiteral("\r\n"), true },
    };
    // A no-break space and a tab survive; toPlainText() would turn the former into a blank.
    const QStringList lines { QStringLiteral("caf\u00E9 a\u00A0b"), QStringLiteral("\tsecond"),
        QStringLiteral("third") };
    // Builds the text of a case with a break after the last line too, so Ctrl+End lands on an
    // empty last line.
    const auto textOf = [&](const RoundTrip& c) {
        return c.Mixed
            ? lines[0] + QStringLiteral("\r\n") + lines[1] + QStringLiteral("\n") + lines[2] + QStringLiteral("\r\n")
            : lines.join(c.Break) + c.Break;
    };
    for (const RoundTrip& c : cases) {
        const QString text = textOf(c);
        QStringEncoder encoder(c.Encoding, c.Bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        const QByteArray bytes = encoder.encode(text);
        Write(Left(QString::fromLatin1(c.Name)), bytes);
    }
    Start();
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Left(QString::fromLatin1(c.Name));
        const QByteArray original = Read(path);
        EditorWindow* editor = OpenEditor(QString::fromLatin1(c.Name));
        ASSERT_NE(editor, nullptr);
        // Nothing was typed yet, so this save must reproduce BOM, encoding and breaks exactly;
        // comparing raw bytes catches a change that a comparison of decoded text would hide.
        SaveByKey(editor);
        EXPECT_EQ(Read(path), original);

        TypeLineAtEnd(editor, QStringLiteral("new"));
        EXPECT_TRUE(editor->windowTitle().endsWith(QStringLiteral(" *")));
        SaveByKey(editor);
        EXPECT_FALSE(editor->DataContext()->IsModified()) << editor->DataContext()->StatusText().toStdString();
        // The lone LF of the mixed file stays; only the new line takes the dominant break.
        const QString expected = textOf(c) + c.Break + QStringLiteral("new");
        // An encoder keeps state and writes the BOM only at the start of its output, so each
        // expected value needs a fresh one.
        QStringEncoder encoder(c.Encoding, c.Bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        EXPECT_EQ(Read(path), QByteArray(encoder.encode(expected)));
        editor->close();
    }
}

TEST_F(EditorShell, EditingOneLineLeavesTheBreaksOfTheOthersAsTheyWere)
{
    // CR LF the most; a lone LF; progress lines ended by lone CRs; no break at the end.
    const QByteArray original("head\r\nlone lf\nprogress 10%\rprogress 20%\rdone\r\ntail");
    Write(Left(QStringLiteral("mixed.log")), original);
    Start();
    EditorWindow* editor = OpenEditor(QStringLiteral("mixed.log"));
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->Refusal()->isVisible());
    QTest::keyClick(editor->TextBox(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(editor->TextBox(), QStringLiteral("X"));
    SaveByKey(editor);
    // One typed character may add one byte and change no other. Writing the whole text back with a
    // single kind of break would fail here.
    EXPECT_EQ(Read(Left(QStringLiteral("mixed.log"))), "X" + original);

    // A line typed after the lone LF's line takes the dominant break; its neighbours keep theirs.
    QTest::keyClick(editor->TextBox(), Qt::Key_Down);
    // After the "X" the caret is on the first line, so one Down reaches "lone lf" and End puts the
    // caret before its LF. Return there splits off a new line between the LF and the first
    // progress line.
    QTest::keyClick(editor->TextBox(), Qt::Key_End);
    QTest::keyClick(editor->TextBox(), Qt::Key_Return);
    QTest::keyClicks(editor->TextBox(), QStringLiteral("typed"));
    SaveByKey(editor);
    // The file holds two CR LF, two lone CR and one LF. The expected bytes leave the LF after
    // "lone lf" and give the new line CR LF, even though a lone CR is just as frequent.
    EXPECT_EQ(Read(Left(QStringLiteral("mixed.log"))),
        QByteArray("Xhead\r\nlone lf\ntyped\r\nprogress 10%\rprogress 20%\rdone\r\ntail"));
}

// U+2029 is Unicode's paragraph separator, and QTextDocument uses U+FDD0 and U+FDD1 internally as
// frame marks. Text with one of them would not come back from the box as it went in, so the editor
// must show a refusal, stay read-only and leave the file as it is.
TEST_F(EditorShell, TextTheBoxWouldTurnIntoBreaksIsRefusedForEditingAndLeftAsItIs)
{
    const QString names[] = { QStringLiteral("u2029.txt"), QStringLiteral("ufdd0.txt"), QStringLiteral("ufdd1.txt") };
    const QString texts[]
        = { QStringLiteral("one\u2029two\r\n"), QStringLiteral("one\uFDD0two\n"), QStringLiteral("one\uFDD1two\n") };
    for (int i = 0; i < 3; ++i)
        Write(Left(names[i]), texts[i].toUtf8());
    Start();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EditorWindow* editor = OpenEditor(names[i]);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->Refusal()->isVisible());
        // The refusal names U+2029 for all three files, also for the two that hold one of the
        // other characters.
        EXPECT_TRUE(editor->Refusal()->text().contains(QStringLiteral("U+2029")))
            << editor->Refusal()->text().toStdString();
        EXPECT_TRUE(editor->TextBox()->isReadOnly());
        QTest::keyClicks(editor->TextBox(), QStringLiteral("typed"));
        QTest::keyClick(editor->TextBox(), Qt::Key_S, Qt::ControlModifier);
        // The events are only pumped, since there may be no save whose end could be awaited;
        // SaveByKey() would insist on a Finished signal.
        QCoreApplication::processEvents();
        EXPECT_FALSE(editor->DataContext()->IsModified());
        EXPECT_EQ(Read(Left(names[i])), texts[i].toUtf8());
        editor->close();
    }
}

// By default Qt's text widgets insert U+2028 on Shift+Enter, which would reach the file as a
// character of its own. The expected bytes have CR LF between "x" and "y", the same as plain Enter
// gives in this file.
TEST_F(EditorShell, ShiftEnterInsertsTheFilesBreakNotALineSeparator)
{
    Write(Left(QStringLiteral("a.txt")), "one\r\ntwo\r\n");
    Start();
    EditorWindow* editor = OpenEditor(QStringLiteral("a.txt"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor->TextBox(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor->TextBox(), QStringLiteral("x"));
    QTest::keyClick(editor->TextBox(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor->TextBox(), QStringLiteral("y"));
    SaveByKey(editor);
    EXPECT_EQ(Read(Left(QStringLiteral("a.txt"))), QByteArray("one\r\ntwo\r\nx\r\ny"));
}

TEST_F(EditorShell, AFailingSaveKeepsTheOldBytesAndTheModifiedMark)
{
    // Well above the 4096 bytes allowed below, so the save cannot fit whatever is typed.
    const QByteArray original(20000, 'o');
    Write(Left(QStringLiteral("big.txt")), original);
    Start();
    EditorWindow* editor = OpenEditor(QStringLiteral("big.txt"));
    ASSERT_NE(editor, nullptr);
    TypeLineAtEnd(editor, QStringLiteral("more"));
    // A real write failure: the process may write no file beyond 4 KiB while saving.
    const QString before = editor->DataContext()->StatusText();
    {
        FileSizeLimit limit(4096);
        SaveByKey(editor);
        // The end of the command and the new status text need not come together, so the text is
        // awaited on its own, still within the limit's scope.
        EXPECT_TRUE(WaitUntil([&] { return editor->DataContext()->StatusText() != before; }));
    }
    // Accepts the translated message as well as a bare text key; leaving out the first letter
    // makes the match work for "SaveFailed" and "saveFailed" alike.
    EXPECT_TRUE(editor->DataContext()->StatusText().contains(QStringLiteral("aveFailed"))
        || editor->DataContext()->StatusText().contains(QStringLiteral("Save failed")))
        << editor->DataContext()->StatusText().toStdString();
    EXPECT_EQ(Read(Left(QStringLiteral("big.txt"))), original);
    EXPECT_TRUE(editor->windowTitle().endsWith(QStringLiteral(" *")));
    // Hidden files are listed too, so a temporary file left behind by the failed save would show
    // up here.
    EXPECT_EQ(QDir(Left()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("big.txt") });
    // The failed save leaves the question on closing.
    editor->close();
    ConfirmDialog* question = Question(editor);
    ASSERT_NE(question, nullptr);
    // The window may delete itself on closing. The QPointer turns null then, so the wait does not
    // touch a dead object.
    QPointer<EditorWindow> alive = editor;
    QTest::mouseClick(question->YesButton(), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); }));
}

TEST_F(EditorShell, ClosingOverChangesAsksOnceAndNoKeepsTextAndMark)
{
    Write(Left(QStringLiteral("a.txt")), "alpha\n");
    Start();
    EditorWindow* editor = OpenEditor(QStringLiteral("a.txt"));
    ASSERT_NE(editor, nullptr);
    // Escape must not close the editor, even while there is nothing to lose.
    QTest::keyClick(editor->TextBox(), Qt::Key_Escape);
    EXPECT_TRUE(editor->isVisible());
    TypeLineAtEnd(editor, QStringLiteral("beta"));
    editor->close();
    // The second close arrives while the first one's question may still be pending. It must not
    // open another dialog, and the count below includes hidden ones.
    editor->close();
    ConfirmDialog* question = Question(editor);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(editor->findChildren<ConfirmDialog*>().size(), 1);
    EXPECT_EQ(
        question->MessageText()->text(), QStringLiteral("This file has unsaved changes. Discard them and close?"));
    GrabBothThemes(editor, QStringLiteral("editor"));
    // Enter keeps the edits: throwing them away takes the Yes button itself.
    EXPECT_TRUE(question->NoButton()->isDefault());
    QTest::keyClick(question, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !editor->IsAsking(); }));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->windowTitle().endsWith(QStringLiteral(" *")));
    // The blank line comes from the break at the end of the file plus the Return typed before
    // "beta". The disk still holds only "alpha\n", since nothing was saved.
    EXPECT_EQ(editor->DocumentText(), QStringLiteral("alpha\n\nbeta"));
    EXPECT_EQ(Read(Left(QStringLiteral("a.txt"))), QByteArray("alpha\n"));
}

TEST_F(EditorShell, QuittingTheMainWindowAsksForTheEditorAndOneAnswerDecidesForBoth)
{
    Write(Left(QStringLiteral("a.txt")), "alpha\n");
    Start();
    EditorWindow* editor = OpenEditor(QStringLiteral("a.txt"));
    ASSERT_NE(editor, nullptr);
    TypeLineAtEnd(editor, QStringLiteral("beta"));
    // Spans both attempts to quit: the count must be 0 after the refused one and exactly 1 after
    // the accepted one.
    QSignalSpy saved(window.get(), &MainWindow::SessionSaved);
    // close() returns false because the answer comes later: the close event is refused while the
    // editor asks, and the main window closes by itself once the changes are discarded.
    EXPECT_FALSE(window->close());
    ConfirmDialog* question = Question(editor);
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->NoButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !editor->IsAsking(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(saved.count(), 0);

    // The quit was given up: discarding in the editor later closes only the editor.
    editor->close();
    question = Question(editor);
    ASSERT_NE(question, nullptr);
    QPointer<EditorWindow> alive = editor;
    QTest::mouseClick(question->YesButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); }));
    // Gives a quit that was wrongly still pending the chance to close the main window before its
    // visibility is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());

    // Discarding answers for both: the editor and the main window close.
    editor = OpenEditor(QStringLiteral("a.txt"));
    ASSERT_NE(editor, nullptr);
    TypeLineAtEnd(editor, QStringLiteral("gamma"));
    EXPECT_FALSE(window->close());
    question = Question(editor);
    ASSERT_NE(question, nullptr);
    alive = editor;
    QTest::mouseClick(question->YesButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); }));
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(saved.count(), 1);
    // Neither "beta" nor "gamma" may reach the disk; both were discarded.
    EXPECT_EQ(Read(Left(QStringLiteral("a.txt"))), QByteArray("alpha\n"));
}

TEST_F(EditorShell, AFileReachedThroughALinkIsSavedToItsTargetAndTheLinkStays)
{
    Write(Right(QStringLiteral("target.txt")), "old\n");
    ASSERT_TRUE(QFile::link(Right(QStringLiteral("target.txt")), Left(QStringLiteral("link.txt"))));
    Start();
    EditorWindow* editor = OpenEditor(QStringLiteral("link.txt"));
    ASSERT_NE(editor, nullptr);
    TypeLineAtEnd(editor, QStringLiteral("new"));
    SaveByKey(editor);
    // A save that puts a new file in place of the opened path would turn the link into a plain
    // file and leave the target with its old text. Both halves are checked.
    EXPECT_TRUE(QFileInfo(Left(QStringLiteral("link.txt"))).isSymLink());
    EXPECT_EQ(Read(Right(QStringLiteral("target.txt"))), QByteArray("old\n\nnew"));
}

// The run of the test below as a member of the file's group: the left panel shows the group's
// folder, F4 opens the shared file, one save succeeds and one that cannot be done fails.
TEST_F(EditorShell, DISABLED_SaveAsAMemberOfTheFilesGroup)
{
    // The folder comes from the environment, set up by the run that starts this test. Run by hand
    // without the variable, it stops here. The DISABLED_ prefix keeps gtest from running it in a
    // normal pass.
    const QString folder = qEnvironmentVariable(SharedFolderVariable);
    ASSERT_FALSE(folder.isEmpty());
    Build();
    // The services must be built before the configuration can be changed, and the path set before
    // the window starts. StartMainWindow() is called directly because the left panel has to show
    // the shared folder and not Left().
    provider->GetRequiredService<IConfigService>()->Current().SetLeftPanelPath(folder);
    StartMainWindow(window, model, folder, Right());
    EditorWindow* editor = OpenEditor(QStringLiteral("shared.txt"));
    ASSERT_NE(editor, nullptr);
    const ElidedLabel* status = editor->findChild<ElidedLabel*>(QStringLiteral("StatusText"));
    ASSERT_NE(status, nullptr);
    TypeLineAtEnd(editor, QStringLiteral("typed"));
    SaveByKey(editor);
    EXPECT_FALSE(editor->windowTitle().endsWith(QStringLiteral(" *"))) << status->Text().toStdString();

    // The process may write no file beyond 4 KiB: the longer text cannot be saved.
    QApplication::clipboard()->setText(QString(8000, QLatin1Char('x')));
    QTest::keyClick(editor->TextBox(), Qt::Key_V, Qt::ControlModifier);
    const QString before = status->Text();
    {
        FileSizeLimit limit(4096);
        SaveByKey(editor);
        EXPECT_TRUE(WaitUntil([&] { return status->Text() != before; }));
    }
    EXPECT_TRUE(status->Text().startsWith(QStringLiteral("Save failed: "))) << status->Text().toStdString();
    EXPECT_TRUE(status->Text().contains(QStringLiteral("the old content was put back")))
        << status->Text().toStdString();
    EXPECT_TRUE(editor->windowTitle().endsWith(QStringLiteral(" *")));
    EXPECT_TRUE(editor->DocumentText().endsWith(QString(8000, QLatin1Char('x'))));
}

TEST(EditorAsGroupMember, SavingAGroupsFileKeepsItsGroupAclAttributeAndLinksAndAFailedSaveLeavesIt)
{
    GroupSharedFolder shared;
    // Make() returns a reason when the shared folder cannot be set up here, and the test is then
    // skipped with it; an empty reason means the setup worked.
    if (const QString reason = shared.Make(QStringLiteral("shared.txt"), "old text\n"); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    // The name is a plain string that must match the suite and test name above, DISABLED_ prefix
    // included; renaming that test means changing it here too.
    shared.RunAsMember(QStringLiteral("EditorShell.DISABLED_SaveAsAMemberOfTheFilesGroup"));
    // The first save is in both names; the failed one changed nothing.
    shared.ExpectHolding("old text\n\ntyped");
}

} // namespace

namespace {

TEST_F(EditorShell, AConfiguredExternalEditorGetsTheLocalFileAsItsOneArgument)
{
    Write(Left(QStringLiteral("my notes.txt")), "text\n");
    const QString editor = user.Home() + QStringLiteral("/editor.sh");
    const QString seen = user.Home() + QStringLiteral("/seen");
    // arg() replaces only numbered places such as %1, so the %s of the script's printf stay as
    // they are.
    Write(editor, QStringLiteral("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '%1'\n").arg(seen).toUtf8());
    // The script needs the read right as well as the execute right, because the shell has to read
    // it.
    QFile::setPermissions(editor, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    Build();
    provider->GetRequiredService<IConfigService>()->Current().SetExternalEditorPath(editor);
    Start();
    OnRow(QStringLiteral("my notes.txt"));
    Press(Qt::Key_F4);
    // The shell creates the output file before printf fills it, so the wait also asks for content.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(seen) && !Read(seen).isEmpty(); }));
    EXPECT_EQ(Read(seen), (QStringLiteral("1|") + Left(QStringLiteral("my notes.txt"))).toUtf8());
    EXPECT_TRUE(window->findChildren<EditorWindow*>().isEmpty());

    // A configured editor that cannot be started must give one error naming it; the built-in
    // editor does not step in.
    provider->GetRequiredService<IConfigService>()->Current().SetExternalEditorPath(
        user.Home() + QStringLiteral("/missing-editor"));
    Press(Qt::Key_F4);
    ASSERT_TRUE(WaitUntil([&] { return dialogs->Errors.size() == 1; }));
    EXPECT_TRUE(dialogs->Errors[0].contains(QStringLiteral("missing-editor")));
    EXPECT_TRUE(window->findChildren<EditorWindow*>().isEmpty());
}

} // namespace

namespace {

TEST_F(EditorShell, ASaveOverALocalFileChangedOutsideAsksFirst)
{
    Write(Left(QStringLiteral("edit.txt")), "alpha\n");
    Start();
    SaveOverAnOutsideChange(QStringLiteral("edit.txt"), Left(QStringLiteral("edit.txt")));
}

TEST_F(EditorShell, ASaveOverAFileChangedOnTheServerAsksFirst)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    // The server's home folder is reachable on this disk too, so the test can change and read the
    // file directly while the editor goes through FTP.
    const QString onServer = ServerSetting(QStringLiteral("FTP_HOME")) + QStringLiteral("/edit.txt");
    // Clears away a file left by an earlier run, which could have another owner or other rights.
    QFile::remove(onServer);
    Write(onServer, "alpha\n");
    // Written here as root; the server's own user replaces it.
    QFile::setPermissions(onServer,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther);
    Start();
    NetworkConnectionConfig connection;
    connection.Id = QStringLiteral("editor-ftp");
    connection.Name = connection.Id;
    connection.Protocol = QStringLiteral("ftp");
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = ServerSetting(QStringLiteral("FTP_PLAIN_PORT")).toInt();
    connection.Username = ServerSetting(QStringLiteral("FTP_USER"));
    QFuture<VfsPath> root = provider->GetRequiredService<IConnectionService>()->ConnectAsync(
        connection, ServerSetting(QStringLiteral("FTP_PASSWORD")), {});
    // WaitUntil() keeps the event loop turning while the connection is made; asking for the result
    // straight away would block this thread, which the connecting may need.
    ASSERT_TRUE(WaitUntil([&] { return root.isFinished(); }));
    QFuture<void> shown = model->LeftPanel()->NavigateCoreAsync(root.result(), true);
    ASSERT_TRUE(WaitUntil([&] { return shown.isFinished(); }));
    SaveOverAnOutsideChange(QStringLiteral("edit.txt"), onServer);
    QFile::remove(onServer);
}

TEST_F(EditorShell, AFileWithoutWritePermissionOpensReadOnlyAndCtrlSWritesNothing)
{
    // CI runs as root, whom no mode refuses: a file without any write bit is what it meets.
    const QString path = Left(QStringLiteral("locked.txt"));
    Write(path, "keep me\r\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Inode and modification time are kept to tell a file that was left alone from one rewritten
    // with equal bytes: replacing the file would change the inode, and writing in place the time.
    struct stat before = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    Start();
    EditorWindow* editor = OpenEditor(QStringLiteral("locked.txt"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->TextBox()->isReadOnly());
    // Each way to save is covered: the button is disabled, and Ctrl+S below must do nothing.
    EXPECT_FALSE(editor->findChild<QPushButton*>(QStringLiteral("SaveButton"))->isEnabled());
    EXPECT_EQ(editor->DataContext()->StatusText(),
        QStringLiteral("UTF-8 \u00B7 read-only (no permission to write the file)"));
    QTest::keyClick(editor->TextBox(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor->TextBox(), QStringLiteral("typed"));
    QTest::keyClick(editor->TextBox(), Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor->DataContext()->IsModified());
    EXPECT_EQ(Read(path), QByteArray("keep me\r\n"));
    struct stat after = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // Nothing to lose: it closes unasked.
    QPointer<EditorWindow> alive = editor;
    editor->close();
    EXPECT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); }));
}

} // namespace

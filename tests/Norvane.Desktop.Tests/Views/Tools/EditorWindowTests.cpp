#include "Views/Tools/ToolShellFixture.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/EditorViewModel.h"
#include "Norvane.Desktop/Dialogs/ConfirmDialog.h"
#include "Norvane.Desktop/Views/Tools/EditorWindow.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringEncoder>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

class EditorShell : public ToolShell
{
protected:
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
        QSignalSpy ended(editor->DataContext()->SaveCommand(), &AsyncCommand::Finished);
        QTest::keyClick(editor->TextBox(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
        QCoreApplication::processEvents();
    }
    static void TypeLineAtEnd(EditorWindow* editor, const QString& text)
    {
        QTest::keyClick(editor->TextBox(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor->TextBox(), Qt::Key_Return);
        QTest::keyClicks(editor->TextBox(), text);
    }
    ConfirmDialog* Question(EditorWindow* editor)
    {
        ConfirmDialog* dialog = nullptr;
        WaitUntil([&] {
            dialog = editor->findChild<ConfirmDialog*>(QStringLiteral("UnsavedChangesDialog"));
            return dialog && dialog->isVisible();
        });
        return dialog;
    }
};

struct RoundTrip
{
    const char* Name;
    const char* Encoding; // QStringConverter name
    bool Bom;
    QString Break;
    bool Mixed;
};

TEST_F(EditorShell, UntouchedFilesSaveByteIdenticalAndATypedLineTakesTheFilesDominantBreak)
{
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
        SaveByKey(editor);
        EXPECT_EQ(Read(path), original);

        TypeLineAtEnd(editor, QStringLiteral("new"));
        EXPECT_TRUE(editor->windowTitle().endsWith(QStringLiteral(" *")));
        SaveByKey(editor);
        EXPECT_FALSE(editor->DataContext()->IsModified()) << editor->DataContext()->StatusText().toStdString();
        // The lone LF of the mixed file stays; only the new line takes the dominant break.
        const QString expected = textOf(c) + c.Break + QStringLiteral("new");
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
    EXPECT_EQ(Read(Left(QStringLiteral("mixed.log"))), "X" + original);

    // A line typed after the lone LF's line takes the dominant break; its neighbours keep theirs.
    QTest::keyClick(editor->TextBox(), Qt::Key_Down);
    QTest::keyClick(editor->TextBox(), Qt::Key_End);
    QTest::keyClick(editor->TextBox(), Qt::Key_Return);
    QTest::keyClicks(editor->TextBox(), QStringLiteral("typed"));
    SaveByKey(editor);
    EXPECT_EQ(Read(Left(QStringLiteral("mixed.log"))),
        QByteArray("Xhead\r\nlone lf\ntyped\r\nprogress 10%\rprogress 20%\rdone\r\ntail"));
}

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
        EXPECT_TRUE(editor->Refusal()->text().contains(QStringLiteral("U+2029")))
            << editor->Refusal()->text().toStdString();
        EXPECT_TRUE(editor->TextBox()->isReadOnly());
        QTest::keyClicks(editor->TextBox(), QStringLiteral("typed"));
        QTest::keyClick(editor->TextBox(), Qt::Key_S, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_FALSE(editor->DataContext()->IsModified());
        EXPECT_EQ(Read(Left(names[i])), texts[i].toUtf8());
        editor->close();
    }
}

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
        EXPECT_TRUE(WaitUntil([&] { return editor->DataContext()->StatusText() != before; }));
    }
    EXPECT_TRUE(editor->DataContext()->StatusText().contains(QStringLiteral("aveFailed"))
        || editor->DataContext()->StatusText().contains(QStringLiteral("Save failed")))
        << editor->DataContext()->StatusText().toStdString();
    EXPECT_EQ(Read(Left(QStringLiteral("big.txt"))), original);
    EXPECT_TRUE(editor->windowTitle().endsWith(QStringLiteral(" *")));
    EXPECT_EQ(QDir(Left()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("big.txt") });
    // The failed save leaves the question on closing.
    editor->close();
    ConfirmDialog* question = Question(editor);
    ASSERT_NE(question, nullptr);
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
    QTest::keyClick(editor->TextBox(), Qt::Key_Escape);
    EXPECT_TRUE(editor->isVisible());
    TypeLineAtEnd(editor, QStringLiteral("beta"));
    editor->close();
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
    QSignalSpy saved(window.get(), &MainWindow::SessionSaved);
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
    EXPECT_TRUE(QFileInfo(Left(QStringLiteral("link.txt"))).isSymLink());
    EXPECT_EQ(Read(Right(QStringLiteral("target.txt"))), QByteArray("old\n\nnew"));
}

} // namespace

namespace {

TEST_F(EditorShell, AConfiguredExternalEditorGetsTheLocalFileAsItsOneArgument)
{
    Write(Left(QStringLiteral("my notes.txt")), "text\n");
    const QString editor = user.Home() + QStringLiteral("/editor.sh");
    const QString seen = user.Home() + QStringLiteral("/seen");
    Write(editor, QStringLiteral("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '%1'\n").arg(seen).toUtf8());
    QFile::setPermissions(editor, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    Build();
    provider->GetRequiredService<IConfigService>()->Current().SetExternalEditorPath(editor);
    Start();
    OnRow(QStringLiteral("my notes.txt"));
    Press(Qt::Key_F4);
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(seen) && !Read(seen).isEmpty(); }));
    EXPECT_EQ(Read(seen), (QStringLiteral("1|") + Left(QStringLiteral("my notes.txt"))).toUtf8());
    EXPECT_TRUE(window->findChildren<EditorWindow*>().isEmpty());

    provider->GetRequiredService<IConfigService>()->Current().SetExternalEditorPath(
        user.Home() + QStringLiteral("/missing-editor"));
    Press(Qt::Key_F4);
    ASSERT_TRUE(WaitUntil([&] { return dialogs->Errors.size() == 1; }));
    EXPECT_TRUE(dialogs->Errors[0].contains(QStringLiteral("missing-editor")));
    EXPECT_TRUE(window->findChildren<EditorWindow*>().isEmpty());
}

} // namespace

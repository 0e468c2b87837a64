/*
 * Drives the multi-rename window from the main window with key presses and clicks, and judges the
 * outcome by the file names left on disk. A test writes its files into the left panel's folder,
 * starts the shell, marks rows and opens the window with Ctrl+M. Text typed into the boxes reaches
 * the view model, whose preview the tests poll before they apply, undo or close. The last test
 * builds a small archive from in-memory streams and checks that the same key opens no window
 * there.
 */
#include "Views/Tools/PanelToolsFixture.h"

#include "Norvane.App/ViewModels/MultiRenameViewModel.h"
#include "Norvane.Core/FileSystem/Archive/ZipWriter.h"
#include "Norvane.Desktop/Views/Tools/MultiRenameDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cstring>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Feeds a byte array held in memory to the zip writer, so the archive's entries need no source
// files on disk.
class BytesStream final : public ReadStream
{
public:
    explicit BytesStream(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }
    qint64 Read(char* buffer, qint64 maxSize) override
    {
        // The count never exceeds what is left, and it becomes 0 at the end, which tells the
        // reader to stop. With the 5 bytes of "a.txt" and a buffer of 4096, the first call gives 5
        // and the next gives 0.
        const qint64 count = std::min(maxSize, m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.constData() + m_at, static_cast<size_t>(count));
        m_at += count;
        return count;
    }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

class RenameTool : public PanelTools
{
protected:
    // Returns null when no window came up. The EXPECT records the failure but does not stop the
    // test, so callers assert the pointer before they use it.
    MultiRenameDialog* Open(const QString& cursor)
    {
        OnRow(cursor);
        Press(Qt::Key_M, Qt::ControlModifier);
        MultiRenameDialog* dialog = WaitForWindow<MultiRenameDialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    // Replaces the whole content of a box. Backspace removes the selected text first, because an
    // empty text sends no keys at all and would otherwise leave the old content standing.
    static void Type(QWidget* dialog, const char* box, const QString& text)
    {
        auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(box));
        ASSERT_NE(edit, nullptr) << box;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    bool Closed() { return NoneShown<MultiRenameDialog>(); }
    // The list is read from disk and sorted by name, so it can be compared with a fixed list
    // whatever order the files were renamed in.
    QStringList Names() const { return QDir(Left()).entryList(QDir::Files, QDir::Name); }
};

TEST_F(RenameTool, ThePreviewFollowsTypingAndApplyAndUndoChangeTheNamesOnDisk)
{
    Write(Left("a.txt"), "a");
    // This name contains what rich text would read as a bold tag; it has to survive the rename and
    // the undo unchanged.
    Write(Left("<b>b.txt"), "b");
    Write(Left("c.txt"), "c");
    Start();
    // c.txt stays unmarked: it is the existing file that the first new name collides with, and it
    // must not appear in the preview.
    Mark({ QStringLiteral("a.txt"), QStringLiteral("<b>b.txt") });
    MultiRenameDialog* dialog = Open(QStringLiteral("a.txt"));
    ASSERT_NE(dialog, nullptr);
    MultiRenameViewModel* vm = dialog->Model();
    ASSERT_EQ(vm->Preview()->Count(), 2);

    // Both would become c.txt, which exists: problem rows in the conflict style.
    Type(dialog, "NameBox", QStringLiteral("c"));
    ASSERT_TRUE(WaitUntil([&] { return vm->Preview()->At(0).NewName() == QStringLiteral("c.txt"); }));
    EXPECT_TRUE(vm->Preview()->At(0).IsProblem());
    EXPECT_TRUE(vm->Preview()->At(1).IsProblem());
    EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("ApplyButton"))->isEnabled());
    GrabBothThemes(dialog, QStringLiteral("rename-conflict"));

    // A broken pattern is told in the status line.
    const QString before = vm->StatusText();
    // A lone "(" is an unclosed group, an error only when the search text is read as a regular
    // expression, so the box is ticked before it is typed.
    dialog->findChild<QCheckBox*>(QStringLiteral("RegexBox"))->setChecked(true);
    Type(dialog, "SearchBox", QStringLiteral("("));
    EXPECT_TRUE(WaitUntil([&] { return vm->StatusText() != before && !vm->StatusText().isEmpty(); }));
    // Search text and tick are both taken back, so that the rename below depends on the name box
    // alone.
    Type(dialog, "SearchBox", QString());
    dialog->findChild<QCheckBox*>(QStringLiteral("RegexBox"))->setChecked(false);

    // [C] stands for a running number and the extension is kept, so the two marked files become
    // x1.txt and x2.txt and no longer collide.
    Type(dialog, "NameBox", QStringLiteral("x[C]"));
    ASSERT_TRUE(WaitUntil([&] { return vm->Preview()->At(0).NewName().startsWith(QStringLiteral("x")); }));
    GrabBothThemes(dialog, QStringLiteral("rename"));
    Click(dialog, "ApplyButton");
    // Being idle is not enough, since the model is idle before the work starts as well; the
    // applied flag shows that the work has been done.
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && vm->IsApplied(); }));
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("c.txt"), QStringLiteral("x1.txt"), QStringLiteral("x2.txt") }));
    EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("UndoButton"))->isEnabled());
    Click(dialog, "UndoButton");
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && !vm->IsApplied(); }));
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("<b>b.txt"), QStringLiteral("a.txt"), QStringLiteral("c.txt") }));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(Closed());
}

TEST_F(RenameTool, EnterInTheBoxesAppliesAndEnterOnAFocusedButtonPressesThatButton)
{
    Write(Left("a.txt"), "a");
    Write(Left("b.txt"), "b");
    Start();
    Mark({ QStringLiteral("a.txt"), QStringLiteral("b.txt") });
    MultiRenameDialog* dialog = Open(QStringLiteral("a.txt"));
    ASSERT_NE(dialog, nullptr);
    MultiRenameViewModel* vm = dialog->Model();
    auto focusOn = [&](const char* name) {
        // Tab walks the window to the control, as a person reaches it.
        QWidget* target = dialog->findChild<QWidget*>(QString::fromLatin1(name));
        // The limit of 40 steps ends the walk when Tab does not reach the control; the comparison
        // below then returns false and the caller's assertion fails.
        for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i)
            Press(Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };

    Type(dialog, "NameBox", QStringLiteral("y[C]"));
    ASSERT_TRUE(WaitUntil([&] { return vm->Preview()->At(0).NewName() == QStringLiteral("y1.txt"); }));
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && vm->IsApplied(); }));
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("y1.txt"), QStringLiteral("y2.txt") }));

    // The focused Undo takes Enter, not the default Apply.
    ASSERT_TRUE(focusOn("UndoButton"));
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && !vm->IsApplied(); }));
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("a.txt"), QStringLiteral("b.txt") }));

    // The name box still holds y[C] after the undo, so changing only the extension gives y1.md and
    // y2.md.
    Type(dialog, "ExtBox", QStringLiteral("md"));
    ASSERT_TRUE(WaitUntil([&] { return vm->Preview()->At(0).NewName() == QStringLiteral("y1.md"); }));
    // Qt reports the keypad's Enter as a different key from Return, so it needs its own check.
    Press(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && vm->IsApplied(); }));
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("y1.md"), QStringLiteral("y2.md") }));

    ASSERT_TRUE(focusOn("CloseButton"));
    Press(Qt::Key_Return);
    EXPECT_TRUE(Closed());
    // The names are the same as before the window closed: Enter on Close neither undid the rename
    // nor applied another one.
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("y1.md"), QStringLiteral("y2.md") }));
}

TEST_F(RenameTool, ClosingDuringAnApplicationLeavesNoTemporaryNames)
{
    QStringList names;
    QStringList expected;
    for (int i = 0; i < 400; ++i) {
        names << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        Write(Left(names.last()), "x");
        // The counter starts at 1 while the source names start at 0: f000.txt becomes r001.txt and
        // f399.txt becomes r400.txt.
        expected << QStringLiteral("r%1.txt").arg(i + 1, 3, 10, QLatin1Char('0'));
    }
    Start();
    Mark(names);
    MultiRenameDialog* dialog = Open(names.first());
    ASSERT_NE(dialog, nullptr);
    MultiRenameViewModel* vm = dialog->Model();
    Type(dialog, "NameBox", QStringLiteral("r[C]"));
    // Three digits keep the sorted directory list in counting order. Without the padding r10.txt
    // would sort before r2.txt, and the names would not match the expected ones.
    dialog->findChild<QSpinBox*>(QStringLiteral("CounterWidth"))->setValue(3);
    ASSERT_TRUE(WaitUntil([&] { return vm->Preview()->At(0).NewName() == QStringLiteral("r001.txt"); }));
    Click(dialog, "ApplyButton");
    // Escape follows the click with no wait between them, so that the window closes while the 400
    // renames may still be under way.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(Closed());
    // From here the disk is polled instead of the view model, because the window it was taken from
    // has closed.
    EXPECT_TRUE(WaitUntil([&] { return Names() == expected; })) << Names().first().toStdString();
    EXPECT_TRUE(Shows(model->LeftPanel(), QStringLiteral("r400.txt")));
}

TEST_F(RenameTool, InsideAZipItDoesNothing)
{
    {
        // The writer lives in its own block, so it is gone before the archive is read back and
        // opened in the panel.
        ZipWriter zip(Left("pack.zip"));
        char buffer[4096];
        for (const char* name : { "a.txt", "b.txt" }) {
            BytesStream content { QByteArray(name) };
            zip.AddFile(QString::fromLatin1(name), content, std::nullopt, buffer, sizeof buffer);
        }
        ASSERT_TRUE(zip.Commit(0644, false));
    }
    const QByteArray packed = Read(Left("pack.zip"));
    Start();
    FilePanelViewModel* panel = model->LeftPanel();
    ASSERT_TRUE(WaitUntil([&] {
        // The selection is tried again on each poll, because the row can only be selected once the
        // panel has listed it.
        panel->SelectByName(QStringLiteral("pack.zip"));
        return panel->SelectedItem() && panel->SelectedItem()->Name() == QStringLiteral("pack.zip");
    }));
    panel->EnterAsync(panel->SelectedItem());
    ASSERT_TRUE(WaitUntil([&] {
        // A scheme other than "file" shows that the panel has left the local folder; the loading
        // check then holds the test until the entries are there to be marked.
        return panel->CurrentPath() && panel->CurrentPath()->Scheme() != QLatin1String("file") && !panel->IsLoading();
    }));
    Mark({ QStringLiteral("a.txt"), QStringLiteral("b.txt") });
    OnRow(QStringLiteral("a.txt"));
    Press(Qt::Key_M, Qt::ControlModifier);
    // The same request again, whose end can be waited on: it ends without a window, as the
    // key's did before it.
    QFuture<void> asked = window->ShowMultiRenameAsync();
    ASSERT_TRUE(WaitUntil([&] { return asked.isFinished(); })) << "a rename window opened over the archive";
    // Posted events are run first, so that a window still waiting in the queue would show up in
    // the check below.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    for (auto* dialog : window->findChildren<MultiRenameDialog*>())
        EXPECT_FALSE(dialog->isVisible());
    // The archive is compared byte for byte with the copy taken before the panel entered it.
    EXPECT_EQ(Read(Left("pack.zip")), packed);
}

} // namespace

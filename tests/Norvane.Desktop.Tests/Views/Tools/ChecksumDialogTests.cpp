/*
 * Runs the checksum dialog from the tools menu over real files in the left panel, in its compute
 * and its verify mode. Each test writes its files, starts the main window, puts the cursor or
 * marks on rows, opens the dialog and then watches its view model, since hashing goes on after the
 * click returns. The saved list of the first test becomes the input of its second half, so the
 * order of those steps matters. The expected digests come from QCryptographicHash and not from the
 * code under test.
 */
#include "Views/Tools/PanelToolsFixture.h"

#include "Themes/LookTestSupport.h"

#include "Norvane.App/ViewModels/ChecksumViewModel.h"
#include "Norvane.Desktop/Views/Tools/ChecksumDialog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPushButton>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Adds to the panel fixture the opening of the dialog through its menu entry, large files made
// without writing their content, and a wait for the dialog to disappear.
class ChecksumTool : public PanelTools
{
protected:
    ChecksumDialog* Open() { return OpenFromMenu<ChecksumDialog>("tools.checksum"); }
    // Only sets the length and writes no data, so a large file is made quickly while hashing it
    // still has to read every byte.
    static void BigFile(const QString& path, qint64 size)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    // True once no checksum dialog under the main window is visible. A dialog that is hidden but
    // not yet deleted counts as gone, and so does one that was never opened.
    bool Gone()
    {
        return WaitUntil([&] {
            for (auto* dialog : window->findChildren<ChecksumDialog*>()) {
                if (dialog->isVisible())
                    return false;
            }
            return true;
        });
    }
};

// Lower-case hex, the form in which the rows are expected to show their digests.
QString Sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

TEST_F(ChecksumTool, ComputesWithTheAlgorithmLockedWhileBusySavesAListAndVerifiesIt)
{
    Write(Left("a.txt"), "alpha");
    Write(Left("<b>x.txt"), "beta");
    // 48 MiB keeps the run going long enough for the busy state to be seen right after the click.
    BigFile(Left("big.bin"), qint64(48) << 20);
    Start();
    // The name with angle brackets must pass through the rows and the saved list as plain text,
    // not as markup.
    const QStringList names { QStringLiteral("a.txt"), QStringLiteral("<b>x.txt"), QStringLiteral("big.bin") };
    Mark(names);
    OnRow(QStringLiteral("a.txt"));
    ChecksumDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    ChecksumViewModel* vm = dialog->Model();
    EXPECT_TRUE(dialog->AlgorithmBox()->isEnabled());

    Click(dialog, "RunButton");
    ASSERT_TRUE(vm->IsBusy());
    // Rows, algorithm and a saved list must agree: no change of algorithm mid-run.
    EXPECT_FALSE(dialog->AlgorithmBox()->isEnabled());
    EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("CancelButton"))->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy(); }));
    EXPECT_TRUE(dialog->AlgorithmBox()->isEnabled());
    ASSERT_EQ(vm->Rows()->Count(), 3);
    // Collected by name, so the checks don't rely on the order of the rows.
    QHash<QString, QString> hashes;
    for (const ChecksumRowViewModel& row : vm->Rows()->Rows())
        hashes.insert(row.Name(), row.Hash());
    EXPECT_EQ(hashes.value(QStringLiteral("a.txt")), Sha256("alpha"));
    EXPECT_EQ(hashes.value(QStringLiteral("<b>x.txt")), Sha256("beta"));
    GrabBothThemes(dialog, QStringLiteral("checksum-compute"));

    Click(dialog, "SaveButton");
    const QString list = Left(QStringLiteral("left.sha256"));
    // The file can exist before its content is written, so its size is checked too.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(list) && QFileInfo(list).size() > 0; }));
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(Gone());

    // Verify: one file changed since the list was written.
    Write(Left("a.txt"), "ALPHA");
    // Verify mode is meant to come from the row under the cursor, so the three marks from before
    // are removed. ToggleMark flips the state, hence the check that the item is marked.
    for (const auto& item : model->LeftPanel()->AllItems()) {
        if (item->IsMarked)
            model->LeftPanel()->ToggleMark(item);
    }
    // The saved list must have turned up in the panel before the cursor can be put on it.
    ASSERT_TRUE(Shows(model->LeftPanel(), QStringLiteral("left.sha256")));
    OnRow(QStringLiteral("left.sha256"));
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    vm = dialog->Model();
    ASSERT_TRUE(vm->IsVerifyMode());
    EXPECT_FALSE(dialog->AlgorithmBox()->isVisible());
    Click(dialog, "RunButton");
    // Not busy alone would also hold before the run has begun; the three rows show that it has
    // finished its work.
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && vm->Rows()->Count() == 3; }));
    QHash<QString, bool> errors;
    for (const ChecksumRowViewModel& row : vm->Rows()->Rows())
        errors.insert(row.Name(), row.IsError());
    EXPECT_TRUE(errors.value(QStringLiteral("a.txt")));
    // The default of true makes a missing row fail the check. For a.txt above, the default of
    // false does the same.
    EXPECT_FALSE(errors.value(QStringLiteral("<b>x.txt"), true));
    EXPECT_FALSE(errors.value(QStringLiteral("big.bin"), true));
    GrabBothThemes(dialog, QStringLiteral("checksum-verify"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(Gone());
}

TEST_F(ChecksumTool, TheRunButtonHasTheFocusAndEnterRunsAlsoFromTheAlgorithm)
{
    Write(Left("a.txt"), "alpha");
    Start();
    OnRow(QStringLiteral("a.txt"));
    ChecksumDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    ChecksumViewModel* vm = dialog->Model();
    auto* run = dialog->findChild<QPushButton*>(QStringLiteral("RunButton"));
    // The focus is waited for because the key press below goes to whichever widget has it.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == run; }));
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && vm->Rows()->Count() == 1; }));
    EXPECT_EQ(vm->Rows()->At(0).Hash(), Sha256("alpha"));

    // Another algorithm chosen by keys, then Enter in the closed drop-down: a new run with it.
    for (int i = 0; i < 10 && QApplication::focusWidget() != dialog->AlgorithmBox(); ++i)
        Press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), dialog->AlgorithmBox());
    const int md5 = dialog->AlgorithmBox()->findText(QStringLiteral("Md5"));
    ASSERT_GE(md5, 0);
    // Moves one entry at a time towards Md5 from either side. The assertion that the index changed
    // ends the loop if a key has no effect.
    while (dialog->AlgorithmBox()->currentIndex() != md5) {
        const int before = dialog->AlgorithmBox()->currentIndex();
        Press(before < md5 ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_NE(dialog->AlgorithmBox()->currentIndex(), before);
    }
    ASSERT_EQ(vm->Algorithm(), ChecksumAlgorithm::Md5);
    Press(Qt::Key_Return);
    const QString md5Hex = QString::fromLatin1(QCryptographicHash::hash("alpha", QCryptographicHash::Md5).toHex());
    // The row of the first run can still be there just after Enter, with the model not busy, so
    // the wait also asks for the MD5 digest itself.
    ASSERT_TRUE(
        WaitUntil([&] { return !vm->IsBusy() && vm->Rows()->Count() == 1 && vm->Rows()->At(0).Hash() == md5Hex; }));
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(Gone());
}

TEST_F(ChecksumTool, DigestsShowWholeAtTheDefaultWidthAndTheFocusShowsOnTheButtonAndTheCurrentRow)
{
    Write(Left("a-report-with-a-long-name.txt"), "alpha");
    Write(Left("b.txt"), "beta");
    Start();
    Mark({ QStringLiteral("a-report-with-a-long-name.txt"), QStringLiteral("b.txt") });
    OnRow(QStringLiteral("b.txt"));
    ChecksumDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    ChecksumViewModel* vm = dialog->Model();
    EXPECT_FALSE(dialog->windowIcon().isNull());
    auto* run = dialog->findChild<QPushButton*>(QStringLiteral("RunButton"));
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == run; }));
    for (int i = 0; i < 10 && QApplication::focusWidget() != dialog->AlgorithmBox(); ++i)
        Press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), dialog->AlgorithmBox());
    // Lets the repaint after the focus change happen before the pixels are read.
    DeliverQueuedEvents();
    EXPECT_EQ(LeftEdge(dialog->AlgorithmBox(), 1), Accent());
    for (int i = 0; i < 10 && QApplication::focusWidget() != run; ++i)
        Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), run);
    DeliverQueuedEvents();
    // Two pixels of accent: the default button's own one-pixel line is not the ring.
    EXPECT_EQ(LeftEdge(run, 0), Accent());
    EXPECT_EQ(LeftEdge(run, 1), Accent());

    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && vm->Rows()->Count() == 2; }));
    auto* list = dialog->findChild<QListView*>(QStringLiteral("RowsList"));
    for (int i = 0; i < 10 && QApplication::focusWidget() != list; ++i)
        Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    // A current row at once, marked as the arrows would mark it, inside the ring.
    ASSERT_TRUE(list->currentIndex().isValid());
    // Being current is not enough: a row that is current but not selected would not be drawn as
    // marked.
    EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
    DeliverQueuedEvents();
    EXPECT_EQ(LeftEdge(list, 1), Accent());

    // At the window's default width, beside a long name, every SHA-256 digest is whole.
    ASSERT_EQ(dialog->width(), 720);
    for (const ChecksumRowViewModel& row : vm->Rows()->Rows()) {
        // SHA-256 gives 32 bytes, two hex digits each. This makes sure the drawing check works on
        // a full digest and not on text already shortened in the row.
        ASSERT_EQ(row.Hash().size(), 64);
        EXPECT_TRUE(DrawsWhole(list->viewport(), row.Hash())) << row.Name().toStdString();
    }
    EXPECT_TRUE(DrawsWhole(list->viewport(), QStringLiteral("b.txt")));
    GrabAtSizes(*provider->GetRequiredService<IThemeService>(), dialog, QStringLiteral("checksum-focus"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(Gone());
}

TEST_F(ChecksumTool, EscapeWhileBusyClosesTheWindowAndTheRunStillEnds)
{
    // 160 MiB, so that the run is still going when Escape closes the dialog.
    BigFile(Left("huge.bin"), qint64(160) << 20);
    Start();
    OnRow(QStringLiteral("huge.bin"));
    ChecksumDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // A weak pointer watches the model without keeping it alive. It is taken now because the
    // dialog must not be used once it has closed.
    std::weak_ptr<ChecksumViewModel> kept = dialog->Model()->weak_from_this();
    Click(dialog, "RunButton");
    ASSERT_TRUE(dialog->Model()->IsBusy());
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(Gone());
    // The run holds its model until it has ended; then the model goes.
    EXPECT_FALSE(kept.expired());
    EXPECT_TRUE(WaitUntil([&] { return kept.expired(); }));
}

} // namespace

// Keys on the real main window: the tabs of a side turn by keys, the keys typed right after
// the palette's chord all reach the palette, and F5 during a copy queues another.
#include "Shell/DialogShellFixture.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/PanelSideViewModel.h"
#include "Norvane.Core/Operations/IFileOperation.h"
#include "Norvane.Core/Operations/IOperationQueue.h"
#include "Norvane.Desktop/Dialogs/CommandPaletteDialog.h"

#include <QKeyEvent>
#include <QTabBar>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

class KeysOnTheWindow : public DialogShell
{
protected:
    QLineEdit* CommandBox() const { return window->findChild<QLineEdit*>(QStringLiteral("CommandBox")); }
    IOperationQueue& Queue() { return *provider->GetRequiredService<IOperationQueue>(); }
};

TEST_F(KeysOnTheWindow, CtrlTabAndCtrlPageKeysShowTheActiveSidesNextAndPreviousTabRoundAndRound)
{
    Start();
    PanelSideViewModel* side = model->LeftSide();
    for (int tabs = 2; tabs <= 3; ++tabs) {
        Press(Qt::Key_T, Qt::ControlModifier);
        // A second Ctrl+T while the first tab still opens is refused: wait for its end.
        ASSERT_TRUE(WaitUntil([&] { return side->Count() == tabs && !model->NewTabCommand()->IsRunning(); }));
    }
    ASSERT_EQ(side->ActiveIndex(), 2);
    FocusLeftList();
    auto* tabBar = window->findChild<QTabBar*>(QStringLiteral("LeftTabs"));
    ASSERT_NE(tabBar, nullptr);

    struct Case
    {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        bool FromCommandLine;
        int Shown;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const Case cases[] = {
        { "Ctrl+Tab from the last wraps to the first", Qt::Key_Tab, ctrl, false, 0 },
        { "Ctrl+Tab", Qt::Key_Tab, ctrl, false, 1 },
        { "Ctrl+Shift+Tab", Qt::Key_Backtab, ctrlShift, false, 0 },
        { "Ctrl+Shift+Tab from the first wraps to the last", Qt::Key_Backtab, ctrlShift, false, 2 },
        { "Ctrl+PageDown wraps", Qt::Key_PageDown, ctrl, false, 0 },
        { "Ctrl+PageUp wraps back", Qt::Key_PageUp, ctrl, false, 2 },
        { "Ctrl+Tab from the command line", Qt::Key_Tab, ctrl, true, 0 },
        { "Ctrl+Shift+Tab from the command line", Qt::Key_Backtab, ctrlShift, true, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.FromCommandLine) {
            CommandBox()->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == CommandBox(); }));
        }
        Press(c.Key, c.Modifiers);
        EXPECT_EQ(side->ActiveIndex(), c.Shown);
        EXPECT_EQ(tabBar->currentIndex(), c.Shown);
        EXPECT_EQ(model->ActiveSide(), side);
        EXPECT_EQ(model->RightSide()->Count(), 1);
    }
    EXPECT_EQ(model->CommandText(), QString());
}

// Keys the window system had queued for the main window before the palette took the focus:
// posted to the widget that had it, in the same turn of the event loop as the chord.
TEST_F(KeysOnTheWindow, KeysTypedRightAfterThePaletteChordGoToThePaletteAndNothingRuns)
{
    Start();
    // From the list, and from the command line, which holds the focus once anything was typed.
    for (const bool fromCommandLine : { false, true }) {
        SCOPED_TRACE(fromCommandLine ? "from the command line" : "from the list");
        if (fromCommandLine) {
            FocusLeftList();
            CommandBox()->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == CommandBox(); }));
        }
        QWidget* typedAt = QApplication::focusWidget();
        ASSERT_NE(typedAt, nullptr);
        Press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        // If it reached the command line, Enter would run it and leave a file behind.
        const QString word = QStringLiteral("touch zqj");
        for (const QChar c : word) {
            const int key = c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(Qt::Key_A) + (c.unicode() - 'a');
            QCoreApplication::postEvent(typedAt, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
            QCoreApplication::postEvent(typedAt, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(c)));
        }
        QCoreApplication::postEvent(
            typedAt, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));

        auto* palette = Shown<CommandPaletteDialog>();
        ASSERT_NE(palette, nullptr);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(palette->SearchBox()->text(), word);
        EXPECT_TRUE(palette->Shown().isEmpty()); // Enter found no command to run
        EXPECT_TRUE(palette->isVisible());
        EXPECT_EQ(CommandBox()->text(), QString());
        EXPECT_EQ(model->CommandText(), QString());

        Press(Qt::Key_Escape);
        ASSERT_TRUE(Gone<CommandPaletteDialog>());
        EXPECT_EQ(model->CommandText(), QString());
        EXPECT_FALSE(QFile::exists(Left(QStringLiteral("zqj"))));
    }
}

// The job list holds several jobs: F5 during a long copy asks again, and Enter queues a second
// copy behind the first.
TEST_F(KeysOnTheWindow, F5DuringASlowCopyAsksAndQueuesASecondCopyAndBothLand)
{
    const QByteArray big(512 * 1024, 'b');
    Write(Left(QStringLiteral("big.bin")), big);
    Write(Left(QStringLiteral("small.txt")), "small");
    Settings().SetTransferSpeedLimitKBps(64);
    Start();
    CursorTo(QStringLiteral("big.bin"));
    Press(Qt::Key_F5);
    ConfirmDialog* question = Shown<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] {
        const auto jobs = Queue().Operations();
        return jobs.size() == 1 && jobs.first()->State() == OperationState::Running
            && jobs.first()->Progress().BytesDone > 0;
    }));
    const std::shared_ptr<IFileOperation> first = Queue().Operations().first();

    FocusLeftList();
    CursorTo(QStringLiteral("small.txt"));
    Press(Qt::Key_F5);
    question = Shown<ConfirmDialog>();
    ASSERT_NE(question, nullptr) << "F5 during the copy asked nothing";
    EXPECT_EQ(first->State(), OperationState::Running);
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return Queue().Operations().size() == 2; }));

    ASSERT_TRUE(WaitUntil([&] {
        return QFileInfo(Right(QStringLiteral("big.bin"))).size() == big.size()
            && QFileInfo::exists(Right(QStringLiteral("small.txt"))) && IsFinished(first->State());
    }));
    QFile small(Right(QStringLiteral("small.txt")));
    ASSERT_TRUE(small.open(QIODevice::ReadOnly));
    EXPECT_EQ(small.readAll(), QByteArray("small"));
    EXPECT_EQ(first->State(), OperationState::Completed);
}

} // namespace

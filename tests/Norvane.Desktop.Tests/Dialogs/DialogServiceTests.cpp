/*
 * Puts questions through the dialog service against real widgets: a test asks, lets the event loop
 * open the dialog under a shown owner window, answers it with simulated keys, clicks or a close,
 * and compares what the returned future holds. The owner is state shared through DesktopLifetime,
 * so a ScopedMainWindow has to exist before the question is asked. Dialogs open and futures finish
 * only as the loop turns, which is why the tests poll with WaitForDialog and WaitFinished before
 * they read a result. The parameterised suites keep asking and checking in one body and take each
 * way of answering as a function.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Operations/ConflictDecision.h"
#include "Norvane.Core/Operations/ConflictInfo.h"
#include "Norvane.Desktop/Dialogs/ConfirmDialog.h"
#include "Norvane.Desktop/Dialogs/ConflictDialog.h"
#include "Norvane.Desktop/Dialogs/PasswordDialog.h"
#include "Norvane.Desktop/Dialogs/PromptDialog.h"
#include "Norvane.Desktop/Dialogs/ShowDialog.h"
#include "Norvane.Desktop/Services/DialogService.h"
#include "Norvane.Desktop/Views/ButtonEnterKey.h"

#include "Dialogs/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <ostream>
#include <thread>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// The fallback expected for a conflict question that got no answer, both with no main window and
// when the window is destroyed under an open dialog. Comparing the whole value checks the flag and
// the empty optional as well as the action.
const ConflictDecision SkipForAll { ConflictAction::Skip, true, std::nullopt };

TEST(DialogService, WithoutAMainWindowEveryQuestionAnswersItsFallbackAndShowsNothing)
{
    // Cleared explicitly so the outcome does not depend on what an earlier test registered.
    DesktopLifetime::SetMainWindow(nullptr);
    DialogService service;
    auto prompt = service.PromptAsync(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("x"));
    auto password = service.PromptPasswordAsync(QStringLiteral("t"), QStringLiteral("m"), true);
    auto confirm = service.ConfirmAsync(QStringLiteral("t"), QStringLiteral("m"));
    auto notice = service.ShowErrorAsync(QStringLiteral("t"), QStringLiteral("m"));
    auto conflict
        = service.ResolveConflictAsync(ConflictInfo { TestEntry(QStringLiteral("a")), TestEntry(QStringLiteral("a")) });
    // These waits turn the event loop while a future is pending. The result() calls below block
    // without turning it, so the waiting has to come first.
    ASSERT_TRUE(WaitFinished(conflict));
    ASSERT_TRUE(WaitFinished(notice));
    EXPECT_EQ(prompt.result(), std::nullopt);
    EXPECT_EQ(password.result(), std::nullopt);
    EXPECT_FALSE(confirm.result());
    EXPECT_EQ(conflict.result(), SkipForAll);
    // With no owner to search under, the whole application is scanned. The cast gives null for a
    // window that is not a dialog, and the && then skips the visibility test.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QDialog*>(window) && window->isVisible()) << window->metaObject()->className();
}

// How a dialog is answered, and what the asker then receives.
struct ConfirmCase
{
    const char* Name;
    // Runs on the UI thread once the dialog is visible, and must leave it answered or closed,
    // because the test then waits for the future.
    std::function<void(ConfirmDialog*)> Answer;
    bool Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failure messages then show the case name instead of the raw bytes of the struct.
void PrintTo(const ConfirmCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ConfirmAnswers : public ::testing::TestWithParam<ConfirmCase>
{
};

TEST_P(ConfirmAnswers, YesOnlyForYes)
{
    ScopedMainWindow main;
    DialogService service;
    QFuture<bool> answer = service.ConfirmAsync(QStringLiteral("Delete"), QStringLiteral("Delete 3 items?"));
    // A call on the UI thread returns at once; the window opens on a later turn of the loop.
    EXPECT_FALSE(answer.isFinished());
    EXPECT_EQ(VisibleDialogs<ConfirmDialog>(main.Window()), 0);
    ConfirmDialog* dialog = WaitForDialog<ConfirmDialog>(main.Window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete"));
    EXPECT_EQ(dialog->MessageText()->text(), QStringLiteral("Delete 3 items?"));
    EXPECT_TRUE(dialog->isModal());
    // Neither button holds the focus, so a key answers by the window's rule.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->hasFocus(); }, WaitMs));
    EXPECT_FALSE(dialog->YesButton()->hasFocus());
    EXPECT_FALSE(dialog->NoButton()->hasFocus());
    GetParam().Answer(dialog);
    ASSERT_TRUE(WaitFinished(answer));
    EXPECT_EQ(answer.result(), GetParam().Expected);
}

// Enter and Escape are sent to the dialog, not to a button, so they check the window's own key
// handling. The last argument turns Name into part of the test name, so names must be unique
// within the suite and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(DialogService, ConfirmAnswers,
    ::testing::Values(ConfirmCase { "Enter", [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, true },
        ConfirmCase { "YesClick", [](ConfirmDialog* d) { QTest::mouseClick(d->YesButton(), Qt::LeftButton); }, true },
        ConfirmCase { "Escape", [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false },
        ConfirmCase { "NoClick", [](ConfirmDialog* d) { QTest::mouseClick(d->NoButton(), Qt::LeftButton); }, false },
        ConfirmCase { "CloseBox", [](ConfirmDialog* d) { d->close(); }, false }),
    [](const auto& info) { return std::string(info.param.Name); });

// A key typed ahead reaches a risky question the instant it is active, in the same turn of
// the loop: the window holds the focus from then on, so Enter answers No. Yes takes only a
// move to it on purpose, Tab and then Space.
TEST(DialogService, ARiskyQuestionAnswersNoToEnterFromItsFirstInstantAndYesToTabThenSpace)
{
    ScopedMainWindow main;
    // As in the program: Enter presses a focused button.
    new ButtonEnterKey(main.Window());
    DialogService service;
    {
        // Must exist before the question is asked, since it listens for the focus change that
        // activation brings. The block ends its life before the second question: its window
        // pointer goes null when the first dialog is destroyed, and it could then press Enter
        // again.
        KeyAtActivation<ConfirmDialog> enter(Qt::Key_Return);
        QFuture<bool> answer = service.ConfirmRiskyAsync(QStringLiteral("Trust"), QStringLiteral("Trust this key?"));
        ASSERT_TRUE(WaitFinished(answer));
        ASSERT_TRUE(enter.Pressed());
        // Focus() falls back to the class name when the focused widget has no object name, so this
        // value shows that the dialog itself met the key, not one of its buttons.
        EXPECT_EQ(enter.Focus().toStdString(), "Norvane::ConfirmDialog");
        EXPECT_FALSE(answer.result());
    }
    // Asked again with no key typed ahead, to follow the deliberate path to Yes.
    QFuture<bool> answer = service.ConfirmRiskyAsync(QStringLiteral("Trust"), QStringLiteral("Trust this key?"));
    ConfirmDialog* dialog = WaitForDialog<ConfirmDialog>(main.Window());
    ASSERT_NE(dialog, nullptr);
    // In Qt an auto-default button becomes the default while it has the focus, and Enter would
    // then press it. With that off for the buttons found here, No stays the default wherever the
    // focus moves.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
        EXPECT_EQ(button->isDefault(), button == dialog->NoButton()) << button->objectName().toStdString();
    }
    // Shown is not yet active: until then no widget holds the keyboard focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, 30000));
    // Tabs until Yes has the focus, so the test does not rely on an exact tab order. The limit of
    // four ends the loop if Yes is never reached, and the assertion after it then fails.
    for (int i = 0; i < 4 && QApplication::focusWidget() != dialog->YesButton(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog->YesButton());
    // Space presses the focused button whichever button is the default.
    QTest::keyClick(dialog->YesButton(), Qt::Key_Space);
    ASSERT_TRUE(WaitFinished(answer));
    EXPECT_TRUE(answer.result());
}

TEST(DialogService, TheNoticeShowsOkAndEnterOrEscapeOrTheCloseBoxDismissIt)
{
    ScopedMainWindow main;
    DialogService service;
    // Each way of dismissing gets a fresh notice, so the rounds do not share a dialog or a future.
    for (const auto& dismiss : std::initializer_list<std::function<void(ConfirmDialog*)>> {
             [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
             [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, [](ConfirmDialog* d) { d->close(); } }) {
        QFuture<void> shown = service.ShowErrorAsync(QStringLiteral("Error"), QStringLiteral("Disk full"));
        ConfirmDialog* notice = WaitForDialog<ConfirmDialog>(main.Window());
        ASSERT_NE(notice, nullptr);
        // The notice is a ConfirmDialog too: its No button is hidden and its Yes button carries
        // the OK label.
        EXPECT_FALSE(notice->NoButton()->isVisible());
        EXPECT_EQ(notice->YesButton()->text(), QStringLiteral("OK"));
        EXPECT_EQ(notice->MessageText()->text(), QStringLiteral("Disk full"));
        EXPECT_FALSE(shown.isFinished());
        dismiss(notice);
        ASSERT_TRUE(WaitFinished(shown));
        // The old notice must be gone before the next round, because WaitForDialog accepts any
        // visible dialog of the type and could hand back this one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleDialogs<ConfirmDialog>(main.Window()) == 0; }, WaitMs));
    }
}

struct PromptCase
{
    const char* Name;
    std::function<void(PromptDialog*)> Answer;
    // No value means the prompt was dismissed; an empty string is still an answer.
    std::optional<QString> Expected;
};

void PrintTo(const PromptCase& c, std::ostream* os)
{
    *os << c.Name;
}

class PromptAnswers : public ::testing::TestWithParam<PromptCase>
{
};

TEST_P(PromptAnswers, TheTextAsTypedOrNone)
{
    ScopedMainWindow main;
    DialogService service;
    auto answer = service.PromptAsync(QStringLiteral("New folder"), QStringLiteral("Name:"), QStringLiteral("New"));
    PromptDialog* dialog = WaitForDialog<PromptDialog>(main.Window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Input()->selectedText(), QStringLiteral("New"));
    // Focus can arrive after the dialog becomes visible, so it is polled instead of checked once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->Input()->hasFocus(); }, WaitMs));
    GetParam().Answer(dialog);
    ASSERT_TRUE(WaitFinished(answer));
    EXPECT_EQ(answer.result(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(DialogService, PromptAnswers,
    ::testing::Values(
        // Typing replaces the selected suggestion; blanks stay, Enter in the box is OK.
        PromptCase { "TypeAndEnter",
            [](PromptDialog* d) {
                QTest::keyClicks(d->Input(), QStringLiteral(" docs "));
                QTest::keyClick(d->Input(), Qt::Key_Return);
            },
            QStringLiteral(" docs ") },
        PromptCase { "EmptiedThenOk",
            [](PromptDialog* d) {
                // One Delete empties the box because the whole suggestion "New" is selected. OK
                // then gives a present but empty string, which is different from the nullopt of
                // Cancel. Qt treats null and empty strings as equal, so QString() matches either.
                QTest::keyClick(d->Input(), Qt::Key_Delete);
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            },
            QString() },
        PromptCase {
            "Cancel", [](PromptDialog* d) { QTest::mouseClick(d->CancelButton(), Qt::LeftButton); }, std::nullopt },
        PromptCase { "Escape", [](PromptDialog* d) { QTest::keyClick(d->Input(), Qt::Key_Escape); }, std::nullopt },
        PromptCase { "CloseBox", [](PromptDialog* d) { d->close(); }, std::nullopt }),
    [](const auto& info) { return std::string(info.param.Name); });

struct PasswordCase
{
    const char* Name;
    // Both the argument of the question and the expected visibility of the save box.
    bool OfferSave;
    std::function<void(PasswordDialog*)> Answer;
    // No value means dismissed. Otherwise it holds the typed password and the save choice, which
    // is false in the cases that do not offer saving.
    std::optional<PasswordPromptResult> Expected;
};

void PrintTo(const PasswordCase& c, std::ostream* os)
{
    *os << c.Name;
}

class PasswordAnswers : public ::testing::TestWithParam<PasswordCase>
{
};

TEST_P(PasswordAnswers, WhatWasTypedAndTheSaveChoice)
{
    ScopedMainWindow main;
    DialogService service;
    const PasswordCase& c = GetParam();
    auto answer
        = service.PromptPasswordAsync(QStringLiteral("Log in"), QStringLiteral("Password for ftp"), c.OfferSave);
    PasswordDialog* dialog = WaitForDialog<PasswordDialog>(main.Window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->SaveBox()->isVisible(), c.OfferSave);
    EXPECT_EQ(dialog->Input()->echoMode(), QLineEdit::Password);
    // Typing goes straight into the box.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->Input()->hasFocus(); }, WaitMs));
    c.Answer(dialog);
    ASSERT_TRUE(WaitFinished(answer));
    EXPECT_EQ(answer.result(), c.Expected);
}

// OK with nothing typed still gives a result holding an empty password, while Escape and the close
// box give none. Blanks around " s3cret " must come back untrimmed.
INSTANTIATE_TEST_SUITE_P(DialogService, PasswordAnswers,
    ::testing::Values(PasswordCase { "BlanksKeptEnterAccepts", false,
                          [](PasswordDialog* d) {
                              QTest::keyClicks(d->Input(), QStringLiteral(" s3cret "));
                              QTest::keyClick(d->Input(), Qt::Key_Return);
                          },
                          PasswordPromptResult { QStringLiteral(" s3cret "), false } },
        PasswordCase { "NothingTypedIsAnEmptyPassword", false,
            [](PasswordDialog* d) { QTest::mouseClick(d->OkButton(), Qt::LeftButton); },
            PasswordPromptResult { QString(), false } },
        PasswordCase { "SaveChecked", true,
            [](PasswordDialog* d) {
                QTest::keyClicks(d->Input(), QStringLiteral("pw"));
                // Set before OK is clicked, since that click ends the question and fixes the
                // result.
                d->SaveBox()->setChecked(true);
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            },
            PasswordPromptResult { QStringLiteral("pw"), true } },
        PasswordCase {
            "Escape", true, [](PasswordDialog* d) { QTest::keyClick(d->Input(), Qt::Key_Escape); }, std::nullopt },
        PasswordCase { "CloseBox", false, [](PasswordDialog* d) { d->close(); }, std::nullopt }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DialogService, OverlappingQuestionsEachGetTheirOwnAnswerAlsoFromAWorkerThread)
{
    ScopedMainWindow main;
    DialogService service;
    QFuture<bool> fromUi = service.ConfirmAsync(QStringLiteral("one"), QStringLiteral("first"));
    QFuture<bool> fromWorker;
    // The join below blocks the UI thread, so ConfirmAsync must return on the worker without
    // waiting for the UI thread, or the two would deadlock. The join also makes the assignment to
    // fromWorker visible here before it is read.
    std::thread worker([&] { fromWorker = service.ConfirmAsync(QStringLiteral("two"), QStringLiteral("second")); });
    worker.join();
    // Two dialogs visible at once show that the second question does not wait for the first to be
    // answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleDialogs<ConfirmDialog>(main.Window()) == 2; }, WaitMs));
    for (ConfirmDialog* dialog : main.Window()->findChildren<ConfirmDialog*>()) {
        // Dialogs are told apart by title, not by their order in the child list. The answers are
        // opposite, "two" getting Yes and "one" getting No, so results delivered to the wrong
        // asker would fail the checks below.
        if (dialog->windowTitle() == QStringLiteral("two"))
            QTest::mouseClick(dialog->YesButton(), Qt::LeftButton);
        else
            QTest::mouseClick(dialog->NoButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(WaitFinished(fromUi));
    ASSERT_TRUE(WaitFinished(fromWorker));
    EXPECT_FALSE(fromUi.result());
    EXPECT_TRUE(fromWorker.result());
}

TEST(DialogService, AnErrorWhileBuildingReachesTheAskerAsThatError)
{
    ScopedMainWindow main;
    // Calls ShowDialogAsync directly, because the builder has to throw. The fallback is nullopt,
    // yet the asker must receive the exception instead of it.
    QFuture<std::optional<QString>> answer = ShowDialogAsync<PromptDialog>(
        [](QWidget*) -> PromptDialog* { throw IoError(QStringLiteral("no resources")); }, std::nullopt);
    ASSERT_TRUE(WaitFinished(answer));
    // waitForFinished() rethrows the exception stored in the future. The check names IoError, so
    // an error that lost its type on the way would fail it.
    EXPECT_THROW(answer.waitForFinished(), IoError);
}

TEST(DialogService, AQuestionWhoseMainWindowGoesAwayAnswersItsFallback)
{
    ScopedMainWindow main;
    DialogService service;
    auto answer = service.ResolveConflictAsync(
        ConflictInfo { TestEntry(QStringLiteral("a.txt")), TestEntry(QStringLiteral("a.txt")) });
    // The dialog has to be open first, so that the destruction hits a question already on screen
    // and not one still waiting to be shown.
    ASSERT_NE(WaitForDialog<ConflictDialog>(main.Window()), nullptr);
    // Shut-down: the main window and its dialog are destroyed unanswered.
    main.Destroy();
    ASSERT_TRUE(WaitFinished(answer));
    EXPECT_EQ(answer.result(), SkipForAll);

    // A hidden main window can no longer carry a question either.
    ScopedMainWindow hidden;
    // The window is still alive and registered, so being hidden is the only thing that rules it
    // out. It must be hidden before asking.
    hidden.Window()->hide();
    auto confirm = service.ConfirmAsync(QStringLiteral("t"), QStringLiteral("m"));
    ASSERT_TRUE(WaitFinished(confirm));
    EXPECT_FALSE(confirm.result());
    // findChildren also returns hidden children, so zero means that no dialog is left under the
    // window, not merely that none is visible.
    EXPECT_EQ(hidden.Window()->findChildren<ConfirmDialog*>().size(), 0);
}

} // namespace

/*
 * Drives a KeyRouter with Qt key events and checks which keys it acts on and which it leaves to
 * the focused widget. The fixture builds a window with a list, text boxes, a combo box, a button
 * and a menu bar, and gives the router hooks that record action ids, cursor moves and function-key
 * layers. A test focuses a widget, sends keys to it and then reads those records. Where it matters
 * that a key got through or was swallowed, a KeyCounter on the widget counts the events that
 * arrived.
 */
#include "Norvane.App/Input/DefaultKeymap.h"
#include "Norvane.App/Input/Keymap.h"
#include "Norvane.Desktop/Shell/KeyRouter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace Norvane;

namespace {

// Counts the key events that reach a widget, i.e. that the router left alone.
class KeyCounter : public QObject
{
public:
    int Presses = 0;
    int Releases = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++Presses;
        if (event->type() == QEvent::KeyRelease)
            ++Releases;
        // Returning false lets the event go on to the widget, so counting does not change how the
        // key is handled.
        return false;
    }
};

// Sends one event with exactly the modifiers given, where QTest's key clicks produce press and
// release together. The event is handled before sendEvent returns, so a test can check the records
// straight away.
void Send(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

class KeyRouting : public ::testing::Test
{
protected:
    KeyRouting()
    {
        auto* layout = new QVBoxLayout(&window);
        menuBar = new QMenuBar(&window);
        layout->setMenuBar(menuBar);
        menuBar->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Copy"));
        for (QWidget* w : std::initializer_list<QWidget*> { list, pathBox, filterBox, combo, button, commandBox })
            layout->addWidget(w);
        list->addItems({ QStringLiteral("one"), QStringLiteral("two") });
        combo->addItems({ QStringLiteral("/"), QStringLiteral("/home") });
        button->setFocusPolicy(Qt::StrongFocus);

        KeyRouter::Hooks hooks;
        hooks.Dispatch = [this](const QString& id, HotkeyModifiers modifiers, bool sourceIsButton) {
            // The id is noted before the decision, so an action that is turned down still appears
            // in the record. The button test needs both: panel.enter was offered, and the key
            // still reached the button.
            dispatched << id;
            // Scope-1 actions leave a button's own keys alone.
            if (sourceIsButton && id == QLatin1String("panel.enter"))
                return KeyDispatchResult {};
            // The second value is true when the stroke held Alt, as with Alt+F7, the case in which
            // the later Alt release must not reach the list.
            return KeyDispatchResult { true, HasFlag(modifiers, HotkeyModifiers::Alt) };
        };
        hooks.MoveCursor = [this](int delta) { moves << delta; };
        hooks.AppendCommandText = [this](const QString& text) { commandBox->setText(commandBox->text() + text); };
        hooks.SetFunctionKeyLayer = [this](int layer) { layers << layer; };
        // The defaults plus one user chord, so that F5 and Ctrl+K Ctrl+C both lead to file.copy.
        const auto keymap = std::make_shared<Keymap>(DefaultKeymap::Build(
            { KeyBindingConfig { QStringLiteral("Ctrl+K Ctrl+C"), QStringLiteral("file.copy") } }));
        router = std::make_unique<KeyRouter>(&window, keymap, hooks);
        router->SetCommandBox(commandBox);
        router->SetMenuBar(menuBar);
        window.show();
        window.activateWindow();
        // A constructor cannot use the ASSERT macros, so a failure here does not stop the test.
        // Focus would then fail as well, because the application has no focus widget without an
        // active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // A failed assertion leaves this helper but not the calling test, which goes on with the wrong
    // focus.
    void Focus(QWidget* widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }

    // Declared first and so destroyed last: the router goes before the window it was given. The
    // widgets created with new below become children of the window through the layout and are
    // deleted with it.
    QWidget window;
    QListWidget* list = new QListWidget;
    QLineEdit* pathBox = new QLineEdit;
    QLineEdit* filterBox = new QLineEdit;
    QComboBox* combo = new QComboBox;
    QPushButton* button = new QPushButton(QStringLiteral("Button"));
    QLineEdit* commandBox = new QLineEdit;
    QMenuBar* menuBar = nullptr;
    std::unique_ptr<KeyRouter> router;
    QStringList dispatched;
    QList<int> moves;
    QList<int> layers;
};

TEST_F(KeyRouting, FunctionKeysRunActionsFromTheListButReachTextBoxes)
{
    Focus(list);
    QTest::keyClick(list, Qt::Key_F5);
    EXPECT_EQ(dispatched, QStringList { QStringLiteral("file.copy") });

    for (QLineEdit* box : { pathBox, filterBox }) {
        // The record grows over the whole test, so it is emptied before each box to keep the F5
        // from the list out of the check.
        dispatched.clear();
        Focus(box);
        KeyCounter counter;
        box->installEventFilter(&counter);
        QTest::keyClick(box, Qt::Key_F5);
        EXPECT_TRUE(dispatched.isEmpty());
        EXPECT_EQ(counter.Presses, 1);
        // Shift in a text box keeps the plain function-key layer.
        layers.clear();
        Send(box, QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        EXPECT_EQ(layers, QList<int> { 0 });
        Send(box, QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
        box->removeEventFilter(&counter);
    }
}

TEST_F(KeyRouting, ShiftAndAltChooseTheFunctionKeyLayer)
{
    Focus(list);
    // Drops what was recorded during setup and focusing, since the list is compared as a whole
    // below.
    layers.clear();
    // As the platform sends them: a modifier key's event carries the state before it.
    Send(list, QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    Send(list, QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    Send(list, QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    // Shift wins over Alt.
    Send(list, QEvent::KeyPress, Qt::Key_Shift, Qt::AltModifier);
    // The release of Alt still carries Alt in its modifiers, so the layer has to be worked out
    // without the key being released: Shift remains and the layer stays 1.
    Send(list, QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier | Qt::ShiftModifier);
    Send(list, QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    // One entry for each of the six events: Shift down 1, Shift up 0, Alt down 2, Shift added 1,
    // Alt up 1, Shift up 0. The repeated 1 shows that an unchanged layer is reported again.
    EXPECT_EQ(layers, (QList<int> { 1, 0, 2, 1, 1, 0 }));
    // Another application taking the focus shows the plain layer again.
    Send(list, QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    // Sent by hand, so no second window is needed. Shift has not been released at this point, so
    // the layer can only return to 0 because of this event.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&window, &deactivate);
    EXPECT_EQ(layers.last(), 0);
}

TEST_F(KeyRouting, UpAndDownInTheCommandBoxMoveThePanelCursorLeftAndRightTheCaret)
{
    Focus(commandBox);
    commandBox->setText(QStringLiteral("cd"));
    // The caret starts at the end of "cd", so one Left must bring it to 1. Had Up or Down moved it
    // too, the check below would fail.
    commandBox->setCursorPosition(2);
    QTest::keyClick(commandBox, Qt::Key_Up);
    QTest::keyClick(commandBox, Qt::Key_Down);
    QTest::keyClick(commandBox, Qt::Key_Down);
    EXPECT_EQ(moves, (QList<int> { -1, 1, 1 }));
    QTest::keyClick(commandBox, Qt::Key_Left);
    EXPECT_EQ(commandBox->cursorPosition(), 1);
    // Cursor moves go through their own hook, so no action id may be recorded for them.
    EXPECT_TRUE(dispatched.isEmpty());
}

TEST_F(KeyRouting, TypingIntoTheListStartsTheCommandLineButNotInABoxOrComboBox)
{
    Focus(list);
    QTest::keyClicks(list, QStringLiteral("a"));
    EXPECT_EQ(commandBox->text(), QStringLiteral("a"));
    EXPECT_EQ(QApplication::focusWidget(), commandBox);
    // The caret must stand after the letter with nothing selected, or the "b" typed next would
    // replace the "a" or land before it.
    EXPECT_EQ(commandBox->cursorPosition(), 1);
    // The rest of the typing goes to the box itself.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("bc"));
    EXPECT_EQ(commandBox->text(), QStringLiteral("abc"));

    Focus(combo);
    QTest::keyClicks(combo, QStringLiteral("x"));
    Focus(pathBox);
    QTest::keyClicks(pathBox, QStringLiteral("y"));
    // The "x" and "y" must not be added here: the command box still holds what was typed from the
    // list.
    EXPECT_EQ(commandBox->text(), QStringLiteral("abc"));
    EXPECT_EQ(pathBox->text(), QStringLiteral("y"));
}

TEST_F(KeyRouting, AChordWaitsForItsSecondStepAndAStrayStepGoesToTheControl)
{
    Focus(list);
    KeyCounter counter;
    list->installEventFilter(&counter);
    // The Ctrl presses of the clicks reach the list; they keep a pending prefix alive.
    QTest::keyClick(list, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(counter.Presses, 1);
    EXPECT_EQ(router->Chord().Pending().size(), 1);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(dispatched, QStringList { QStringLiteral("file.copy") });

    // The total of five at the end is four Ctrl presses, one for each click in this test, plus the
    // X. Both K presses and the C are swallowed.
    QTest::keyClick(list, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_X, Qt::ControlModifier);
    // Still the one entry from the completed chord; the stray step ran nothing.
    EXPECT_EQ(dispatched.size(), 1);
    EXPECT_TRUE(router->Chord().Pending().isEmpty());
    // Ctrl and the stray Ctrl+X reached the list; the swallowed Ctrl+K did not.
    EXPECT_EQ(counter.Presses, 5);
    list->removeEventFilter(&counter);
}

TEST_F(KeyRouting, AnAltChordSwallowsTheNextAltRelease)
{
    Focus(list);
    KeyCounter counter;
    list->installEventFilter(&counter);
    // Alt down, F7 down and up, Alt up.
    QTest::keyClick(list, Qt::Key_F7, Qt::AltModifier);
    EXPECT_EQ(dispatched, QStringList { QStringLiteral("search.files") });
    // In Qt an Alt press and release can move the focus to the menu bar. After Alt+F7 that must
    // not happen, so no menu may be active.
    EXPECT_EQ(menuBar->activeAction(), nullptr);
    // The F7 release reached the list, the Alt release did not.
    EXPECT_EQ(counter.Releases, 1);
    list->removeEventFilter(&counter);
}

TEST_F(KeyRouting, AButtonKeepsItsOwnEnterAndKeysOfOtherWindowsPass)
{
    Focus(button);
    KeyCounter counter;
    button->installEventFilter(&counter);
    QTest::keyClick(button, Qt::Key_Return);
    // Return is named Enter and finds panel.enter, but the hook turns it down for a button, so the
    // press must also arrive at the button itself.
    EXPECT_EQ(dispatched, QStringList { QStringLiteral("panel.enter") });
    EXPECT_EQ(counter.Presses, 1);
    button->removeEventFilter(&counter);

    dispatched.clear();
    // A second top-level window in the same application, not known to the router. F5 in a list
    // there must not run file.copy, though it does in the router's own window.
    QWidget other;
    auto* otherList = new QListWidget(&other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    otherList->setFocus();
    QTest::keyClick(otherList, Qt::Key_F5);
    EXPECT_TRUE(dispatched.isEmpty());
}

} // namespace

#pragma once

#include "Norvane.App/Actions/ActionInvoker.h"
#include "Norvane.Desktop/Shell/ChordMachine.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QKeyEvent;
class QLineEdit;
class QMenuBar;
class QWidget;

namespace Norvane {

class Keymap;

// The one key filter of the main window, installed on the application so that it sees a
// key before the focused control does. It turns keys into strokes, collects chords through
// the key map and hands a bound action to the window's dispatcher; it keeps the
// function-key bar on the layer of the held modifier, moves the panel cursor from the
// command box, and starts the command line when the user types into a list. While the
// command line is empty, the main keyboard's +, - and * are the keypad's. Keys of other
// windows (dialogs, tool windows, popups) pass untouched.
class KeyRouter : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // Runs a bound action for a key; required.
        std::function<KeyDispatchResult(const QString& actionId, HotkeyModifiers modifiers, bool sourceIsButton)>
            Dispatch;
        // Whether the window has its model; keys pass untouched while it has none.
        std::function<bool()> IsReady;
        // Moves the active panel's cursor by one row (Up and Down in the command box).
        std::function<void(int delta)> MoveCursor;
        // Appends typed text to the command line.
        std::function<void(const QString& text)> AppendCommandText;
        // Escape in the command box: clears it, or, when it is empty, gives the focus back
        // to the active panel.
        std::function<void()> EscapeCommandLine;
        // 0 plain, 1 Shift, 2 Alt.
        std::function<void(int layer)> SetFunctionKeyLayer;
        // An open drive list of a panel takes its keys first; true when it consumed the key.
        std::function<bool(QKeyEvent* event)> HandleDriveKey;
        // The job list, while it holds the focus, takes its own keys before the key map: its
        // Delete must never reach the panel's delete. True when it consumed the key.
        std::function<bool(QKeyEvent* event)> HandleJobListKey;
        // A box of a window opened by a chord that owns the keys typed at the main window
        // while it is open (the palette): the keys typed right after the chord, before the
        // new window has the focus, belong to it and never to the panels or the command
        // line. Null when there is none.
        std::function<QWidget*()> KeysTaker;
    };

    KeyRouter(QWidget* window, std::shared_ptr<const Keymap> keymap, Hooks hooks, QObject* parent = nullptr);
    ~KeyRouter() override;

    void SetCommandBox(QLineEdit* box);
    void SetMenuBar(QMenuBar* menuBar);

    const ChordMachine& Chord() const { return m_chord; }

    static bool IsTextBox(const QObject* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnKeyPress(QWidget* source, QKeyEvent* event);
    bool OnKeyRelease(QWidget* source, QKeyEvent* event);
    bool OnTextInput(QWidget* source, QKeyEvent* event);
    // Runs the one-stroke binding of the key, if it has one; true when it was handled.
    bool DispatchSingle(QWidget* source, QKeyEvent* event);
    void RefreshLayer(const QWidget* source, const QKeyEvent* event);
    void CloseMenuBar();
    bool IsFirstDelivery(const QWidget* widget) const;

    QWidget* m_window;
    std::shared_ptr<const Keymap> m_keymap;
    Hooks m_hooks;
    ChordMachine m_chord;
    bool m_swallowAltRelease = false;
    QPointer<QLineEdit> m_commandBox;
    QPointer<QMenuBar> m_menuBar;
};

} // namespace Norvane

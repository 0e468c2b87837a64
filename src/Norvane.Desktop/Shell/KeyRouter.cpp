#include "Norvane.Desktop/Shell/KeyRouter.h"

#include "Norvane.App/Input/Keymap.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Desktop/Shell/KeyMapping.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace Norvane {

namespace {

bool IsMenu(const QObject* widget)
{
    return qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QMenu*>(widget);
}

bool IsOpenComboBox(const QObject* widget)
{
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->view() && combo->view()->isVisible();
}

// The keypad key that the main keyboard's +, - or * stands for. The menus show the marking
// keys as "+", "-" and "*", and a keyboard without a keypad has no other way to them.
std::optional<Hotkey> KeypadTwin(const QKeyEvent* event)
{
    if (event->modifiers() & (Qt::KeypadModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    const QString text = event->text();
    if (text == QLatin1String("+"))
        return Hotkey(QStringLiteral("Add"));
    if (text == QLatin1String("-"))
        return Hotkey(QStringLiteral("Subtract"));
    if (text == QLatin1String("*"))
        return Hotkey(QStringLiteral("Multiply"));
    return std::nullopt;
}

} // namespace

KeyRouter::KeyRouter(QWidget* window, std::shared_ptr<const Keymap> keymap, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_keymap(std::move(keymap))
    , m_hooks(std::move(hooks))
{
    if (!m_window)
        throw ArgumentError(QStringLiteral("window"));
    if (!m_keymap)
        throw ArgumentError(QStringLiteral("keymap"));
    if (!m_hooks.Dispatch)
        throw ArgumentError(QStringLiteral("hooks.Dispatch"));
    qApp->installEventFilter(this);
}

KeyRouter::~KeyRouter()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void KeyRouter::SetCommandBox(QLineEdit* box)
{
    m_commandBox = box;
}

void KeyRouter::SetMenuBar(QMenuBar* menuBar)
{
    m_menuBar = menuBar;
}

bool KeyRouter::IsTextBox(const QObject* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

bool KeyRouter::IsFirstDelivery(const QWidget* widget) const
{
    // The application sees a key once for every parent it travels up to; only its first
    // receiver, the focused widget (or the window without one), is the key's source.
    const QWidget* focus = QApplication::focusWidget();
    return widget == focus || (!focus && widget == m_window) || IsMenu(widget);
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowDeactivate && watched == m_window) {
        if (m_hooks.SetFunctionKeyLayer)
            m_hooks.SetFunctionKeyLayer(0);
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* source = qobject_cast<QWidget*>(watched);
    if (!source || source->window() != m_window)
        return false;
    // Before the focus check: such a key was addressed to the main window's focus widget
    // before the new window took the focus.
    if (QWidget* taker = m_hooks.KeysTaker ? m_hooks.KeysTaker() : nullptr) {
        auto* key = static_cast<QKeyEvent*>(event);
        QKeyEvent handed(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
            key->nativeModifiers(), key->text(), key->isAutoRepeat(), static_cast<quint16>(key->count()));
        m_chord.Clear();
        QCoreApplication::sendEvent(taker, &handed);
        return true;
    }
    if (!IsFirstDelivery(source))
        return false;
    if (m_hooks.IsReady && !m_hooks.IsReady())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Nothing thrown below may unwind into the event loop.
    try {
        return type == QEvent::KeyPress ? OnKeyPress(source, key) : OnKeyRelease(source, key);
    } catch (const std::exception& e) {
        qWarning("A key could not be handled: %s", e.what());
        m_chord.Clear();
        return false;
    }
}

bool KeyRouter::OnKeyPress(QWidget* source, QKeyEvent* event)
{
    RefreshLayer(source, event);
    if (m_hooks.HandleDriveKey && m_hooks.HandleDriveKey(event)) {
        m_chord.Clear();
        return true;
    }
    if (m_hooks.HandleJobListKey && m_hooks.HandleJobListKey(event)) {
        m_chord.Clear();
        return true;
    }
    if (IsTextBox(source)) {
        m_chord.Clear();
        const int key = event->key();
        if (source == m_commandBox && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            if (m_hooks.MoveCursor)
                m_hooks.MoveCursor(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
        // Without this the focus could leave the command box only by Tab or the mouse.
        if (source == m_commandBox && key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier
            && m_hooks.EscapeCommandLine) {
            m_hooks.EscapeCommandLine();
            return true;
        }
        // A line box has no use of its own for Ctrl+Tab, so the tabs turn from the command
        // line and the path box as from the list.
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && event->modifiers().testFlag(Qt::ControlModifier))
            return DispatchSingle(source, event);
        // Typing moves the focus into the command line, so the palette's chord must open it
        // from there too: otherwise the query typed after it, and its Enter, would run there.
        if (source == m_commandBox && event->modifiers().testFlag(Qt::ControlModifier)) {
            const std::optional<Hotkey> stroke = ToHotkey(key, event->modifiers(), event->nativeScanCode());
            if (stroke && m_keymap->Resolve({ *stroke }).first == QStringLiteral("view.commandPalette"))
                return DispatchSingle(source, event);
        }
        return false;
    }
    if (IsOpenComboBox(source) || IsMenu(source) || (m_menuBar && m_menuBar->activeAction())) {
        m_chord.Clear();
        return false;
    }
    if (IsModifierKey(event->key()))
        return false;
    std::optional<Hotkey> stroke = ToHotkey(event->key(), event->modifiers(), event->nativeScanCode());
    // Once the command line has text these keys are typing; a binding of the main key itself
    // (or a chord under way) keeps it.
    if (m_chord.Pending().isEmpty() && (!m_commandBox || m_commandBox->text().isEmpty())) {
        if (const std::optional<Hotkey> twin = KeypadTwin(event);
            twin && (!stroke || m_keymap->Resolve({ *stroke }).second == KeyResolution::None))
            stroke = twin;
    }
    if (!stroke) {
        m_chord.Clear();
        return OnTextInput(source, event);
    }
    const ChordMachine::Step step = m_chord.Feed(*stroke, *m_keymap);
    if (step.Result == ChordMachine::Outcome::Pending)
        return true;
    if (step.Result == ChordMachine::Outcome::Matched) {
        const bool isButton = qobject_cast<const QAbstractButton*>(source) != nullptr;
        const KeyDispatchResult result = m_hooks.Dispatch(step.ActionId, stroke->Modifiers(), isButton);
        if (result.Handled) {
            if (result.SwallowAltRelease)
                m_swallowAltRelease = true;
            return true;
        }
    }
    return OnTextInput(source, event);
}

bool KeyRouter::DispatchSingle(QWidget* source, QKeyEvent* event)
{
    const std::optional<Hotkey> stroke = ToHotkey(event->key(), event->modifiers(), event->nativeScanCode());
    if (!stroke)
        return false;
    const auto [actionId, resolution] = m_keymap->Resolve({ *stroke });
    if (resolution != KeyResolution::Match || !actionId)
        return false;
    const bool isButton = qobject_cast<const QAbstractButton*>(source) != nullptr;
    return m_hooks.Dispatch(*actionId, stroke->Modifiers(), isButton).Handled;
}

bool KeyRouter::OnTextInput(QWidget* source, QKeyEvent* event)
{
    if (!m_hooks.AppendCommandText || !m_commandBox || IsTextBox(source) || qobject_cast<QComboBox*>(source))
        return false;
    // A key with Ctrl, Alt or Meta held is a command, not typing.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    const bool printable = std::any_of(
        text.cbegin(), text.cend(), [](QChar c) { return !c.isNull() && c.category() != QChar::Other_Control; });
    if (text.isEmpty() || !printable)
        return false;
    m_hooks.AppendCommandText(text);
    m_commandBox->setFocus(Qt::OtherFocusReason);
    m_commandBox->setCursorPosition(static_cast<int>(m_commandBox->text().size()));
    return true;
}

bool KeyRouter::OnKeyRelease(QWidget* source, QKeyEvent* event)
{
    RefreshLayer(source, event);
    if (!m_swallowAltRelease || event->key() != Qt::Key_Alt)
        return false;
    m_swallowAltRelease = false;
    CloseMenuBar();
    // The style may activate the menu bar after this release has been handled.
    QTimer::singleShot(0, this, [this] { CloseMenuBar(); });
    return true;
}

void KeyRouter::CloseMenuBar()
{
    if (m_menuBar)
        m_menuBar->setActiveAction(nullptr);
}

void KeyRouter::RefreshLayer(const QWidget* source, const QKeyEvent* event)
{
    if (!m_hooks.SetFunctionKeyLayer)
        return;
    const Qt::KeyboardModifiers held = IsTextBox(source) ? Qt::NoModifier : event->modifiers();
    const int layer = held.testFlag(Qt::ShiftModifier) ? 1 : held.testFlag(Qt::AltModifier) ? 2 : 0;
    m_hooks.SetFunctionKeyLayer(layer);
}

} // namespace Norvane

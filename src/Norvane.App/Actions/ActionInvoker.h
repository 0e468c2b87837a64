#pragma once

#include "Norvane.App/Input/HotkeyModifiers.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class QObject;

namespace Norvane {

class ActionDefinition;
class IActionRegistry;
class IActionTarget;
class IMacroService;
class IShellView;

// What the window does with a key press after the invoker has seen it.
struct KeyDispatchResult
{
    // The action ran (or started): mark the key handled. Otherwise leave the key to the
    // focused control.
    bool Handled = false;
    // Alt was held: swallow the next release of Alt so the menu bar does not activate.
    bool SwallowAltRelease = false;

    bool operator==(const KeyDispatchResult&) const = default;
};

// The one road from a key, a menu item, a toolbar button, a function key, the palette or a
// macro to an action's work. Window-less: the main window owns one and calls it on the UI
// thread. Work that has not finished when it returns is watched, and its failure goes to the
// reporter; only cancellation is quiet. Watches end with the invoker, so no late report
// reaches a closed window.
class ActionInvoker
{
public:
    using FailureReporter = std::function<void(const QString& message)>;

    // `macros` may be null (nothing is recorded). A missing registry, shell or reporter fails
    // with ArgumentError naming it.
    ActionInvoker(std::shared_ptr<const IActionRegistry> registry, std::shared_ptr<IMacroService> macros,
        IShellView* shell, FailureReporter reporter);
    ~ActionInvoker();
    ActionInvoker(const ActionInvoker&) = delete;
    ActionInvoker& operator=(const ActionInvoker&) = delete;

    // A key chord resolved to `actionId`. An unknown id, a model that is not there, a
    // can-execute that says no, or an action of scope 1 when the key comes from a button
    // leave the key unhandled and run nothing.
    KeyDispatchResult DispatchKey(
        const QString& actionId, IActionTarget* main, HotkeyModifiers modifiers, bool sourceIsButton);

    // Every other source: no scope rule. True when the action was started.
    bool Invoke(const QString& actionId, IActionTarget* main);

    // Runs a macro's steps in order, each awaited before the next; unknown ids and steps whose
    // can-execute says no are skipped, nothing is recorded. The first step that fails or is
    // cancelled ends playback, and the returned future carries its outcome.
    QFuture<void> PlayAsync(const QStringList& steps, IActionTarget* main);

private:
    struct Playback;

    bool Run(const ActionDefinition& action, IActionTarget* main);
    void Observe(QFuture<void> future);
    void Report(const std::exception_ptr& error) const;
    void PlayNext(const std::shared_ptr<Playback>& playback);

    std::shared_ptr<const IActionRegistry> m_registry;
    std::shared_ptr<IMacroService> m_macros;
    IShellView* m_shell;
    FailureReporter m_reporter;
    // Parent of the watchers of unfinished work; lives on the invoker's thread.
    std::unique_ptr<QObject> m_watchers;
};

} // namespace Norvane

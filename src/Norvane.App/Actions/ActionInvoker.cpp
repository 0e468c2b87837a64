/*
 * Runs actions by id for interactive sources and plays macros step by step. DispatchKey and Invoke
 * look the id up and go through Run, which asks the predicate, records the action, starts its work
 * and hands the future to Observe; failures reach the reporter through Report. PlayAsync takes a
 * separate path: PlayNext calls the work directly, so played steps are not recorded, and a failure
 * goes into the returned future instead of the reporter. Both paths hang unfinished work on
 * m_watchers.
 */
#include "Norvane.App/Actions/ActionInvoker.h"

#include "Norvane.App/Actions/ActionContext.h"
#include "Norvane.App/Actions/IActionRegistry.h"
#include "Norvane.App/Mvvm/CommandErrors.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/IMacroService.h"
#include "Norvane.Core/Errors.h"

#include <QObject>
#include <QPromise>

namespace Norvane {

namespace {

// The failure a finished future carries, or nullptr when it succeeded or was cancelled
// without one.
std::exception_ptr FailureOf(QFuture<void> future)
{
    // On a finished future this does not block; it only rethrows the stored exception. Callers
    // make sure the future has finished, since waiting here would hold up the UI thread.
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

struct ActionInvoker::Playback
{
    QStringList Steps;
    // Index of the step to read next; it is advanced as the step is read, so a skipped or
    // suspended step is not run again.
    qsizetype Next = 0;
    IActionTarget* Main = nullptr;
    // A playback dropped unfinished (the invoker went away) ends cancelled.
    QPromise<void> Promise;

    // Ends the playback when the step failed or was cancelled; false then.
    bool Continues(QFuture<void> step)
    {
        if (const auto error = FailureOf(step)) {
            Promise.setException(error);
        } else if (step.isCanceled()) {
            Promise.future().cancel();
        } else {
            return true;
        }
        Promise.finish();
        return false;
    }
};

ActionInvoker::ActionInvoker(std::shared_ptr<const IActionRegistry> registry, std::shared_ptr<IMacroService> macros,
    IShellView* shell, FailureReporter reporter)
    : m_registry(std::move(registry))
    , m_macros(std::move(macros))
    , m_shell(shell)
    , m_reporter(std::move(reporter))
    , m_watchers(std::make_unique<QObject>())
{
    if (!m_registry)
        throw ArgumentError(QStringLiteral("registry"));
    if (!m_shell)
        throw ArgumentError(QStringLiteral("shell"));
    if (!m_reporter)
        throw ArgumentError(QStringLiteral("reporter"));
}

// Defined here because unique_ptr needs the complete QObject to delete it. m_watchers is declared
// last and so destroyed first, while the reporter and registry its continuations use still exist.
ActionInvoker::~ActionInvoker() = default;

KeyDispatchResult ActionInvoker::DispatchKey(
    const QString& actionId, IActionTarget* main, HotkeyModifiers modifiers, bool sourceIsButton)
{
    const ActionDefinition* action = main ? m_registry->Find(actionId) : nullptr;
    // A button keeps its own Enter, Space and arrows for the panel's own actions.
    if (!action || (action->Scope() == 1 && sourceIsButton))
        return {};
    // A refusal, or a predicate that throws, leaves the key to the focused control; work that
    // throws still counts as handled.
    if (!Run(*action, main))
        return {};
    return { true, HasFlag(modifiers, HotkeyModifiers::Alt) };
}

bool ActionInvoker::Invoke(const QString& actionId, IActionTarget* main)
{
    const ActionDefinition* action = main ? m_registry->Find(actionId) : nullptr;
    return action && Run(*action, main);
}

bool ActionInvoker::Run(const ActionDefinition& action, IActionTarget* main)
{
    const ActionContext context(main, m_shell);
    QFuture<void> work;
    try {
        if (!action.CanRun(context))
            return false;
    } catch (...) {
        Report(std::current_exception());
        return false;
    }
    // Recording sits between the predicate and the work, so a refused action is not recorded,
    // while one whose work then fails is.
    if (m_macros)
        m_macros->RecordAction(action.Id());
    try {
        work = action.Execute()(context);
    } catch (...) {
        Report(std::current_exception());
        return true;
    }
    Observe(std::move(work));
    return true;
}

void ActionInvoker::Observe(QFuture<void> future)
{
    if (future.isFinished()) {
        Report(FailureOf(future));
        return;
    }
    ThenOn(m_watchers.get(), future, [this](QFuture<void> finished) { Report(FailureOf(finished)); });
}

void ActionInvoker::Report(const std::exception_ptr& error) const
{
    // Every failure but cancellation reaches the user: time-outs and connection errors
    // are failures too.
    if (!error)
        return;
    if (const auto message = detail::FailureMessage(error))
        m_reporter(*message);
}

QFuture<void> ActionInvoker::PlayAsync(const QStringList& steps, IActionTarget* main)
{
    auto playback = std::make_shared<Playback>();
    playback->Steps = steps;
    playback->Main = main;
    playback->Promise.start();
    QFuture<void> future = playback->Promise.future();
    if (main)
        PlayNext(playback);
    else
        playback->Promise.finish();
    return future;
}

void ActionInvoker::PlayNext(const std::shared_ptr<Playback>& playback)
{
    // Finished steps are handled in this loop without recursion; an unfinished one suspends it.
    // With steps A (finished at once), an unknown id, B (unfinished) and C, the first call runs A,
    // skips index 1, starts B and returns with Next at 3; when B ends, the continuation calls
    // again and runs C.
    while (playback->Next < playback->Steps.size()) {
        const ActionDefinition* action = m_registry->Find(playback->Steps.at(playback->Next++));
        if (!action)
            continue;
        QFuture<void> step;
        try {
            const ActionContext context(playback->Main, m_shell);
            if (!action->CanRun(context))
                continue;
            step = action->Execute()(context);
        } catch (...) {
            playback->Promise.setException(std::current_exception());
            playback->Promise.finish();
            return;
        }
        if (!step.isFinished()) {
            // The lambda's copy of the shared pointer keeps the playback alive between steps.
            ThenOn(m_watchers.get(), step, [this, playback](QFuture<void> finished) {
                if (playback->Continues(std::move(finished)))
                    PlayNext(playback);
            });
            return;
        }
        if (!playback->Continues(std::move(step)))
            return;
    }
    playback->Promise.finish();
}

} // namespace Norvane

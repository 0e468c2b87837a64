/*
 * Runs a function that returns a future, one run at a time, and reports the outcome by signals.
 * Execute numbers each run and watches its future; OnFinished uses the number to tell whether the
 * run still holds the command, since ReleaseRun may have freed it early.
 */
#include "Norvane.App/Mvvm/AsyncCommand.h"

#include "Norvane.App/Mvvm/CommandErrors.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Threading.h"

#include <QFutureWatcher>

namespace Norvane {

AsyncCommand::AsyncCommand(std::function<QFuture<void>()> execute, std::function<bool()> canExecute, QObject* parent)
    : QObject(parent)
    , m_execute(std::move(execute))
    , m_canExecute(std::move(canExecute))
{
    if (!m_execute)
        throw ArgumentError(QStringLiteral("execute"));
    m_future = QtFuture::makeReadyFuture();
}

AsyncCommand::~AsyncCommand() = default;

bool AsyncCommand::CanExecute() const
{
    return !m_running && (!m_canExecute || m_canExecute());
}

QFuture<void> AsyncCommand::Execute()
{
    if (!CanExecute()) {
        QFuture<void> refused = QtFuture::makeReadyFuture();
        refused.cancel();
        // A refusal by the canExecute function raises no signal.
        if (m_running)
            emit Refused();
        return refused;
    }
    m_lastError = nullptr;
    QFuture<void> future;
    try {
        future = m_execute();
    } catch (...) {
        // An exception thrown before there is a future becomes a failed one, so it is reported
        // like any other failure.
        future = FailedFuture<void>(std::current_exception());
    }
    m_future = future;
    const quint64 run = ++m_run;
    SetRunning(true);
    // The watcher lives as the command's child, so an outcome that arrives after the command
    // is gone reaches nobody.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, future, run] {
        watcher->deleteLater();
        OnFinished(future, run);
    });
    // Set after connecting, so that the end of a quick run is not missed.
    watcher->setFuture(future);
    return future;
}

void AsyncCommand::OnFinished(QFuture<void> future, quint64 run)
{
    std::optional<QString> failure;
    try {
        future.waitForFinished(); // finished already; rethrows the run's error
    } catch (...) {
        m_lastError = std::current_exception();
        failure = detail::FailureMessage(m_lastError);
    }
    // A released run has told its end already; only its failure is left to tell.
    const bool current = run == m_run && m_running;
    if (current)
        SetRunning(false);
    if (failure)
        emit Failed(*failure);
    if (current)
        emit Finished();
}

void AsyncCommand::ReleaseRun()
{
    if (!m_running)
        return;
    // The run number stays the same; the cleared running flag is what marks this run as released.
    m_future = QtFuture::makeReadyFuture();
    SetRunning(false);
    emit Finished();
}

void AsyncCommand::SetRunning(bool running)
{
    if (m_running == running)
        return;
    // Changed before the signals, so that handlers asking CanExecute see the new state.
    m_running = running;
    emit IsRunningChanged();
    emit CanExecuteChanged();
}

void AsyncCommand::RaiseCanExecuteChanged()
{
    emit CanExecuteChanged();
}

} // namespace Norvane

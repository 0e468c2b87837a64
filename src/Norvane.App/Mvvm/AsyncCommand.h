#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace Norvane {

// A command whose action returns a future. It refuses a second run while one is running,
// so a double key press never starts the same work twice. The outcome of the run is
// observed on the command's thread: a failure goes to Failed (a cancellation does not),
// never into the event loop.
class AsyncCommand : public QObject
{
    Q_OBJECT

public:
    explicit AsyncCommand(
        std::function<QFuture<void>()> execute, std::function<bool()> canExecute = {}, QObject* parent = nullptr);
    ~AsyncCommand() override;

    bool IsRunning() const { return m_running; }
    bool CanExecute() const;
    // Starts a run when CanExecute allows it and returns its future; otherwise (refused)
    // returns a finished, cancelled future, and a refusal because a run is still going is
    // told through Refused. The returned future may end in an exception;
    // the command has reported it through Failed already.
    QFuture<void> Execute();
    // The future of the run in progress, or a finished one when none runs.
    QFuture<void> RunningFuture() const { return m_future; }
    // Lets the command run again while the run in progress goes on: what remains of it (the
    // wait for a queued job) no longer holds the command. Finished is raised now; a later
    // failure of that run still goes to Failed. Nothing without a run in progress.
    void ReleaseRun();
    // The error of the last run that failed (cleared when a run starts).
    std::exception_ptr LastError() const { return m_lastError; }
    void RaiseCanExecuteChanged();

signals:
    void CanExecuteChanged();
    void IsRunningChanged();
    void Failed(const QString& message);
    // A run was asked for while one was still going, and refused.
    void Refused();
    // The run ended, however it ended.
    void Finished();

private:
    void OnFinished(QFuture<void> future, quint64 run);
    void SetRunning(bool running);

    std::function<QFuture<void>()> m_execute;
    std::function<bool()> m_canExecute;
    QFuture<void> m_future;
    std::exception_ptr m_lastError;
    bool m_running = false;
    // Counts the runs, so that a released run's end leaves a later run alone.
    quint64 m_run = 0;
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/Operations/MonotonicClock.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QPromise>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Norvane {

class PauseToken;

// The pause gate of one job. Closed by Pause, opened by Resume; the job's work waits on it
// at points of its own. It also keeps how long it has been closed, so that a speed limit
// does not count paused time as credit.
class PauseTokenSource
{
public:
    explicit PauseTokenSource(std::shared_ptr<IMonotonicClock> clock = nullptr);
    PauseTokenSource(const PauseTokenSource&) = delete;
    PauseTokenSource& operator=(const PauseTokenSource&) = delete;
    ~PauseTokenSource();

    void Pause();
    void Resume();
    // Resume for a caller that changes its own state together with the gate, under its own
    // lock: opens the gate and wakes the blocked waiters, and returns what the asynchronous
    // waiters wait on (null when the gate was open), to be finished once that lock is
    // released, since their continuations are foreign code.
    [[nodiscard]] std::shared_ptr<QPromise<void>> Open();
    bool IsPaused() const;

    // Returns at once while open; otherwise blocks until Resume. Throws
    // OperationCanceledError when the token is cancelled, also while waiting.
    void WaitWhilePaused(CancellationToken token) const;
    // Finished while open; otherwise finishes when the gate opens.
    QFuture<void> WaitWhilePausedAsync() const;
    // Total time the gate has been closed, the current closing included.
    qint64 PausedMilliseconds() const;

    PauseToken Token() const;

private:
    std::shared_ptr<IMonotonicClock> m_clock;
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_opened;
    std::shared_ptr<QPromise<void>> m_pending;
    qint64 m_pausedSince = 0;
    qint64 m_pausedTotal = 0;
};

// What a job's work holds of its gate. A default token is never paused.
class PauseToken
{
public:
    PauseToken() = default;
    explicit PauseToken(const PauseTokenSource* source)
        : m_source(source)
    {
    }

    bool IsPaused() const { return m_source && m_source->IsPaused(); }
    void WaitWhilePaused(CancellationToken token) const;
    QFuture<void> WaitWhilePausedAsync() const;
    qint64 PausedMilliseconds() const { return m_source ? m_source->PausedMilliseconds() : 0; }

private:
    const PauseTokenSource* m_source = nullptr;
};

} // namespace Norvane

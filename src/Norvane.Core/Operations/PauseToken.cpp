/*
 * Keeps a pausable gate whose state is one promise: m_pending is set while the gate is closed and
 * null while it is open. Blocking waiters sleep on m_opened and asynchronous ones hold the
 * promise's future, so opening has to serve both. The mutable state is guarded by m_mutex. A
 * PauseToken holds only a raw pointer to its source, so the source must outlive it.
 */
#include "Norvane.Core/Operations/PauseToken.h"

namespace Norvane {

PauseTokenSource::PauseTokenSource(std::shared_ptr<IMonotonicClock> clock)
    : m_clock(clock ? std::move(clock) : IMonotonicClock::Steady())
{
}

PauseTokenSource::~PauseTokenSource()
{
    // An unfinished QPromise cancels its future when destroyed, so the gate is opened first to let
    // asynchronous waiters finish normally.
    Resume();
}

void PauseTokenSource::Pause()
{
    std::lock_guard lock(m_mutex);
    // A repeated Pause keeps the first start time and promise.
    if (m_pending)
        return;
    m_pending = std::make_shared<QPromise<void>>();
    m_pending->start();
    m_pausedSince = m_clock->NowMilliseconds();
}

std::shared_ptr<QPromise<void>> PauseTokenSource::Open()
{
    std::shared_ptr<QPromise<void>> pending;
    {
        std::lock_guard lock(m_mutex);
        pending = std::move(m_pending);
        m_pending.reset();
        if (pending)
            m_pausedTotal += m_clock->NowMilliseconds() - m_pausedSince;
    }
    if (pending)
        m_opened.notify_all();
    return pending;
}

void PauseTokenSource::Resume()
{
    // Finished outside the lock: whatever continues on it must not run under our lock.
    if (const std::shared_ptr<QPromise<void>> pending = Open())
        pending->finish();
}

bool PauseTokenSource::IsPaused() const
{
    std::lock_guard lock(m_mutex);
    return m_pending != nullptr;
}

void PauseTokenSource::WaitWhilePaused(CancellationToken token) const
{
    {
        std::unique_lock lock(m_mutex);
        if (m_pending)
            m_opened.wait(lock, token, [this] { return m_pending == nullptr; });
    }
    // The wait also returns on cancellation, without throwing, so the token is checked here; this
    // covers an open gate too.
    ThrowIfCancellationRequested(token);
}

QFuture<void> PauseTokenSource::WaitWhilePausedAsync() const
{
    std::lock_guard lock(m_mutex);
    if (m_pending)
        return m_pending->future();
    return QtFuture::makeReadyFuture();
}

qint64 PauseTokenSource::PausedMilliseconds() const
{
    std::lock_guard lock(m_mutex);
    return m_pausedTotal + (m_pending ? m_clock->NowMilliseconds() - m_pausedSince : 0);
}

PauseToken PauseTokenSource::Token() const
{
    return PauseToken(this);
}

void PauseToken::WaitWhilePaused(CancellationToken token) const
{
    if (m_source)
        m_source->WaitWhilePaused(token);
    else
        ThrowIfCancellationRequested(token);
}

QFuture<void> PauseToken::WaitWhilePausedAsync() const
{
    return m_source ? m_source->WaitWhilePausedAsync() : QtFuture::makeReadyFuture();
}

} // namespace Norvane

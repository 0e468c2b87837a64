#pragma once

#include "Norvane.Core/Operations/MonotonicClock.h"
#include "Support/Signal.h"

#include <QList>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Norvane::Testing {

// A clock that only moves when told to (Advance) or when something waits on it: a wait
// of n ms moves it by n at once and is recorded. In blocking mode a wait instead parks
// until its token is cancelled, and WaitStarted() tells the test it got there.
class FakeClock final : public IMonotonicClock
{
public:
    qint64 NowMilliseconds() const override { return m_now.load(); }

    void Wait(qint64 milliseconds, CancellationToken token) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_waits.append(milliseconds);
        }
        if (m_blockWaits) {
            m_waitStarted.Set();
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, token, [] { return false; });
        } else {
            m_now += milliseconds;
        }
        ThrowIfCancellationRequested(token);
    }

    void Advance(qint64 milliseconds) { m_now += milliseconds; }
    void SetBlockWaits(bool block) { m_blockWaits = block; }
    const Signal& WaitStarted() const { return m_waitStarted; }
    QList<qint64> Waits() const
    {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }

private:
    std::atomic<qint64> m_now { 1000 };
    std::atomic<bool> m_blockWaits { false };
    Signal m_waitStarted;
    mutable std::mutex m_mutex;
    QList<qint64> m_waits;
};

} // namespace Norvane::Testing

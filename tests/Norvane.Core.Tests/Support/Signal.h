#pragma once

#include "Norvane.Core/Threading.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Norvane::Testing {

// A one-way latch between a test and the thread it drives. Wait gives up after a long
// grace period so that a broken test fails instead of hanging the suite; it is a deadlock
// guard, not a timing assertion.
class Signal
{
public:
    void Set()
    {
        {
            std::lock_guard lock(m_mutex);
            m_set = true;
        }
        m_changed.notify_all();
    }

    bool IsSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_set;
    }

    [[nodiscard]] bool Wait(std::chrono::seconds grace = std::chrono::seconds(60)) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, grace, [this] { return m_set; });
    }

    // Blocks until Set, or throws OperationCanceledError when the token is cancelled first:
    // what a fake job's work does to stay "running" until the test lets it go.
    void WaitOrCancel(CancellationToken token) const
    {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, token, [this] { return m_set; });
        }
        ThrowIfCancellationRequested(token);
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    bool m_set = false;
};

} // namespace Norvane::Testing

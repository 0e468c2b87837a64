/*
 * Reads elapsed time from std::chrono::steady_clock and sleeps on a condition variable that a
 * cancelled token can interrupt, through one instance shared by the process.
 */
#include "Norvane.Core/Operations/MonotonicClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Norvane {

namespace {

class SteadyClock final : public IMonotonicClock
{
public:
    qint64 NowMilliseconds() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    void Wait(qint64 milliseconds, CancellationToken token) override
    {
        if (milliseconds > 0) {
            // Local to each call, so threads waiting on the shared clock do not contend.
            std::mutex mutex;
            std::condition_variable_any wakeUp;
            std::unique_lock lock(mutex);
            // Nothing ever notifies: the wait ends by time or by the token.
            wakeUp.wait_for(lock, token, std::chrono::milliseconds(milliseconds), [] { return false; });
        }
        // Also reached with zero or negative time, so a cancelled token throws even without a
        // wait.
        ThrowIfCancellationRequested(token);
    }
};

} // namespace

std::shared_ptr<IMonotonicClock> IMonotonicClock::Steady()
{
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

} // namespace Norvane

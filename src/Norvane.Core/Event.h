#pragma once

#include <QtGlobal>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Norvane {

namespace detail {
// Logs a handler that threw (Threading.cpp, to keep logging out of this header).
void LogHandlerFailure(const char* what) noexcept;
} // namespace detail

// Unsubscribes on destruction (or Reset) and waits until a handler that is running on
// another thread has returned, so an object may own a Subscription to an event of an
// object that outlives it. A call running on the unsubscribing thread itself is not
// waited for (it could never end).
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> unsubscribe)
        : m_unsubscribe(std::move(unsubscribe))
    {
    }
    Subscription(Subscription&& other) noexcept
        : m_unsubscribe(std::exchange(other.m_unsubscribe, {}))
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_unsubscribe = std::exchange(other.m_unsubscribe, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    void Reset()
    {
        if (auto fn = std::exchange(m_unsubscribe, {}))
            fn();
    }

private:
    std::function<void()> m_unsubscribe;
};

// A thread-safe list of handlers, raised on the thread that makes the change.
template <typename... Args> class Event
{
public:
    using Handler = std::function<void(Args...)>;

    Event()
        : m_state(std::make_shared<State>())
    {
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    [[nodiscard]] Subscription Subscribe(Handler handler)
    {
        auto slot = std::make_shared<Slot>();
        slot->handler = std::move(handler);
        {
            std::lock_guard lock(m_state->mutex);
            m_state->handlers.push_back(slot);
        }
        std::weak_ptr<State> weakState = m_state;
        return Subscription([weakState, slot] {
            if (auto state = weakState.lock()) {
                std::lock_guard lock(state->mutex);
                auto& handlers = state->handlers;
                handlers.erase(std::remove(handlers.begin(), handlers.end(), slot), handlers.end());
            }
            // Waits out calls running on other threads; a call on this thread (a handler
            // that unsubscribes itself, or one further up this thread's stack) cannot
            // finish while we wait, so it is not waited for.
            const auto self = std::this_thread::get_id();
            std::unique_lock callLock(slot->callMutex);
            slot->removed = true;
            slot->idle.wait(callLock, [&] {
                return std::all_of(
                    slot->running.begin(), slot->running.end(), [&](std::thread::id id) { return id == self; });
            });
        });
    }

    // Calls every handler in turn with no lock held, so a handler may raise, subscribe,
    // unsubscribe or call into the raiser. A handler that throws is logged and the others
    // still run: one listener's fault never fails the code that made the change.
    void Raise(Args... args) const
    {
        std::vector<std::shared_ptr<Slot>> handlers;
        {
            std::lock_guard lock(m_state->mutex);
            handlers = m_state->handlers;
        }
        const auto self = std::this_thread::get_id();
        for (const auto& slot : handlers) {
            {
                std::lock_guard callLock(slot->callMutex);
                if (slot->removed)
                    continue;
                slot->running.push_back(self);
            }
            try {
                slot->handler(args...);
            } catch (const std::exception& e) {
                detail::LogHandlerFailure(e.what());
            } catch (...) {
                detail::LogHandlerFailure("unknown exception");
            }
            {
                std::lock_guard callLock(slot->callMutex);
                slot->running.erase(std::find(slot->running.begin(), slot->running.end(), self));
            }
            slot->idle.notify_all();
        }
    }

    bool HasSubscribers() const
    {
        std::lock_guard lock(m_state->mutex);
        return !m_state->handlers.empty();
    }

private:
    struct Slot
    {
        Handler handler;
        std::mutex callMutex;
        std::condition_variable idle;
        // The threads inside the handler now (a thread may be in it more than once).
        std::vector<std::thread::id> running;
        bool removed = false;
    };
    struct State
    {
        mutable std::mutex mutex;
        std::vector<std::shared_ptr<Slot>> handlers;
    };
    std::shared_ptr<State> m_state;
};

} // namespace Norvane

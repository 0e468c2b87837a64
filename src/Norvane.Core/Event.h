#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Norvane {

// Unsubscribes on destruction (or Reset) and waits until a handler that is running on
// another thread has returned, so an object may own a Subscription to an event of an
// object that outlives it. Unsubscribing from inside the handler itself does not wait.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> unsubscribe) : m_unsubscribe(std::move(unsubscribe)) {}
    Subscription(Subscription&& other) noexcept : m_unsubscribe(std::exchange(other.m_unsubscribe, {})) {}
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
template <typename... Args>
class Event
{
public:
    using Handler = std::function<void(Args...)>;

    Event() : m_state(std::make_shared<State>()) {}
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
            // Taking the call lock waits out a handler running on another thread; the lock
            // is recursive so a handler may unsubscribe itself.
            std::lock_guard callLock(slot->callMutex);
            slot->removed = true;
        });
    }

    void Raise(Args... args) const
    {
        std::vector<std::shared_ptr<Slot>> handlers;
        {
            std::lock_guard lock(m_state->mutex);
            handlers = m_state->handlers;
        }
        for (const auto& slot : handlers) {
            std::lock_guard callLock(slot->callMutex);
            if (!slot->removed)
                slot->handler(args...);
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
        std::recursive_mutex callMutex;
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

#pragma once

#include "Norvane.App/Services/IUiDispatcher.h"

#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace Norvane::Testing {

// Stands in for the UI thread's queue: posted work waits until the test thread runs it, so
// models see their posted work on the thread that owns them, as in the program.
class QueuedDispatcher final : public IUiDispatcher
{
public:
    void Post(std::function<void()> action) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(action));
        }
        m_posted.notify_all();
    }
    // Dropped when the context is gone by the time it would run, as the desktop one does.
    void Post(const QObject* context, std::function<void()> action) override
    {
        Post([guard = QPointer<QObject>(const_cast<QObject*>(context)), action = std::move(action)] {
            if (guard)
                action();
        });
    }

    // Runs posted work until the condition holds (checked between actions) or a long grace
    // period passes; returns the condition. With nothing to run it sleeps until the next post,
    // looking at the condition now and then for a change made without one.
    bool RunUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (RunOne())
                continue;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::unique_lock lock(m_mutex);
            m_posted.wait_for(lock, std::chrono::milliseconds(10), [this] { return !m_queue.empty(); });
        }
        return true;
    }

    bool RunOne()
    {
        std::function<void()> action;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return false;
            action = std::move(m_queue.front());
            m_queue.pop_front();
        }
        action();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_queue;
};

} // namespace Norvane::Testing

#pragma once

#include "Norvane.App/Services/IUiDispatcher.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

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
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(action));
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
    // period passes; returns the condition.
    bool RunUntil(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (!RunOne()) {
                if (timer.elapsed() > 60'000)
                    return false;
                QThread::msleep(1);
            }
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
    std::deque<std::function<void()>> m_queue;
};

} // namespace Norvane::Testing

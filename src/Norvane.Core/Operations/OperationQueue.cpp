#include "Norvane.Core/Operations/OperationQueue.h"

#include <QtDebug>

namespace Norvane {

OperationQueue::OperationQueue(std::shared_ptr<IConflictResolver> resolver)
    : m_resolver(std::move(resolver))
{
    if (!m_resolver)
        throw ArgumentError(QStringLiteral("resolver"));
    m_consumer = std::jthread([this](std::stop_token stop) { Consume(stop); });
}

OperationQueue::~OperationQueue()
{
    Dispose();
}

QList<std::shared_ptr<IFileOperation>> OperationQueue::Operations() const
{
    std::lock_guard lock(m_mutex);
    return m_operations;
}

void OperationQueue::Enqueue(std::shared_ptr<IFileOperation> operation)
{
    if (!operation)
        throw ArgumentError(QStringLiteral("operation"));
    {
        std::lock_guard lock(m_mutex);
        if (m_disposed)
            throw InvalidOperationError(QStringLiteral("The operation queue has been shut down."));
        m_operations.append(operation);
        m_pending.push_back(std::move(operation));
    }
    m_wakeUp.notify_one();
    m_changed.Raise(*this);
}

bool OperationQueue::Remove(const std::shared_ptr<IFileOperation>& operation)
{
    if (!operation)
        throw ArgumentError(QStringLiteral("operation"));
    if (!IsFinished(operation->State()))
        return false;
    bool removed = false;
    {
        std::lock_guard lock(m_mutex);
        removed = m_operations.removeOne(operation);
    }
    if (removed)
        m_changed.Raise(*this);
    return removed;
}

void OperationQueue::Dispose()
{
    std::deque<std::shared_ptr<IFileOperation>> notStarted;
    {
        std::lock_guard lock(m_mutex);
        if (m_disposed)
            return;
        m_disposed = true;
        notStarted.swap(m_pending);
    }
    // The stop token is the token of every run, so this also cancels the running job.
    m_consumer.request_stop();
    if (m_consumer.joinable())
        m_consumer.join();
    // Jobs that will never start end Canceled, so nobody waits for them forever.
    for (const auto& operation : notStarted)
        operation->Cancel();
}

void OperationQueue::Consume(std::stop_token stop)
{
    for (;;) {
        std::shared_ptr<IFileOperation> operation;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wakeUp.wait(lock, stop, [this] { return !m_pending.empty(); }))
                return;
            operation = std::move(m_pending.front());
            m_pending.pop_front();
        }
        {
            Subscription forward = operation->Updated().Subscribe([this](IFileOperation&) { m_changed.Raise(*this); });
            try {
                operation->Run(m_resolver, stop);
            } catch (const std::exception& e) {
                // Run keeps the job's own failures; what reaches here is a misuse (the same
                // job run twice at once) or a listener that threw. The queue goes on.
                qWarning("Operation queue: job '%s' could not run: %s", qUtf8Printable(operation->Title()), e.what());
            }
        }
        try {
            m_changed.Raise(*this);
        } catch (const std::exception& e) {
            // A listener's fault must not end the one consumer of the process.
            qWarning("Operation queue: a change listener failed: %s", e.what());
        }
    }
}

} // namespace Norvane

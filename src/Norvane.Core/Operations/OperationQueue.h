#pragma once

#include "Norvane.Core/DependencyInjection/IDisposable.h"
#include "Norvane.Core/Operations/IOperationQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Norvane {

// Jobs run on one consumer thread that the queue owns. Disposing the queue cancels the
// running job and every job that has not started, and joins the consumer.
class OperationQueue final : public IOperationQueue, public IDisposable
{
public:
    explicit OperationQueue(std::shared_ptr<IConflictResolver> resolver);
    ~OperationQueue() override;

    QList<std::shared_ptr<IFileOperation>> Operations() const override;
    void Enqueue(std::shared_ptr<IFileOperation> operation) override;
    bool Remove(const std::shared_ptr<IFileOperation>& operation) override;
    Event<IOperationQueue&>& Changed() override { return m_changed; }

    void Dispose() override;

private:
    void Consume(std::stop_token stop);

    const std::shared_ptr<IConflictResolver> m_resolver;
    Event<IOperationQueue&> m_changed;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wakeUp;
    QList<std::shared_ptr<IFileOperation>> m_operations;
    std::deque<std::shared_ptr<IFileOperation>> m_pending;
    bool m_disposed = false;
    // Last member: started when everything it uses exists.
    std::jthread m_consumer;
};

} // namespace Norvane

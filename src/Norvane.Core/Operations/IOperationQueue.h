#pragma once

#include "Norvane.Core/Event.h"
#include "Norvane.Core/Operations/IFileOperation.h"

#include <QList>

#include <memory>

namespace Norvane {

// The one queue of background jobs; one consumer runs them strictly one at a time, in
// the order they were enqueued.
class IOperationQueue
{
public:
    virtual ~IOperationQueue() = default;
    // Every job in enqueue order, finished ones included until removed.
    virtual QList<std::shared_ptr<IFileOperation>> Operations() const = 0;
    virtual void Enqueue(std::shared_ptr<IFileOperation> operation) = 0;
    // Removes a finished job (Completed, Faulted, Canceled); false for any other job.
    virtual bool Remove(const std::shared_ptr<IFileOperation>& operation) = 0;
    // Raised on enqueue, on removal, on every change of the running job and once after
    // each run, on the thread that made the change.
    virtual Event<IOperationQueue&>& Changed() = 0;
};

} // namespace Norvane

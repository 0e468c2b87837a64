#pragma once

#include "Norvane.Core/Event.h"
#include "Norvane.Core/FileSystem/DirectoryListing.h"
#include "Norvane.Core/Operations/IConflictResolver.h"
#include "Norvane.Core/Operations/OperationProgress.h"
#include "Norvane.Core/Operations/OperationState.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>

namespace Norvane {

// One background file job (copy, move, delete, wipe, pack, split, combine).
class IFileOperation
{
public:
    virtual ~IFileOperation() = default;

    virtual QUuid Id() const = 0;
    // Fixed English text of the job kind; the queue rows translate it.
    virtual QString Title() const = 0;
    virtual OperationState State() const = 0;
    virtual OperationProgress Progress() const = 0;
    // The failure that ended the job Faulted, or null.
    virtual std::exception_ptr Error() const = 0;
    // The message of Error(); "" when there is none.
    virtual QString ErrorMessage() const = 0;
    // Raised, on the thread that made the change, whenever State or Progress changes.
    // Progress of a running job is coalesced (a few events a second).
    virtual Event<IFileOperation&>& Updated() = 0;

    // Runs the job once on the calling thread and returns however it ended (the outcome is
    // in State and Error). A null resolver is an ArgumentError.
    virtual void Run(const std::shared_ptr<IConflictResolver>& resolver, CancellationToken token) = 0;
    // Run on the disk pool; the run keeps a job held by a shared_ptr alive.
    virtual QFuture<void> RunAsync(std::shared_ptr<IConflictResolver> resolver, CancellationToken token) = 0;

    // Items the last run left out (named by path, with the reason); a job with any ends
    // Faulted rather than Completed. Empty for jobs that never leave anything out.
    virtual QList<UnlistedEntry> LeftOut() const { return {}; }

    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Cancel() = 0;
};

} // namespace Norvane

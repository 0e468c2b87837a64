#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Operations/IFileOperation.h"
#include "Norvane.Core/Operations/MonotonicClock.h"
#include "Norvane.Core/Operations/PauseToken.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Norvane {

// Identity, state machine, progress, pause gate and the cancellation of the current run;
// a job adds its title and its work (Execute).
//
// Every state change is a compare-and-set under m_mutex, so a Pause or Resume that races
// the end of a run can never move a finished job, and Cancel never meets a run source
// that is being torn down.
//
// Items a run had to leave out (a listing could not carry them, or a folder could not be
// removed because it still held something) are collected in LeftOut(); a run that returns
// with such items ends Faulted with an IoError naming them, never Completed, while what it
// did finish stays done.
class FileOperationBase : public IFileOperation, public std::enable_shared_from_this<FileOperationBase>
{
public:
    // Progress of a running job reaches listeners at most this often (plus at the start
    // and at the end), so a copy in 64 KiB blocks does not flood them.
    static constexpr qint64 ProgressIntervalMilliseconds = 200;
    // An item a listing of `folder` left out, named by its display path as LeftOut() names it.
    static UnlistedEntry LeftOutOf(const VfsPath& folder, const UnlistedEntry& item);

    explicit FileOperationBase(std::shared_ptr<IMonotonicClock> clock = nullptr);
    FileOperationBase(const FileOperationBase&) = delete;
    FileOperationBase& operator=(const FileOperationBase&) = delete;

    QUuid Id() const override { return m_id; }
    OperationState State() const override;
    OperationProgress Progress() const override;
    std::exception_ptr Error() const override;
    QString ErrorMessage() const override;
    Event<IFileOperation&>& Updated() override { return m_updated; }

    void Run(const std::shared_ptr<IConflictResolver>& resolver, CancellationToken token) override;
    // A job held by a shared_ptr is kept alive by its own run.
    QFuture<void> RunAsync(std::shared_ptr<IConflictResolver> resolver, CancellationToken token) override;
    QList<UnlistedEntry> LeftOut() const override;

    // Running -> Paused; anything else: nothing.
    void Pause() override;
    // Paused -> Running; anything else: nothing.
    void Resume() override;
    // Queued: ends the job Canceled at once, it will not run. Running or Paused: cancels
    // the run and opens the gate so the work sees it. Finished: nothing.
    void Cancel() override;

protected:
    // The job's work, on the thread that runs the job. It checks the token and waits on
    // the pause gate at points of its own.
    virtual void Execute(IConflictResolver& resolver, PauseToken pause, CancellationToken token) = 0;

    // Replaces the snapshot and raises Updated every time.
    void SetProgress(OperationProgress progress);
    // Replaces the snapshot; raises Updated when `force` or when the last event is older
    // than ProgressIntervalMilliseconds. The end of the run always raises one more event.
    void ReportProgress(OperationProgress progress, bool force = false);
    void RaiseUpdated();
    // Asks the resolver; an OperationCanceledError from it marks the run as declined, which
    // ends the job Canceled (any other cancellation error that is not our own token's
    // ends it Faulted).
    ConflictDecision AskResolver(IConflictResolver& resolver, const ConflictInfo& conflict, CancellationToken token);

    const std::shared_ptr<IMonotonicClock>& Clock() const { return m_clock; }

    // Records an item the run leaves out (Name: the item's display path).
    void AddLeftOut(UnlistedEntry item);
    // The folder's listing through EnumerateListing; what it leaves out is recorded.
    DirectoryListing ListFolder(IFileSystemProvider& provider, const VfsPath& folder, CancellationToken token);
    // Called after every run, however it ended: drop the run's work list and buffers.
    virtual void ReleaseRunState() { }

private:
    const QUuid m_id;
    const std::shared_ptr<IMonotonicClock> m_clock;
    PauseTokenSource m_pause;
    Event<IFileOperation&> m_updated;

    mutable std::mutex m_mutex;
    OperationState m_state = OperationState::Queued;
    OperationProgress m_progress;
    std::exception_ptr m_error;
    QString m_errorMessage;
    std::shared_ptr<LinkedCancellationSource> m_run;
    QList<UnlistedEntry> m_leftOut;
    qint64 m_lastProgressEvent = 0;
    bool m_progressEventSent = false;
    std::atomic<bool> m_declined = false;
};

// The text a job ends with when it left items out.
QString LeftOutMessage(const QList<UnlistedEntry>& items);

// The message of an exception, for showing; "" for a null pointer.
QString ErrorMessageOf(const std::exception_ptr& error);

} // namespace Norvane

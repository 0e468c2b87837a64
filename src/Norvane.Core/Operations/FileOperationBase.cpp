#include "Norvane.Core/Operations/FileOperationBase.h"

#include <QStringList>

namespace Norvane {

QString ErrorMessageOf(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const NorvaneError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

FileOperationBase::FileOperationBase(std::shared_ptr<IMonotonicClock> clock)
    : m_id(QUuid::createUuid())
    , m_clock(clock ? std::move(clock) : IMonotonicClock::Steady())
    , m_pause(m_clock)
{
}

OperationState FileOperationBase::State() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

OperationProgress FileOperationBase::Progress() const
{
    std::lock_guard lock(m_mutex);
    return m_progress;
}

std::exception_ptr FileOperationBase::Error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

QString FileOperationBase::ErrorMessage() const
{
    std::lock_guard lock(m_mutex);
    return m_errorMessage;
}

void FileOperationBase::Run(const std::shared_ptr<IConflictResolver>& resolver, CancellationToken token)
{
    if (!resolver)
        throw ArgumentError(QStringLiteral("resolver"));
    CancellationToken runToken;
    {
        std::lock_guard lock(m_mutex);
        if (IsFinished(m_state))
            return; // cancelled while queued, or run before: it runs once
        if (m_state != OperationState::Queued)
            throw InvalidOperationError(QStringLiteral("The job is already running."));
        m_run = std::make_shared<LinkedCancellationSource>(token);
        m_leftOut.clear();
        runToken = m_run->Token();
        m_state = OperationState::Running;
        m_declined = false;
        m_progressEventSent = false;
    }
    RaiseUpdated();

    OperationState outcome = OperationState::Completed;
    std::exception_ptr error;
    try {
        Execute(*resolver, m_pause.Token(), runToken);
        const QList<UnlistedEntry> leftOut = LeftOut();
        if (!leftOut.isEmpty())
            throw IoError(LeftOutMessage(leftOut));
    } catch (const OperationCanceledError&) {
        // Only our own token or a declined question is a cancellation; a library that
        // reports its timeout as "cancelled" has failed.
        if (runToken.stop_requested() || m_declined) {
            outcome = OperationState::Canceled;
        } else {
            outcome = OperationState::Faulted;
            error = std::current_exception();
        }
    } catch (...) {
        // Not swallowed: the failure is the job's outcome, kept in Error for the user.
        outcome = OperationState::Faulted;
        error = std::current_exception();
    }

    ReleaseRunState();
    const QString message = ErrorMessageOf(error);
    std::shared_ptr<LinkedCancellationSource> finishedRun;
    {
        std::lock_guard lock(m_mutex);
        if (error) {
            m_error = error;
            m_errorMessage = message;
        }
        m_state = outcome;
        finishedRun = std::move(m_run);
    }
    finishedRun.reset(); // its stop callbacks are foreign code: never under the lock
    // A pause that came in during the last block must not leave the gate closed.
    m_pause.Resume();
    RaiseUpdated();
}

QFuture<void> FileOperationBase::RunAsync(std::shared_ptr<IConflictResolver> resolver, CancellationToken token)
{
    if (!resolver)
        return FailedFuture<void>(ArgumentError(QStringLiteral("resolver")));
    // Owned jobs are held by the work itself; a job on the stack must outlive the future.
    std::shared_ptr<FileOperationBase> self = weak_from_this().lock();
    return Norvane::RunAsync(
        ThreadPools::Disk(), [self, job = this, resolver = std::move(resolver), token] { job->Run(resolver, token); });
}

QList<UnlistedEntry> FileOperationBase::LeftOut() const
{
    std::lock_guard lock(m_mutex);
    return m_leftOut;
}

void FileOperationBase::AddLeftOut(UnlistedEntry item)
{
    std::lock_guard lock(m_mutex);
    m_leftOut.append(std::move(item));
}

DirectoryListing FileOperationBase::ListFolder(
    IFileSystemProvider& provider, const VfsPath& folder, CancellationToken token)
{
    DirectoryListing listing = provider.EnumerateListing(folder, token);
    for (const UnlistedEntry& item : std::as_const(listing.Unlisted))
        AddLeftOut(LeftOutOf(folder, item));
    return listing;
}

UnlistedEntry FileOperationBase::LeftOutOf(const VfsPath& folder, const UnlistedEntry& item)
{
    const QString base = folder.ToDisplayText();
    return UnlistedEntry { base.endsWith(QLatin1Char('/')) ? base + item.Name : base + QLatin1Char('/') + item.Name,
        item.Reason };
}

// The state and the gate change together under the lock, so that a Pause and a Resume
// from two threads can never leave a Running job behind a closed gate. Closing the gate
// wakes nobody; what opening it wakes (the asynchronous waiters' continuations) and the
// stop request run only after the lock is released.
void FileOperationBase::Pause()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state != OperationState::Running)
            return;
        m_state = OperationState::Paused;
        m_pause.Pause();
    }
    RaiseUpdated();
}

void FileOperationBase::Resume()
{
    std::shared_ptr<QPromise<void>> opened;
    {
        std::lock_guard lock(m_mutex);
        if (m_state != OperationState::Paused)
            return;
        m_state = OperationState::Running;
        opened = m_pause.Open();
    }
    if (opened)
        opened->finish();
    RaiseUpdated();
}

void FileOperationBase::Cancel()
{
    std::shared_ptr<LinkedCancellationSource> run;
    {
        std::lock_guard lock(m_mutex);
        if (IsFinished(m_state))
            return;
        if (m_state == OperationState::Queued) {
            // A job that has not started must never start later (a permanent delete that
            // the user cancelled would otherwise run when its turn comes).
            m_state = OperationState::Canceled;
        } else {
            run = m_run;
        }
    }
    if (!run) {
        RaiseUpdated();
        return;
    }
    run->Cancel();
    m_pause.Resume();
}

void FileOperationBase::SetProgress(OperationProgress progress)
{
    {
        std::lock_guard lock(m_mutex);
        m_progress = std::move(progress);
        m_lastProgressEvent = m_clock->NowMilliseconds();
        m_progressEventSent = true;
    }
    RaiseUpdated();
}

void FileOperationBase::ReportProgress(OperationProgress progress, bool force)
{
    bool raise = force;
    {
        std::lock_guard lock(m_mutex);
        m_progress = std::move(progress);
        const qint64 now = m_clock->NowMilliseconds();
        if (!m_progressEventSent || now - m_lastProgressEvent >= ProgressIntervalMilliseconds)
            raise = true;
        if (raise) {
            m_lastProgressEvent = now;
            m_progressEventSent = true;
        }
    }
    if (raise)
        RaiseUpdated();
}

void FileOperationBase::RaiseUpdated()
{
    m_updated.Raise(*this);
}

ConflictDecision FileOperationBase::AskResolver(
    IConflictResolver& resolver, const ConflictInfo& conflict, CancellationToken token)
{
    try {
        return resolver.Resolve(conflict, token);
    } catch (const OperationCanceledError&) {
        m_declined = true;
        throw;
    }
}

QString LeftOutMessage(const QList<UnlistedEntry>& items)
{
    constexpr qsizetype Shown = 5;
    QStringList lines;
    for (qsizetype i = 0; i < qMin(Shown, items.size()); ++i)
        lines.append(QStringLiteral("'%1': %2").arg(items[i].Name, items[i].Reason));
    QString text = items.size() == 1 ? QStringLiteral("1 item was left out: ")
                                     : QStringLiteral("%1 items were left out: ").arg(items.size());
    text += lines.join(QStringLiteral("; "));
    if (items.size() > Shown)
        text += QStringLiteral("; and %1 more.").arg(items.size() - Shown);
    return text;
}

} // namespace Norvane

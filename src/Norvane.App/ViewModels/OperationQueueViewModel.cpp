/*
 * Keeps the list of rows in step with the operation queue. A Changed event posts one Sync through
 * the dispatcher; Sync adds rows for new jobs, drops rows whose job has ended or left the queue,
 * and finally removes the ended jobs from the queue itself. Dispose unsubscribes before it deletes
 * the rows, so no new sync is requested while they go.
 */
#include "Norvane.App/ViewModels/OperationQueueViewModel.h"

#include "Norvane.App/Services/IUiDispatcher.h"
#include "Norvane.App/ViewModels/OperationItemViewModel.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Operations/IFileOperation.h"
#include "Norvane.Core/Operations/IOperationQueue.h"

#include <QHash>
#include <QUuid>

namespace Norvane {

namespace {

// Faulted is left out on purpose of the rule: a failed job keeps its row, with its error text,
// until the job leaves the queue.
bool DropsRow(OperationState state)
{
    return state == OperationState::Completed || state == OperationState::Canceled;
}

} // namespace

// Does not sync by itself: jobs already in the queue get their rows at the first Changed event or
// at an explicit Sync.
OperationQueueViewModel::OperationQueueViewModel(std::shared_ptr<IOperationQueue> queue,
    std::shared_ptr<IUiDispatcher> dispatcher, std::shared_ptr<ILocalizationService> localization, QObject* parent)
    : ViewModelBase(parent)
    , m_queue(std::move(queue))
    , m_dispatcher(std::move(dispatcher))
    , m_localization(std::move(localization))
    , m_operations(new BulkObservableCollection<OperationItemViewModel*>({}, this))
{
    if (!m_queue)
        throw ArgumentError(QStringLiteral("queue"));
    if (!m_dispatcher)
        throw ArgumentError(QStringLiteral("dispatcher"));
    // Every progress step of the running job raises Changed; one waiting sync covers them all.
    m_changed = m_queue->Changed().Subscribe([this, pending = m_syncPending](IOperationQueue&) {
        if (pending->exchange(true))
            return;
        m_dispatcher->Post(this, [this, pending] {
            // Cleared before Sync runs, so a change raised meanwhile, including by Sync's own
            // removals, can post a further pass.
            pending->store(false);
            Sync();
        });
    });
}

OperationQueueViewModel::~OperationQueueViewModel()
{
    Dispose();
}

void OperationQueueViewModel::Dispose()
{
    m_changed.Reset();
    // Copied before Clear empties the collection; the rows leave the list first, so it never holds
    // pointers to deleted rows.
    const QList<OperationItemViewModel*> rows = m_operations->Rows();
    m_operations->Clear();
    for (OperationItemViewModel* row : rows) {
        row->Dispose();
        delete row;
    }
}

void OperationQueueViewModel::Sync()
{
    const QList<std::shared_ptr<IFileOperation>> jobs = m_queue->Operations();
    QHash<QUuid, OperationState> states;
    QList<std::shared_ptr<IFileOperation>> finished;
    QList<OperationItemViewModel*> added;
    for (const std::shared_ptr<IFileOperation>& job : jobs) {
        // Each state is read once and remembered, because a job may move on during the sync and
        // both passes must judge it alike.
        const OperationState state = job->State();
        states.insert(job->Id(), state);
        if (DropsRow(state)) {
            finished.append(job);
            continue;
        }
        const bool known = std::any_of(m_operations->Rows().begin(), m_operations->Rows().end(),
            [&](OperationItemViewModel* row) { return row->Operation()->Id() == job->Id(); });
        if (!known)
            added.append(new OperationItemViewModel(job, m_dispatcher, m_queue, m_localization, this));
    }
    m_operations->AddRange(added);

    // Walks backwards so that a removal does not shift the rows still to be visited. With jobs A
    // running and B completed and rows A and B, row B goes and A stays; a row whose job is missing
    // from the snapshot goes too.
    for (int i = m_operations->Count() - 1; i >= 0; --i) {
        OperationItemViewModel* row = m_operations->At(i);
        const auto state = states.constFind(row->Operation()->Id());
        if (state != states.constEnd() && !DropsRow(*state))
            continue;
        m_operations->RemoveRange(i, 1);
        row->Dispose();
        row->deleteLater();
    }
    SetField(
        m_hasOperations, m_operations->Count() > 0, &OperationQueueViewModel::HasOperationsChanged, "HasOperations");

    // Nothing shows a completed or cancelled job any more; left in the queue it would stay
    // there, and be walked by every sync, for the whole run. Removing raises Changed, so this
    // comes last, after the rows are consistent.
    for (const std::shared_ptr<IFileOperation>& job : finished)
        m_queue->Remove(job);
}

} // namespace Norvane

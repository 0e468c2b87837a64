/*
 * Runs a folder comparison or a synchronisation on a pool thread and brings rows, flags and status
 * back to the model. Compare and Synchronize copy the options they need and hand a work function
 * to Start, which makes the cancellation source, marks the model busy and launches the run. The
 * work uses Shared and those copies, and changes the model through Post, so results arrive ahead
 * of the step that clears the busy state. Synchronize calls CopyDirection for each direction and
 * then compares afresh, so the rows show the folders as the copies left them.
 */
#include "Norvane.App/ViewModels/SyncViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Services/ImmediateUiDispatcher.h"
#include "Norvane.Core/Compare/ComparePool.h"
#include "Norvane.Core/Compare/IDirectorySyncService.h"
#include "Norvane.Core/Event.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Operations/IConflictResolver.h"

#include <QHash>

namespace Norvane {

// What a run needs, shared with the pool thread so nothing it uses dies under it.
struct SyncViewModel::Shared
{
    std::shared_ptr<IDirectorySyncService> Engine;
    std::shared_ptr<IFileSystemProvider> Left;
    VfsPath LeftRoot;
    std::shared_ptr<IFileSystemProvider> Right;
    VfsPath RightRoot;
    std::shared_ptr<IUiDispatcher> Dispatcher;
    // May be null: the constructor does not demand it, and the text calls pass an English fallback
    // along.
    std::shared_ptr<ILocalizationService> Localization;
};

// A comparison's result as plain values, built on the pool thread and handed to ApplyRows in one
// piece, so the model's own fields change only in the posted action.
struct SyncViewModel::Built
{
    QList<SyncRowViewModel> Rows;
    bool HasActions = false;
    QString Status;
};

namespace {

// Two seconds in ticks, with the limit included: a target seen at 12:00:00 still matches at
// 12:00:02, but not one tick later.
constexpr qint64 TimeTolerance = 2 * DateTimeOffset::TicksPerSecond;

// What the comparison saw at a target that a copy may replace.
struct SeenTarget
{
    qint64 Size = 0;
    std::optional<DateTimeOffset> Modified;
};

// Lets a copy replace a target only while it is what the comparison saw: the same size
// and time (within the tolerance) for a file a row listed on the target side. Anything
// else (a target that appeared where the row saw none, a file inside a folder row, a
// changed file) fails that row instead of overwriting what nobody compared.
class PlanGuardResolver final : public IConflictResolver
{
public:
    explicit PlanGuardResolver(QHash<VfsPath, SeenTarget> seen)
        : m_seen(std::move(seen))
    {
    }

    QFuture<ConflictDecision> ResolveAsync(const ConflictInfo& conflict, CancellationToken) override
    {
        const FileSystemEntry& target = conflict.Target;
        const auto seen = m_seen.constFind(target.Path);
        // Sizes must be equal, while times may differ by up to TimeTolerance either way. A target
        // seen without a time never matches, as there is nothing to hold its present time against.
        const bool matches = seen != m_seen.cend() && !target.IsDirectory && target.Size == seen->Size && seen->Modified
            && qAbs(target.Modified.UtcTicks() - seen->Modified->UtcTicks()) <= TimeTolerance;
        if (!matches)
            return FailedFuture<ConflictDecision>(
                IoError(QStringLiteral("'%1' changed after the comparison.").arg(target.Path.ToString())));
        return QtFuture::makeReadyFuture(ConflictDecision { ConflictAction::Overwrite, false, std::nullopt });
    }

private:
    const QHash<VfsPath, SeenTarget> m_seen;
};

// One tally for both directions of a run. CopyDirection adds to it by reference, so Synchronize
// can still read what was done after a cancellation has been thrown.
struct SyncCounts
{
    int Done = 0;
    int Failed = 0;
};

// Copies every row of one direction with one copy job. A row whose target folder cannot be
// made, or whose copy fails, counts as failed; the others go on. A cancelled job ends the
// run with OperationCanceledError once the rows it finished are counted. `finished` hears
// how many rows of this direction have ended so far, from the job's thread.
void CopyDirection(const std::shared_ptr<IFileSystemProvider>& left, const VfsPath& leftRoot,
    const std::shared_ptr<IFileSystemProvider>& right, const VfsPath& rightRoot, SyncDirection direction,
    const QList<SyncRowViewModel>& rows, SyncCounts& counts, const std::function<void(int)>& finished,
    CancellationToken token)
{
    const bool toRight = direction == SyncDirection::ToRight;
    const auto& sourceProvider = toRight ? left : right;
    const auto& targetProvider = toRight ? right : left;
    const VfsPath& sourceRoot = toRight ? leftRoot : rightRoot;
    const VfsPath& targetRoot = toRight ? rightRoot : leftRoot;
    QList<CopyOperation::Placement> plan;
    QHash<VfsPath, SeenTarget> seen;
    // Each target folder is asked for once per run: ten thousand rows in one folder make it once.
    QHash<VfsPath, bool> folders;
    // Rows that fail before a job exists. The job knows nothing of them, so they are added to the
    // failures and to each progress figure separately.
    int refused = 0;
    for (const SyncRowViewModel& row : rows) {
        if (row.Direction != direction)
            continue;
        // Planning already makes folders on the target, so a stop is honoured between rows too.
        // Leaving here skips the tally below, and the rows refused so far stay uncounted.
        ThrowIfCancellationRequested(token);
        std::optional<VfsPath> source;
        std::optional<VfsPath> folder;
        try {
            // A placement pairs the full source path with the target's parent folder: for
            // "a/b.txt" the source is a/b.txt under the source root, and the folder is a under the
            // target root.
            source = SyncViewModel::Combine(sourceRoot, row.Path());
            folder = SyncViewModel::CombineParent(targetRoot, row.Path());
        } catch (const InvalidDataError&) {
            ++refused; // a name that cannot be appended safely
            continue;
        }
        // A folder that could not be made is remembered as false, so its other rows are refused
        // without a second attempt. Errors other than ItemError leave the function and end the
        // run.
        auto made = folders.constFind(*folder);
        if (made == folders.cend()) {
            bool ok = true;
            try {
                targetProvider->CreateDirectory(*folder, token);
            } catch (const ItemError&) {
                ok = false;
            }
            made = folders.insert(*folder, ok);
        }
        if (!*made) {
            ++refused;
            continue;
        }
        const SyncItem& item = row.Item;
        // Only a target the row listed is recorded, under the path that the guard looks up: the
        // target folder plus the source's last name. The size and time come from the target side,
        // which is the right one when copying to the right.
        if (toRight ? row.RightPresent() : row.LeftPresent())
            seen.insert(folder->AppendName(source->Name()),
                SeenTarget {
                    toRight ? item.RightSize : item.LeftSize, toRight ? item.RightModified : item.LeftModified });
        plan.append({ *source, *folder });
    }
    counts.Failed += refused;
    // With nothing to copy there is no job and no progress report, but the refused rows have been
    // counted by now.
    if (plan.isEmpty())
        return;
    finished(refused);

    const auto job = std::make_shared<CopyOperation>(sourceProvider, targetProvider, plan, true);
    int reported = 0;
    // The handler captures locals by reference; the subscription is declared after them and is
    // therefore destroyed first. Updates that leave the number of finished rows unchanged are
    // dropped. With 2 rows refused and 3 finished by the job, it reports 5.
    const Subscription progress = job->Updated().Subscribe([&](IFileOperation&) {
        const int now = job->PlacementsFinished();
        if (now != reported) {
            reported = now;
            finished(refused + now);
        }
    });
    // The outcomes are read straight after this call, so it is relied on to return only when the
    // job has ended.
    job->Run(std::make_shared<PlanGuardResolver>(std::move(seen)), token);
    // A row that neither completed nor failed counts as failed, unless the job was cancelled; then
    // it is left out. If 10 rows are planned and the job is cancelled after 4 completed and 1
    // failed, Done grows by 4, Failed by 1, and 5 rows stay uncounted.
    for (const CopyOperation::PlacementOutcome outcome : job->Outcomes()) {
        if (outcome == CopyOperation::PlacementOutcome::Completed)
            ++counts.Done;
        else if (outcome == CopyOperation::PlacementOutcome::Failed || job->State() != OperationState::Canceled)
            ++counts.Failed;
    }
    if (job->State() == OperationState::Canceled)
        throw OperationCanceledError(QStringLiteral("The synchronisation was cancelled."));
}

} // namespace

namespace {

// Takes smart pointers and optionals alike, since both test false when empty. It runs in the
// constructor's initialisers, so a missing argument throws before an empty root could be
// dereferenced.
template <typename T> T Required(T value, const char* name)
{
    if (!value)
        throw ArgumentError(QString::fromLatin1(name));
    return value;
}

} // namespace

// The two root members are copied from m_shared because the arguments have been moved away by
// then, so m_shared must stay declared ahead of them. Without a dispatcher the immediate one is
// used.
SyncViewModel::SyncViewModel(std::shared_ptr<IDirectorySyncService> engine, std::shared_ptr<IFileSystemProvider> left,
    std::optional<VfsPath> leftRoot, std::shared_ptr<IFileSystemProvider> right, std::optional<VfsPath> rightRoot,
    std::shared_ptr<IUiDispatcher> dispatcher, std::shared_ptr<ILocalizationService> localization, QObject* parent)
    : ViewModelBase(parent)
    , m_shared(std::make_shared<Shared>(Shared { Required(std::move(engine), "engine"),
          Required(std::move(left), "left"), *Required(std::move(leftRoot), "leftRoot"),
          Required(std::move(right), "right"), *Required(std::move(rightRoot), "rightRoot"),
          dispatcher ? std::move(dispatcher) : ImmediateUiDispatcher::Instance(), std::move(localization) }))
    , m_leftRoot(m_shared->LeftRoot)
    , m_rightRoot(m_shared->RightRoot)
{
    m_statusText
        = Tr(m_shared->Localization, QStringLiteral("sync.pressCompare"), QStringLiteral("Press Compare to begin."));
    const ILocalizationService* localizationPtr = m_shared->Localization.get();
    // The direction role hands out the enum's number (0 none, 1 to the right, 2 to the left), so
    // renumbering SyncDirection changes what readers of the role get.
    m_rows = new BulkObservableCollection<SyncRowViewModel>(
        {
            { "path", [](const SyncRowViewModel& r) { return QVariant(r.Path()); } },
            { "direction", [](const SyncRowViewModel& r) { return QVariant(static_cast<int>(r.Direction)); } },
            { "difference",
                [localizationPtr](const SyncRowViewModel& r) { return QVariant(r.DifferenceText(localizationPtr)); } },
            { "leftText", [](const SyncRowViewModel& r) { return QVariant(r.LeftText()); } },
            { "rightText", [](const SyncRowViewModel& r) { return QVariant(r.RightText()); } },
            { "leftPresent", [](const SyncRowViewModel& r) { return QVariant(r.LeftPresent()); } },
            { "rightPresent", [](const SyncRowViewModel& r) { return QVariant(r.RightPresent()); } },
            { "locked", [](const SyncRowViewModel& r) { return QVariant(r.Locked); } },
        },
        this);
}

// The run's lambda holds this, so no member may go before the run has ended; asking it to stop
// first shortens the wait. Before the first run m_run is a default future, and the wait returns at
// once.
SyncViewModel::~SyncViewModel()
{
    Cancel();
    m_run.waitForFinished();
}

void SyncViewModel::SetRecursive(bool value)
{
    SetField(m_recursive, value, &SyncViewModel::RecursiveChanged, "Recursive");
}

// Like Recursive, this is read when a run starts; the rows already listed are not filtered again.
void SyncViewModel::SetShowEqual(bool value)
{
    SetField(m_showEqual, value, &SyncViewModel::ShowEqualChanged, "ShowEqual");
}

// Edits a copy and puts it back through Replace, so the list model learns of the change. An index
// out of range, a locked row or an unchanged direction leaves the list untouched.
void SyncViewModel::SetDirection(int row, SyncDirection direction)
{
    if (row < 0 || row >= m_rows->Count())
        return;
    SyncRowViewModel value = m_rows->At(row);
    if (value.Locked || value.Direction == direction)
        return;
    value.Direction = direction;
    m_rows->Replace(row, std::move(value));
}

AsyncCommand* SyncViewModel::CompareCommand()
{
    if (!m_compareCommand)
        m_compareCommand = new AsyncCommand([this] { return Compare(); }, {}, this);
    return m_compareCommand;
}

// Made on first use and owned by the model. SetBusy and SetHasActions ask it to test
// CanSynchronize again, and check for null because it may not have been made yet.
AsyncCommand* SyncViewModel::SynchronizeCommand()
{
    if (!m_synchronizeCommand)
        m_synchronizeCommand
            = new AsyncCommand([this] { return Synchronize(); }, [this] { return CanSynchronize(); }, this);
    return m_synchronizeCommand;
}

Command* SyncViewModel::CancelCommand()
{
    if (!m_cancelCommand)
        m_cancelCommand = new Command([this] { Cancel(); }, {}, this);
    return m_cancelCommand;
}

// Only requests the stop: the model stays busy until the run's last posted step. Between runs
// m_current is null and the call does nothing.
void SyncViewModel::Cancel()
{
    if (m_current)
        m_current->request_stop();
}

QFuture<void> SyncViewModel::Compare()
{
    if (m_isBusy)
        return QtFuture::makeReadyFuture();
    SetStatus(Tr(m_shared->Localization, QStringLiteral("sync.comparing"), QStringLiteral("Comparing\u2026")));
    // Copied here because the setters may change the members while the pool thread is at work.
    const bool recursive = m_recursive;
    const bool showEqual = m_showEqual;
    return Start([this, recursive, showEqual](const std::shared_ptr<Shared>& shared, CancellationToken token) {
        try {
            Built built = RunCompare(shared, recursive, showEqual, token);
            Post([built = std::move(built)](SyncViewModel& self) mutable {
                self.ApplyRows(std::move(built.Rows), built.HasActions, std::move(built.Status));
            });
        } catch (const OperationCanceledError&) {
            // Only the status changes; the rows of the previous comparison stay listed.
            Post([](SyncViewModel& self) {
                self.SetStatus(
                    Tr(self.m_shared->Localization, QStringLiteral("sync.cancelled"), QStringLiteral("Cancelled")));
            });
        }
    });
}

QFuture<void> SyncViewModel::Synchronize()
{
    if (m_isBusy)
        return QtFuture::makeReadyFuture();
    // The run works on its own copy of the rows that have something to do, so directions changed
    // meanwhile do not affect it. Its size is also the total in the progress text.
    QList<SyncRowViewModel> snapshot;
    for (const SyncRowViewModel& row : m_rows->Rows()) {
        if (row.Direction != SyncDirection::None && !row.Locked)
            snapshot.append(row);
    }
    const bool recursive = m_recursive;
    const bool showEqual = m_showEqual;
    return Start([this, snapshot, recursive, showEqual](
                     const std::shared_ptr<Shared>& shared, CancellationToken token) {
        SyncCounts counts;
        const int total = int(snapshot.size());
        // The row in hand, as the job reports its progress (a few times a second).
        auto progress = [this, &shared, total](int finished) {
            // Shows the row in hand, one past those finished, capped at the total: of 5 rows, 2
            // finished give 3/5, and 5 finished give 5/5.
            const QString text = TrFormat(shared->Localization, QStringLiteral("sync.progress"),
                QStringLiteral("Synchronizing {0}/{1}\u2026"), qMin(finished + 1, total), total);
            Post([text](SyncViewModel& self) { self.SetStatus(text); });
        };
        try {
            // One job per direction, left to right first.
            for (const SyncDirection direction : { SyncDirection::ToRight, SyncDirection::ToLeft }) {
                ThrowIfCancellationRequested(token);
                // Carries the first direction's rows into the second one's progress: after 3 done
                // and 1 failed to the right, the count to the left goes on from 4.
                const int before = counts.Done + counts.Failed;
                CopyDirection(
                    shared->Left, shared->LeftRoot, shared->Right, shared->RightRoot, direction, snapshot, counts,
                    [&](int finished) { progress(before + finished); }, token);
            }
            Built built = RunCompare(shared, recursive, showEqual, token);
            const int done = counts.Done;
            const int failed = counts.Failed;
            const QString final = failed == 0 ? TrFormat(shared->Localization, QStringLiteral("sync.done"),
                                      QStringLiteral("Synchronized {0} item(s)"), done)
                                              : TrFormat(shared->Localization, QStringLiteral("sync.doneFailed"),
                                                  QStringLiteral("Synchronized {0} \u00B7 {1} failed"), done, failed);
            // The order matters: ApplyRows writes the comparison's status, which the summary of
            // the run then replaces.
            Post([built = std::move(built), final](SyncViewModel& self) mutable {
                self.ApplyRows(std::move(built.Rows), built.HasActions, std::move(built.Status));
                self.SetStatus(final);
            });
        } catch (const OperationCanceledError&) {
            const QString stopped = TrFormat(shared->Localization, QStringLiteral("sync.stoppedDone"),
                QStringLiteral("Stopped \u00B7 {0} done"), counts.Done);
            Post([stopped](SyncViewModel& self) { self.SetStatus(stopped); });
        }
    });
}

// Callers check m_isBusy first. A second start would replace m_current and put the earlier run out
// of Cancel's reach.
QFuture<void> SyncViewModel::Start(std::function<void(const std::shared_ptr<Shared>&, CancellationToken)> work)
{
    m_current = std::make_unique<CancellationSource>();
    const CancellationToken token = m_current->get_token();
    // Must precede the launch, or a short run could clear the busy state before it was set and
    // leave the model busy for good.
    SetBusy(true);
    std::shared_ptr<Shared> shared = m_shared;
    QThreadPool* pool = PoolFor(*shared->Left, *shared->Right);
    m_run = RunAsync(pool, [this, shared, token, work = std::move(work)] {
        try {
            work(shared, token);
        } catch (...) {
            // Failures the run does not absorb become the status; nothing escapes.
            const QString message = Failure(std::current_exception());
            Post([message](SyncViewModel& self) { self.SetStatus(message); });
        }
        // Posted after the work whether it succeeded or failed, so the model turns idle only once
        // the results or the error text are in place.
        Post([](SyncViewModel& self) {
            self.m_current.reset();
            self.SetBusy(false);
        });
    });
    return m_run;
}

// Called on the pool thread, so it works from its arguments and touches no member. What the engine
// throws passes on to the caller.
SyncViewModel::Built SyncViewModel::RunCompare(
    const std::shared_ptr<Shared>& shared, bool recursive, bool showEqual, CancellationToken token)
{
    SyncOptions options;
    options.Recursive = recursive;
    const SyncComparison comparison
        = shared->Engine->Compare(shared->Left, shared->LeftRoot, shared->Right, shared->RightRoot, options, token);
    Built built;
    int differences = 0;
    // Equal items are never counted as differences, and are listed only on request. With 3 equal
    // and 2 differing items the list has 2 rows, or 5 with showEqual, and the status says 2 either
    // way.
    for (const SyncItem& item : comparison.Items) {
        if (item.Difference != SyncDifference::Equal)
            ++differences;
        else if (!showEqual)
            continue;
        SyncRowViewModel row { item, SyncRowViewModel::DefaultDirection(item.Difference), false };
        // In a folder not read in full, an item that looks missing may merely be unread, so its
        // proposed direction is withdrawn. This has to happen before HasActions is worked out, or
        // locked rows alone would enable Synchronize.
        if (comparison.IsInUnreadFolder(item.RelativePath)) {
            row.Locked = true;
            row.Direction = SyncDirection::None;
        }
        built.HasActions = built.HasActions || row.Direction != SyncDirection::None;
        built.Rows.append(std::move(row));
    }
    const auto& localization = shared->Localization;
    built.Status = differences != 0
        ? TrFormat(localization, QStringLiteral("sync.differences"), QStringLiteral("{0} difference(s)"), differences)
        : Tr(localization, QStringLiteral("sync.inSync"), QStringLiteral("Folders are in sync."));
    // Added to the in-sync text as well, since that result covers only what could be read.
    if (!comparison.UnreadFolders.isEmpty()) {
        built.Status += QStringLiteral(" \u00B7 ")
            + TrFormat(localization, QStringLiteral("sync.unreadFolders"),
                QStringLiteral("{0} folder(s) could not be read"), int(comparison.UnreadFolders.size()));
    }
    return built;
}

void SyncViewModel::Post(std::function<void(SyncViewModel&)> action)
{
    m_shared->Dispatcher->Post(this, [this, action = std::move(action)] { action(*this); });
}

void SyncViewModel::ApplyRows(QList<SyncRowViewModel> rows, bool hasActions, QString status)
{
    m_rows->Reset(std::move(rows));
    SetHasActions(hasActions);
    SetStatus(std::move(status));
}

void SyncViewModel::SetBusy(bool busy)
{
    if (SetField(m_isBusy, busy, &SyncViewModel::IsBusyChanged, "IsBusy") && m_synchronizeCommand)
        m_synchronizeCommand->RaiseCanExecuteChanged();
}

void SyncViewModel::SetHasActions(bool value)
{
    if (SetField(m_hasActions, value, &SyncViewModel::HasActionsChanged, "HasActions") && m_synchronizeCommand)
        m_synchronizeCommand->RaiseCanExecuteChanged();
}

void SyncViewModel::SetStatus(QString text)
{
    SetField(m_statusText, std::move(text), &SyncViewModel::StatusTextChanged, "StatusText");
}

// Rethrows the stored exception to learn its type: a NorvaneError supplies its own message,
// another std::exception its what() text, read as UTF-8.
QString SyncViewModel::Failure(const std::exception_ptr& error) const
{
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const NorvaneError& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    return TrFormat(m_shared->Localization, QStringLiteral("sync.failed"), QStringLiteral("Failed: {0}"), message);
}

// Empty parts are skipped, so "a//b" equals "a/b", and an empty relative path gives the root
// itself.
VfsPath SyncViewModel::Combine(const VfsPath& root, const QString& relativePath)
{
    VfsPath path = root;
    for (const QString& part : relativePath.split(u'/', Qt::SkipEmptyParts))
        path = path.AppendName(part);
    return path;
}

// For "a/b/c.txt" this is a/b under the root; a name without a slash lies directly in the root.
VfsPath SyncViewModel::CombineParent(const VfsPath& root, const QString& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    return slash < 0 ? root : Combine(root, relativePath.left(slash));
}

} // namespace Norvane

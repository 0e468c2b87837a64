#include "Norvane.App/ViewModels/SyncViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Services/ImmediateUiDispatcher.h"
#include "Norvane.Core/Compare/ComparePool.h"
#include "Norvane.Core/Compare/IDirectorySyncService.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Operations/IConflictResolver.h"

#include <QSet>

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
    std::shared_ptr<ILocalizationService> Localization;
};

struct SyncViewModel::Built
{
    QList<SyncRowViewModel> Rows;
    bool HasActions = false;
    QString Status;
};

namespace {

constexpr qint64 TimeTolerance = 2 * DateTimeOffset::TicksPerSecond;

// Lets the copy replace a target only while it is what the comparison saw: the same size
// and time (within the tolerance) for a file the row listed, nothing at all where the row
// said the target was absent. Anything else fails the row instead of overwriting what
// nobody compared.
class RowGuardResolver final : public IConflictResolver
{
public:
    RowGuardResolver(bool targetListed, qint64 size, std::optional<DateTimeOffset> modified)
        : m_listed(targetListed)
        , m_size(size)
        , m_modified(modified)
    {
    }

    QFuture<ConflictDecision> ResolveAsync(const ConflictInfo& conflict, CancellationToken) override
    {
        const FileSystemEntry& target = conflict.Target;
        const bool matches = m_listed && !target.IsDirectory && target.Size == m_size && m_modified
            && qAbs(target.Modified.UtcTicks() - m_modified->UtcTicks()) <= TimeTolerance;
        if (!matches)
            return FailedFuture<ConflictDecision>(
                IoError(QStringLiteral("'%1' changed after the comparison.").arg(target.Path.ToString())));
        return QtFuture::makeReadyFuture(ConflictDecision { ConflictAction::Overwrite, false, std::nullopt });
    }

private:
    const bool m_listed;
    const qint64 m_size;
    const std::optional<DateTimeOffset> m_modified;
};

bool CopyOne(IFileSystemProvider& left, const VfsPath& leftRoot, IFileSystemProvider& right, const VfsPath& rightRoot,
    const SyncRowViewModel& row, const std::shared_ptr<IFileSystemProvider>& leftShared,
    const std::shared_ptr<IFileSystemProvider>& rightShared, QSet<VfsPath>& madeFolders, CancellationToken token)
{
    const bool toRight = row.Direction == SyncDirection::ToRight;
    const auto& sourceProvider = toRight ? leftShared : rightShared;
    const auto& targetProvider = toRight ? rightShared : leftShared;
    IFileSystemProvider& target = toRight ? right : left;
    const VfsPath& sourceRoot = toRight ? leftRoot : rightRoot;
    const VfsPath& targetRoot = toRight ? rightRoot : leftRoot;
    std::optional<VfsPath> source;
    std::optional<VfsPath> folder;
    try {
        source = SyncViewModel::Combine(sourceRoot, row.Path());
        folder = SyncViewModel::CombineParent(targetRoot, row.Path());
        // Once per folder and run: ten thousand rows in one folder ask for it once.
        if (!madeFolders.contains(*folder)) {
            target.CreateDirectory(*folder, token);
            madeFolders.insert(*folder);
        }
    } catch (const InvalidDataError&) {
        return false; // a name that cannot be appended safely
    } catch (const IoError&) {
        return false;
    } catch (const AccessDeniedError&) {
        return false;
    } catch (const NotSupportedError&) {
        return false;
    }
    const SyncItem& item = row.Item;
    auto resolver = std::make_shared<RowGuardResolver>(toRight ? row.RightPresent() : row.LeftPresent(),
        toRight ? item.RightSize : item.LeftSize, toRight ? item.RightModified : item.LeftModified);
    CopyOperation operation(sourceProvider, targetProvider, { *source }, *folder, 0, false, true);
    operation.Run(resolver, token);
    return operation.State() == OperationState::Completed;
}

} // namespace

namespace {

template <typename T> T Required(T value, const char* name)
{
    if (!value)
        throw ArgumentError(QString::fromLatin1(name));
    return value;
}

} // namespace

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

SyncViewModel::~SyncViewModel()
{
    Cancel();
    m_run.waitForFinished();
}

void SyncViewModel::SetRecursive(bool value)
{
    SetField(m_recursive, value, &SyncViewModel::RecursiveChanged, "Recursive");
}

void SyncViewModel::SetShowEqual(bool value)
{
    SetField(m_showEqual, value, &SyncViewModel::ShowEqualChanged, "ShowEqual");
}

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
    const bool recursive = m_recursive;
    const bool showEqual = m_showEqual;
    return Start([this, recursive, showEqual](const std::shared_ptr<Shared>& shared, CancellationToken token) {
        try {
            Built built = RunCompare(shared, recursive, showEqual, token);
            Post([built = std::move(built)](SyncViewModel& self) mutable {
                self.ApplyRows(std::move(built.Rows), built.HasActions, std::move(built.Status));
            });
        } catch (const OperationCanceledError&) {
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
    QList<SyncRowViewModel> snapshot;
    for (const SyncRowViewModel& row : m_rows->Rows()) {
        if (row.Direction != SyncDirection::None && !row.Locked)
            snapshot.append(row);
    }
    const bool recursive = m_recursive;
    const bool showEqual = m_showEqual;
    return Start([this, snapshot, recursive, showEqual](
                     const std::shared_ptr<Shared>& shared, CancellationToken token) {
        int done = 0;
        int failed = 0;
        QSet<VfsPath> madeFolders;
        try {
            for (const SyncRowViewModel& row : snapshot) {
                ThrowIfCancellationRequested(token);
                const QString progress = TrFormat(shared->Localization, QStringLiteral("sync.progress"),
                    QStringLiteral("Synchronizing {0}/{1}\u2026"), done + failed + 1, int(snapshot.size()));
                Post([progress](SyncViewModel& self) { self.SetStatus(progress); });
                if (CopyOne(*shared->Left, shared->LeftRoot, *shared->Right, shared->RightRoot, row, shared->Left,
                        shared->Right, madeFolders, token))
                    ++done;
                else
                    ++failed;
            }
            Built built = RunCompare(shared, recursive, showEqual, token);
            const QString final = failed == 0 ? TrFormat(shared->Localization, QStringLiteral("sync.done"),
                                      QStringLiteral("Synchronized {0} item(s)"), done)
                                              : TrFormat(shared->Localization, QStringLiteral("sync.doneFailed"),
                                                  QStringLiteral("Synchronized {0} \u00B7 {1} failed"), done, failed);
            Post([built = std::move(built), final](SyncViewModel& self) mutable {
                self.ApplyRows(std::move(built.Rows), built.HasActions, std::move(built.Status));
                self.SetStatus(final);
            });
        } catch (const OperationCanceledError&) {
            const QString stopped = TrFormat(shared->Localization, QStringLiteral("sync.stoppedDone"),
                QStringLiteral("Stopped \u00B7 {0} done"), done);
            Post([stopped](SyncViewModel& self) { self.SetStatus(stopped); });
        }
    });
}

QFuture<void> SyncViewModel::Start(std::function<void(const std::shared_ptr<Shared>&, CancellationToken)> work)
{
    m_current = std::make_unique<CancellationSource>();
    const CancellationToken token = m_current->get_token();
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
        Post([](SyncViewModel& self) {
            self.m_current.reset();
            self.SetBusy(false);
        });
    });
    return m_run;
}

SyncViewModel::Built SyncViewModel::RunCompare(
    const std::shared_ptr<Shared>& shared, bool recursive, bool showEqual, CancellationToken token)
{
    SyncOptions options;
    options.Recursive = recursive;
    const SyncComparison comparison
        = shared->Engine->Compare(shared->Left, shared->LeftRoot, shared->Right, shared->RightRoot, options, token);
    Built built;
    int differences = 0;
    for (const SyncItem& item : comparison.Items) {
        if (item.Difference != SyncDifference::Equal)
            ++differences;
        else if (!showEqual)
            continue;
        SyncRowViewModel row { item, SyncRowViewModel::DefaultDirection(item.Difference), false };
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

VfsPath SyncViewModel::Combine(const VfsPath& root, const QString& relativePath)
{
    VfsPath path = root;
    for (const QString& part : relativePath.split(u'/', Qt::SkipEmptyParts))
        path = path.AppendName(part);
    return path;
}

VfsPath SyncViewModel::CombineParent(const VfsPath& root, const QString& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    return slash < 0 ? root : Combine(root, relativePath.left(slash));
}

} // namespace Norvane

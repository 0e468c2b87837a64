#include "Norvane.App/Services/FileCommands/FileCommandSteps.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/Operations/IOperationQueue.h"

#include <QPromise>

#include <atomic>

namespace Norvane {

bool IsLocalPath(const VfsPath& path)
{
    return path.Scheme() == QLatin1String("file");
}

FileCommandSteps::FileCommandSteps(FileCommandServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.Registry)
        throw ArgumentError(QStringLiteral("registry"));
    if (!m_services.Queue)
        throw ArgumentError(QStringLiteral("queue"));
    if (!m_services.Trash)
        throw ArgumentError(QStringLiteral("trash"));
    if (!m_services.Dialogs)
        throw ArgumentError(QStringLiteral("dialogs"));
}

QFuture<void> FileCommandSteps::Done()
{
    return QtFuture::makeReadyFuture();
}

QFuture<void> FileCommandSteps::Refresh(const PanelRef& panel)
{
    IPanelFeedback* live = panel.Get();
    return live ? live->RefreshAsync() : Done();
}

void FileCommandSteps::ClearMarks(const PanelRef& panel)
{
    if (IPanelFeedback* live = panel.Get())
        live->ClearMarks();
}

QFuture<void> FileCommandSteps::RefusedName(const PanelRef& panel, const QString& name) const
{
    if (IPanelFeedback* live = panel.Get())
        live->SetErrorText(TrFormat(m_services.Localization, QStringLiteral("op.badName"),
            QStringLiteral("\"{0}\" is not a valid name."), name));
    return Done();
}

QString FileCommandSteps::L(const char* key, const char* english) const
{
    return Tr(m_services.Localization, QString::fromLatin1(key), QString::fromUtf8(english));
}

qint64 FileCommandSteps::SpeedLimitBytesPerSecond() const
{
    if (!m_services.Config)
        return 0;
    return static_cast<qint64>(m_services.Config->Current().TransferSpeedLimitKBps()) * 1024;
}

std::shared_ptr<IFileSystemProvider> FileCommandSteps::ProviderOf(const PanelSelection& selection) const
{
    if (selection.Provider)
        return selection.Provider;
    if (!selection.Folder)
        throw ArgumentError(QStringLiteral("selection"), QStringLiteral("The selection has no folder."));
    return m_services.Registry->GetProvider(*selection.Folder);
}

std::shared_ptr<IFileSystemProvider> FileCommandSteps::ItemsProviderOf(const PanelSelection& selection) const
{
    std::shared_ptr<IFileSystemProvider> shared;
    for (const VfsPath& target : selection.Targets) {
        auto own = m_services.Registry->GetProvider(target);
        if (shared && own != shared)
            return ProviderOf(selection);
        shared = std::move(own);
    }
    return shared ? shared : ProviderOf(selection);
}

bool FileCommandSteps::IsWritable(const PanelSelection& selection) const
{
    return HasFlag(ProviderOf(selection)->Capabilities(), ProviderCapabilities::RandomWrite);
}

QFuture<void> FileCommandSteps::WaitForCompletionAsync(const std::shared_ptr<IFileOperation>& job)
{
    if (IsFinished(job->State()))
        return Done();
    struct Wait
    {
        QPromise<void> Promise;
        std::atomic<bool> Completed { false };
        void Complete()
        {
            if (!Completed.exchange(true))
                Promise.finish();
        }
    };
    auto wait = std::make_shared<Wait>();
    wait->Promise.start();
    QFuture<void> finished = wait->Promise.future();
    // The job's event holds the handler and the handler holds `wait`; the subscription is held
    // by the continuation, never by `wait`, so that nothing holds itself. The continuation
    // drops it when the job has ended, or dies with this object (the context) when the job
    // ends only after the UI loop: a job cancelled at the program's end leaves nothing behind.
    auto updated = std::make_shared<Subscription>(job->Updated().Subscribe([wait](IFileOperation& changed) {
        if (IsFinished(changed.State()))
            wait->Complete();
    }));
    // The job may have ended between the first look and the subscription.
    if (IsFinished(job->State()))
        wait->Complete();
    // The continuation runs on this object's (the UI) thread, never on the worker that
    // raised Updated.
    return ThenOn(this, finished, [updated] { updated->Reset(); });
}

QFuture<void> FileCommandSteps::StartCommand(const std::function<QFuture<void>()>& start, std::function<void()> queued)
{
    // Only the synchronous start of the command sees the hook; a command started by another
    // one's continuation must not take it over.
    struct Restore
    {
        QueuedHook& Slot;
        QueuedHook Previous;
        ~Restore() { Slot = std::move(Previous); }
    } restore { m_starting, std::exchange(m_starting, std::make_shared<QueuedNotice>(std::move(queued))) };
    return start();
}

QFuture<void> FileCommandSteps::EnqueueAndWait(const std::shared_ptr<IFileOperation>& job, const QueuedHook& queued)
{
    m_services.Queue->Enqueue(job);
    QFuture<void> ended = WaitForCompletionAsync(job);
    if (queued)
        queued->Raise();
    return ended;
}

QFuture<void> FileCommandSteps::EnqueueWaitRefresh(const std::shared_ptr<IFileOperation>& job, const PanelRef& marked,
    const PanelRef& refreshed, const QueuedHook& queued)
{
    return ThenOn(this, EnqueueAndWait(job, queued), [marked, refreshed] {
        ClearMarks(marked);
        return Refresh(refreshed);
    }).unwrap();
}

} // namespace Norvane

#pragma once

#include "Norvane.App/Services/FileCommands/FileCommandServices.h"
#include "Norvane.App/Services/PanelSelection.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace Norvane {

class IFileOperation;
class IFileSystemProvider;

// What every family of file commands shares: the services, the texts, and the one step
// that runs a job: enqueue it, wait for its end, then tell the panels. Lives on the UI
// thread and is the context of every continuation of the commands, so nothing continues
// on the queue's worker that ends a job.
class FileCommandSteps final : public QObject
{
    Q_OBJECT

public:
    // ArgumentError naming the first missing required service.
    explicit FileCommandSteps(FileCommandServices services, QObject* parent = nullptr);

    const FileCommandServices& Services() const { return m_services; }

    // Told once, on the UI thread, that a command has put its job on the queue. From then on
    // the command only waits for the job, which the job list shows; the user may start the
    // same command again meanwhile.
    class QueuedNotice
    {
    public:
        explicit QueuedNotice(std::function<void()> queued)
            : m_queued(std::move(queued))
        {
        }
        void Raise()
        {
            if (auto queued = std::exchange(m_queued, nullptr))
                queued();
        }

    private:
        std::function<void()> m_queued;
    };
    using QueuedHook = std::shared_ptr<QueuedNotice>;

    // Runs `start`, which starts one command; that command raises `queued` when its job is on
    // the queue. A family takes the hook at the start of each command (StartingHook) and
    // hands it to the step that enqueues.
    QFuture<void> StartCommand(const std::function<QFuture<void>()>& start, std::function<void()> queued);
    // The hook of the command being started, or null (a drop, a tool window's command).
    const QueuedHook& StartingHook() const { return m_starting; }

    // Enqueues the job, raises `queued`, and completes when the job has ended, however it
    // ended.
    QFuture<void> EnqueueAndWait(const std::shared_ptr<IFileOperation>& job, const QueuedHook& queued = nullptr);
    // Runs the job to its end, then clears the marks of `marked` and refreshes `refreshed`
    // (either may be null, or gone by then).
    QFuture<void> EnqueueWaitRefresh(const std::shared_ptr<IFileOperation>& job, const PanelRef& marked,
        const PanelRef& refreshed, const QueuedHook& queued = nullptr);
    // Completes when the job has ended; the job may have ended already.
    QFuture<void> WaitForCompletionAsync(const std::shared_ptr<IFileOperation>& job);

    static QFuture<void> Done();
    static QFuture<void> Refresh(const PanelRef& panel);
    static void ClearMarks(const PanelRef& panel);
    // Shows the refused name on the panel and ends the command.
    QFuture<void> RefusedName(const PanelRef& panel, const QString& name) const;

    // The provider of the selection's folder.
    std::shared_ptr<IFileSystemProvider> ProviderOf(const PanelSelection& selection) const;
    // The provider of the selection's items themselves when they share one, else the
    // folder's. A search-results listing fronts files of other folders; a job handed only
    // the listing could not tell that they are local files.
    std::shared_ptr<IFileSystemProvider> ItemsProviderOf(const PanelSelection& selection) const;
    bool IsWritable(const PanelSelection& selection) const;
    qint64 SpeedLimitBytesPerSecond() const;
    QString L(const char* key, const char* english) const;

private:
    FileCommandServices m_services;
    QueuedHook m_starting;
};

bool IsLocalPath(const VfsPath& path);

} // namespace Norvane

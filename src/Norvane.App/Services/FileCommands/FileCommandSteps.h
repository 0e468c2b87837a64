#pragma once

#include "Norvane.App/Services/FileCommands/FileCommandServices.h"
#include "Norvane.App/Services/PanelSelection.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>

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

    // Enqueues the job and completes when it has ended, however it ended.
    QFuture<void> EnqueueAndWait(const std::shared_ptr<IFileOperation>& job);
    // Runs the job to its end, then clears the marks of `marked` and refreshes `refreshed`
    // (either may be null, or gone by then).
    QFuture<void> EnqueueWaitRefresh(
        const std::shared_ptr<IFileOperation>& job, const PanelRef& marked, const PanelRef& refreshed);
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
};

bool IsLocalPath(const VfsPath& path);

} // namespace Norvane

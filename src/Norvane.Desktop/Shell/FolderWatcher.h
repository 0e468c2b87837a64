#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace Norvane {

class FilePanelViewModel;

namespace Platform {
class DirectoryWatcher;
enum class DirectoryChange;
} // namespace Platform

// Keeps one panel in step with its local folder on disk. Changes of names and contents
// refresh the panel once a burst has been quiet for 350 ms, and at least every 2 s while a
// burst never ends; an overflow of the kernel's queue and the folder's own removal refresh
// at once. Every 1.5 s a check off the UI thread asks whether the folder is still there
// and refreshes the panel when it is not (the panel then moves to the nearest existing
// folder). While the panel's path box or an inline rename is open nothing refreshes under
// the user's typing; one refresh follows when it closes. Only folders of scheme "file" are
// watched; other panels refresh on request only.
class FolderWatcher : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("Norvane.App/ViewModels/FilePanelViewModel.h")
public:
    static constexpr int QuietMilliseconds = 350;
    static constexpr int MaximumDelayMilliseconds = 2000;
    static constexpr int PresenceMilliseconds = 1500;

    explicit FolderWatcher(QObject* parent = nullptr);
    ~FolderWatcher() override;

    // Follows another panel (a side switched tabs), or none.
    void SetPanel(FilePanelViewModel* panel);
    FilePanelViewModel* Panel() const;
    // The folder watched now; empty when there is none. A new folder's watch is set up off
    // the UI thread, so this names it a moment after the panel arrived there.
    QString WatchedFolder() const;

signals:
    // A refresh of the panel was started.
    void RefreshStarted();

private:
    struct Mailbox;

    void UpdateWatcher();
    void Adopt(quint64 generation, std::shared_ptr<Platform::DirectoryWatcher> watcher);
    void OnChange(quint64 generation, Platform::DirectoryChange change);
    void Bump();
    void RefreshFromWatcher();
    void CheckPresence();
    bool IsPanelBusy() const;

    QPointer<FilePanelViewModel> m_panel;
    QMetaObject::Connection m_pathChanged;
    std::shared_ptr<Mailbox> m_mailbox;
    std::shared_ptr<Platform::DirectoryWatcher> m_watcher;
    // The local folder a watch was asked for (empty for none), and whether it is still coming.
    QString m_folder;
    bool m_watchPending = false;
    // Events and watches of a replaced folder may still be queued; they carry an older number.
    quint64 m_generation = 0;
    QTimer m_quiet;
    QTimer m_deadline;
    QTimer m_presence;
};

} // namespace Norvane

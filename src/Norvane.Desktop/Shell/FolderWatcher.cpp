#include "Norvane.Desktop/Shell/FolderWatcher.h"

#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/Platform/DirectoryWatcher.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QThreadPool>

#include <sys/stat.h>

namespace Norvane {

namespace {

// The panel's folder when it is a local one; empty otherwise.
QString LocalFolderOf(const FilePanelViewModel* panel)
{
    if (!panel || !panel->CurrentPath() || panel->CurrentPath()->Scheme() != QLatin1String("file"))
        return {};
    return panel->CurrentPath()->Path();
}

bool FolderExists(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(Platform::EncodePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

FolderWatcher::FolderWatcher(QObject* parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(QuietMilliseconds);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(MaximumDelayMilliseconds);
    m_presence.setSingleShot(true);
    m_presence.setInterval(PresenceMilliseconds);
    connect(&m_quiet, &QTimer::timeout, this, &FolderWatcher::RefreshFromWatcher);
    connect(&m_deadline, &QTimer::timeout, this, &FolderWatcher::RefreshFromWatcher);
    connect(&m_presence, &QTimer::timeout, this, &FolderWatcher::CheckPresence);
    m_presence.start();
}

FolderWatcher::~FolderWatcher()
{
    // Joins the reader thread before anything it posts to could go away.
    m_watcher.reset();
}

void FolderWatcher::SetPanel(FilePanelViewModel* panel)
{
    if (m_panel == panel)
        return;
    disconnect(m_pathChanged);
    m_panel = panel;
    m_quiet.stop();
    m_deadline.stop();
    if (panel)
        m_pathChanged
            = connect(panel, &FilePanelViewModel::CurrentPathTextChanged, this, &FolderWatcher::UpdateWatcher);
    UpdateWatcher();
}

FilePanelViewModel* FolderWatcher::Panel() const
{
    return m_panel;
}

QString FolderWatcher::WatchedFolder() const
{
    return m_watcher ? m_watcher->Folder() : QString();
}

void FolderWatcher::UpdateWatcher()
{
    m_watcher.reset();
    const quint64 generation = ++m_generation;
    const QString folder = LocalFolderOf(m_panel);
    if (folder.isEmpty())
        return;
    try {
        m_watcher = std::make_unique<Platform::DirectoryWatcher>(
            folder, [this, generation](Platform::DirectoryChange change) {
                // The reader's thread: only a post to the UI thread, dropped when this is gone.
                QMetaObject::invokeMethod(
                    this, [this, generation, change] { OnChange(generation, change); }, Qt::QueuedConnection);
            });
    } catch (const std::exception&) {
        // A folder that cannot be watched is still listed; the presence check covers its
        // disappearance.
    }
}

void FolderWatcher::OnChange(quint64 generation, Platform::DirectoryChange change)
{
    if (generation != m_generation)
        return;
    if (change == Platform::DirectoryChange::Changed) {
        Bump();
        return;
    }
    // Changes were lost, or the folder itself went away: no reason to wait.
    RefreshFromWatcher();
}

void FolderWatcher::Bump()
{
    m_quiet.start();
    // The first change of a burst sets the latest moment of its refresh.
    if (!m_deadline.isActive())
        m_deadline.start();
}

bool FolderWatcher::IsPanelBusy() const
{
    return m_panel && (m_panel->IsEditingPath() || m_panel->EditingItem());
}

void FolderWatcher::RefreshFromWatcher()
{
    m_quiet.stop();
    m_deadline.stop();
    if (!m_panel)
        return;
    if (IsPanelBusy()) {
        // Held until the box closes; looked at again a moment later.
        m_quiet.start();
        return;
    }
    m_panel->RefreshAsync();
    emit RefreshStarted();
}

void FolderWatcher::CheckPresence()
{
    const QPointer<FilePanelViewModel> panel = m_panel;
    const QString folder = LocalFolderOf(panel);
    if (folder.isEmpty()) {
        m_presence.start();
        return;
    }
    // A copy of the path goes to the pool: a slow or vanished drive never blocks the UI.
    RunAsync(QThreadPool::globalInstance(), [folder] {
        return FolderExists(folder);
    }).then(this, [this, panel, folder](QFuture<bool> checked) {
        bool exists = true;
        try {
            exists = checked.result();
        } catch (const std::exception&) {
            // Tried again at the next check.
        }
        if (!exists && panel && panel == m_panel && LocalFolderOf(panel) == folder)
            RefreshFromWatcher();
        m_presence.start();
    });
}

} // namespace Norvane

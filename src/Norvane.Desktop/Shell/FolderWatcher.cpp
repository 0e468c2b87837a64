#include "Norvane.Desktop/Shell/FolderWatcher.h"

#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/ModelContinuation.h"
#include "Norvane.Core/Platform/DirectoryWatcher.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QThreadPool>

#include <ctime>
#include <functional>
#include <mutex>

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

qint64 Nanoseconds(const timespec& time)
{
    return static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The clock the kernel stamps changes from (or a floor of it): a change after this reading
// never carries an earlier stamp, while one a tick before it may carry the same.
qint64 StampClockNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return Nanoseconds(now);
}

// Whether names in the folder may have been created, removed or renamed since the reading.
bool NamesChangedSince(const QString& folder, qint64 since)
{
    struct stat st
    {
    };
    return ::stat(Platform::EncodePath(folder).constData(), &st) == 0 && Nanoseconds(st.st_mtim) >= since;
}

} // namespace

// What the pool and the watcher's reader thread post through. A post reaches the folder
// watcher only while it is alive: its destructor closes the box under the same lock before
// anything else goes, and Qt drops events still queued for a destroyed object.
struct FolderWatcher::Mailbox
{
    std::mutex Lock;
    FolderWatcher* Owner = nullptr;

    void Post(std::function<void(FolderWatcher&)> work)
    {
        const std::lock_guard lock(Lock);
        if (!Owner)
            return;
        FolderWatcher* owner = Owner;
        QMetaObject::invokeMethod(
            owner, [owner, work = std::move(work)] { work(*owner); }, Qt::QueuedConnection);
    }

    void Close()
    {
        const std::lock_guard lock(Lock);
        Owner = nullptr;
    }
};

FolderWatcher::FolderWatcher(QObject* parent)
    : QObject(parent)
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->Owner = this;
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
    // From here on neither the pool nor a reader thread posts to this object.
    m_mailbox->Close();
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
    // Adding the kernel's watch walks every entry of the folder (tens of milliseconds for a
    // big one) and starts a thread: the pool does it, on a copy of the path. Until the watch
    // stands, changes would go unseen; rather than listing the folder once more when it
    // stands, the pool compares the folder's own stamps with the moment it was asked, so
    // names created, removed or renamed meanwhile still refresh the panel, and a folder that
    // did not change is not listed again. Writes into existing files in that moment are seen
    // with the next change or refresh.
    ThreadPools::Disk()->start([mailbox = m_mailbox, folder, generation, asked = StampClockNow()] {
        std::shared_ptr<Platform::DirectoryWatcher> watcher;
        try {
            watcher = std::make_shared<Platform::DirectoryWatcher>(
                folder, [mailbox, generation](Platform::DirectoryChange change) {
                    mailbox->Post([generation, change](FolderWatcher& owner) { owner.OnChange(generation, change); });
                });
        } catch (const std::exception&) {
            // A folder that cannot be watched is still listed; the presence check covers its
            // disappearance.
            return;
        }
        if (NamesChangedSince(folder, asked)) {
            mailbox->Post(
                [generation](FolderWatcher& owner) { owner.OnChange(generation, Platform::DirectoryChange::Changed); });
        }
        // A watch nobody takes any more ends wherever its last holder lets it go.
        mailbox->Post([generation, watcher](FolderWatcher& owner) { owner.Adopt(generation, watcher); });
    });
}

void FolderWatcher::Adopt(quint64 generation, std::shared_ptr<Platform::DirectoryWatcher> watcher)
{
    if (generation == m_generation)
        m_watcher = std::move(watcher);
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
    QFuture<bool> present = RunAsync(QThreadPool::globalInstance(), [folder] { return FolderExists(folder); });
    ThenOn(this, present, [this, panel, folder](QFuture<bool> checked) {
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

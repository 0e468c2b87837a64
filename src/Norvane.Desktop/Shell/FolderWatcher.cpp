#include "Norvane.Desktop/Shell/FolderWatcher.h"

#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/Platform/DirectoryWatcher.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Threading.h"

#include <QCoreApplication>
#include <QFuture>
#include <QThreadPool>

#include <ctime>
#include <functional>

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

// What the pool and the watcher's reader thread post through. Posts go to the application
// object, which outlives every watcher, and reach the folder watcher on the UI thread only if
// it is still alive there; the guard is set once, before any post, and never changed.
struct FolderWatcher::Mailbox
{
    QPointer<FolderWatcher> Owner;

    void Post(std::function<void(FolderWatcher&)> work) const
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [owner = Owner, work = std::move(work)] {
                if (owner)
                    work(*owner);
            },
            Qt::QueuedConnection);
    }
};

namespace {

// Ending a watch joins its reader thread and closes the kernel's watch: the pool does it.
void Retire(std::shared_ptr<Platform::DirectoryWatcher> watcher)
{
    if (watcher)
        ThreadPools::Disk()->start([watcher = std::move(watcher)]() mutable { watcher.reset(); });
}

// Kernel stamps come from a coarse clock that may lag the wall clock a tick or two.
constexpr qint64 StampSlackNanoseconds = 20'000'000;

} // namespace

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
    Retire(std::move(m_watcher));
}

void FolderWatcher::SetPanel(FilePanelViewModel* panel)
{
    if (m_panel == panel)
        return;
    disconnect(m_pathChanged);
    m_panel = panel;
    m_quiet.stop();
    m_deadline.stop();
    // Every listing that is swapped in raises the title, also one whose path text stays in
    // another scheme; the same folder keeps its watch.
    if (panel)
        m_pathChanged = connect(panel, &FilePanelViewModel::TabTitleChanged, this, [this] {
            if (LocalFolderOf(m_panel) != m_folder)
                UpdateWatcher();
        });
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
    Retire(std::move(m_watcher));
    const quint64 generation = ++m_generation;
    const QString folder = LocalFolderOf(m_panel);
    m_folder = folder;
    m_watchPending = !folder.isEmpty();
    if (folder.isEmpty())
        return;
    // Changes since the shown listing began reading the folder may be missing from it.
    const qint64 listed = m_panel->ListedSinceMs();
    const qint64 asked = listed > 0 ? listed * 1'000'000 - StampSlackNanoseconds : StampClockNow();
    // Adding the kernel's watch walks every entry of the folder (tens of milliseconds for a
    // big one) and starts a thread: the pool does it, on a copy of the path. Until the watch
    // stands, changes would go unseen; rather than listing the folder once more when it
    // stands, the pool compares the folder's own stamps with the moment its listing began, so
    // names created, removed or renamed meanwhile still refresh the panel, and a folder that
    // did not change is not listed again. Writes into existing files in that moment are seen
    // with the next change or refresh.
    ThreadPools::Disk()->start([mailbox = m_mailbox, folder, generation, asked] {
        std::shared_ptr<Platform::DirectoryWatcher> watcher;
        try {
            watcher = std::make_shared<Platform::DirectoryWatcher>(
                folder, [mailbox, generation](Platform::DirectoryChange change) {
                    mailbox->Post([generation, change](FolderWatcher& owner) { owner.OnChange(generation, change); });
                });
        } catch (const std::exception&) {
            // A folder that cannot be watched is still listed; the presence check covers its
            // disappearance and tries the watch again.
            mailbox->Post([generation](FolderWatcher& owner) { owner.Adopt(generation, nullptr); });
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
    if (generation != m_generation)
        return Retire(std::move(watcher));
    m_watcher = std::move(watcher);
    m_watchPending = false;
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
    // A folder that went away ended its watch; one made again at the same path gets a new
    // one (a listing that stays at the same path raises no change of folder).
    if (change == Platform::DirectoryChange::Gone)
        UpdateWatcher();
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
        const bool current = panel && panel == m_panel && LocalFolderOf(panel) == folder;
        if (!exists && current)
            RefreshFromWatcher();
        else if (exists && current && !m_watcher && !m_watchPending)
            UpdateWatcher(); // a watch that could not be made, or ended, is tried again
        m_presence.start();
    });
}

} // namespace Norvane

/*
 * Saves the tabs of both panel sides in the settings, restores them at start or from a named tab
 * set, and moves panels off a closed connection. A restore has two stages: the disk pool checks
 * the folders and fills SideRestore::Targets, then a continuation on this object sets up the
 * panels and starts their navigation. SnapshotSide supplies the tabs for the session and for tab
 * sets alike, and takes local folders only. The futures of a restore end when its navigations have
 * ended, successful or not. Without settings nothing is saved, and a start uses the given paths or
 * the default folders.
 */
#include "Norvane.App/ViewModels/TabSession.h"

#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/SettingsListEdit.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/PanelSideViewModel.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/Threading.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QStandardPaths>

#include <algorithm>

namespace Norvane {

Q_LOGGING_CATEGORY(lcSession, "norvane.session")

namespace {

const QString LocalScheme = QStringLiteral("file");

QFuture<void> Done()
{
    return QtFuture::makeReadyFuture();
}

// A panel without a path is not local, so callers may dereference the path once this is true.
bool IsLocal(const std::optional<VfsPath>& path)
{
    return path && path->Scheme() == LocalScheme;
}

// Completes when every future has ended, however each ended: the panels show their own
// navigation errors, so a restore never fails as a whole.
QFuture<void> AllEnded(QList<QFuture<void>> futures)
{
    if (futures.isEmpty())
        return Done();
    return QtFuture::whenAll(futures.begin(), futures.end()).then([](const QList<QFuture<void>>&) {});
}

bool IsExistingFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Home, or the current folder when the account has no home; "/" when neither exists.
// Blocking (file system checks): pool threads only.
QString ExistingHome()
{
    QString home = QDir::homePath();
    if (home.isEmpty())
        home = QDir::currentPath();
    return IsExistingFolder(home) ? home : QDir::rootPath();
}

// Documents, else Home, else "/": a new account (and a test machine) often has no
// Documents folder, and a start in a missing folder would only show an error.
QString ExistingDocuments()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return IsExistingFolder(documents) ? documents : ExistingHome();
}

// Trimming serves only the test for a blank path; the saved text is used as it stands. The
// fallback is not checked here, because callers pass a folder from ExistingHome or
// ExistingDocuments.
VfsPath ResolveStart(const std::optional<QString>& saved, const QString& fallback)
{
    if (saved && !saved->trimmed().isEmpty() && IsExistingFolder(*saved))
        return VfsPath::FromLocal(*saved);
    return VfsPath::FromLocal(fallback);
}

} // namespace

// What a side is restored to: the saved tabs (or only the start folder) with their folders
// already checked on the disk pool.
struct TabSession::SideRestore
{
    QList<TabConfig> Tabs;
    // Comes from the settings unchecked and is clamped to the tabs when it is applied.
    int ActiveIndex = 0;
    // Counts only when there are no saved tabs.
    std::optional<QString> StartPath;
    // Filled on the pool: one target per saved tab, or the one start target.
    QList<VfsPath> Targets;
};

TabSession::TabSession(std::shared_ptr<IConfigService> settings, PanelSideViewModel* left, PanelSideViewModel* right,
    PanelFactory createPanel, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_left(left)
    , m_right(right)
    , m_createPanel(std::move(createPanel))
{
}

TabSession::~TabSession() = default;

QFuture<void> TabSession::InitializeAsync(
    const std::optional<QString>& leftStartPath, const std::optional<QString>& rightStartPath)
{
    // Shared, because the pool work and the continuation both use the plans after this call has
    // returned.
    auto left = std::make_shared<SideRestore>();
    auto right = std::make_shared<SideRestore>();
    left->StartPath = leftStartPath;
    right->StartPath = rightStartPath;
    if (m_settings) {
        // Everything needed is copied out here, so the pool thread does not read the live
        // settings.
        const NorvaneConfig& config = m_settings->Current();
        left->Tabs = config.LeftTabs();
        left->ActiveIndex = config.LeftActiveTab();
        right->Tabs = config.RightTabs();
        right->ActiveIndex = config.RightActiveTab();
    }
    // Existence checks touch the disk (a dead network mount can hang them): the pool does
    // them, the UI thread only builds the tabs.
    QFuture<void> resolved = RunAsync(ThreadPools::Disk(), [left, right] {
        const auto resolve = [](SideRestore& side, const QString& fallback) {
            // Without saved tabs a side gets exactly one target, from its start path or the
            // fallback. The left side falls back to Home, the right one to Documents.
            if (side.Tabs.isEmpty()) {
                side.Targets = { ResolveStart(side.StartPath, fallback) };
                return;
            }
            for (const TabConfig& tab : side.Tabs)
                side.Targets.append(ResolveStart(tab.Path, fallback));
        };
        resolve(*left, ExistingHome());
        resolve(*right, ExistingDocuments());
    });
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    ThenOn(this, resolved, [this, left, right, promise](QFuture<void>) {
        QList<QFuture<void>> navigations;
        for (const auto& [side, plan] : { std::pair { m_left, left }, std::pair { m_right, right } }) {
            // Three saved tabs need three targets, and none needs the single start target.
            if (plan->Targets.size() != std::max<qsizetype>(plan->Tabs.size(), 1))
                continue; // the checks failed: the side stays as it is
            if (plan->Tabs.isEmpty()) {
                navigations.append(side->ActiveTab()->NavigateCoreAsync(plan->Targets.at(0), true));
                continue;
            }
            for (qsizetype i = 0; i < plan->Tabs.size(); ++i) {
                // The tab the side already has takes the first saved entry, and new panels are
                // made for the rest: three saved tabs create two panels. The side must therefore
                // hold a tab before the restore.
                FilePanelViewModel* panel = side->TabList().value(0);
                if (i > 0) {
                    panel = m_createPanel(side->Title());
                    side->Add(panel);
                }
                panel->SetIsPinned(plan->Tabs[i].Pinned);
                navigations.append(panel->NavigateCoreAsync(plan->Targets[i], true));
            }
            // A saved index may no longer fit: with three tabs, 7 becomes 2 and -1 becomes 0.
            const int index = std::clamp(plan->ActiveIndex, 0, side->Count() - 1);
            side->SetActiveTab(side->TabList().at(index));
        }
        ThenOn(this, AllEnded(navigations), [promise](QFuture<void>) { promise->finish(); });
    });
    return promise->future();
}

// The index counts saved tabs, not visible ones. With a remote tab, then local A and B, and B
// active, the result is A and B with index 1. If the active tab is not local, the index stays 0.
void TabSession::SnapshotSide(const PanelSideViewModel* side, QList<TabConfig>& tabs, int& activeIndex) const
{
    tabs.clear();
    activeIndex = 0;
    for (const FilePanelViewModel* tab : side->TabList()) {
        if (!IsLocal(tab->CurrentPath()))
            continue;
        if (tab == side->ActiveTab())
            activeIndex = static_cast<int>(tabs.size());
        TabConfig config;
        config.Path = tab->CurrentPath()->Path();
        config.Pinned = tab->IsPinned();
        tabs.append(config);
    }
}

void TabSession::SaveSessionState()
{
    if (!m_settings)
        return;
    NorvaneConfig& config = m_settings->Current();
    const auto localPathOf = [](const FilePanelViewModel* panel) -> std::optional<QString> {
        if (panel == nullptr || !IsLocal(panel->CurrentPath()))
            return std::nullopt;
        return panel->CurrentPath()->Path();
    };
    // An active tab that is not local clears the saved panel path instead of leaving the old one.
    config.SetLeftPanelPath(localPathOf(m_left->ActiveTab()));
    config.SetRightPanelPath(localPathOf(m_right->ActiveTab()));
    int leftActive = 0;
    int rightActive = 0;
    // The lists are rewritten in place in the current settings, while the indexes go through
    // locals because they have setters.
    SnapshotSide(m_left, config.LeftTabs(), leftActive);
    SnapshotSide(m_right, config.RightTabs(), rightActive);
    config.SetLeftActiveTab(leftActive);
    config.SetRightActiveTab(rightActive);
    // The window has closed: there is nobody left to tell, and a throw here would end the
    // shut-down. A settings file the program could not read refuses every save on purpose.
    try {
        m_settings->Store().Save(config);
    } catch (const std::exception& error) {
        qCWarning(lcSession) << "The open tabs were not saved:" << error.what();
    }
}

QList<TabSetConfig> TabSession::TabSets() const
{
    return m_settings ? m_settings->Current().TabSets() : QList<TabSetConfig>();
}

void TabSession::SaveTabSet(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (!m_settings || trimmed.isEmpty())
        return;
    TabSetConfig set;
    set.Name = trimmed;
    QList<TabConfig> left;
    QList<TabConfig> right;
    SnapshotSide(m_left, left, set.LeftActive);
    SnapshotSide(m_right, right, set.RightActive);
    set.Left = left;
    set.Right = right;
    // A set whose name differs only in case is overwritten where it stands and takes the new
    // spelling; otherwise the set goes to the end of the list.
    ChangeListAndSave(*m_settings, m_settings->Current().TabSets(), [&](QList<TabSetConfig>& sets) {
        const auto same = std::find_if(sets.begin(), sets.end(),
            [&](const TabSetConfig& s) { return EqualsOrdinalIgnoreCase(s.Name.value_or(QString()), trimmed); });
        if (same != sets.end())
            *same = set;
        else
            sets.append(set);
        return true;
    });
}

bool TabSession::DeleteTabSet(const QString& name)
{
    if (!m_settings)
        return false;
    // The name is matched regardless of case but not trimmed, unlike in SaveTabSet. The inner
    // result says whether a set was removed.
    return ChangeListAndSave(*m_settings, m_settings->Current().TabSets(), [&](QList<TabSetConfig>& sets) {
        return sets.removeIf([&](const TabSetConfig& s) {
            return EqualsOrdinalIgnoreCase(s.Name.value_or(QString()), name);
        }) > 0;
    });
}

QFuture<bool> TabSession::LoadTabSetAsync(const QString& name)
{
    const QList<TabSetConfig> sets = TabSets();
    const auto found = std::find_if(sets.begin(), sets.end(),
        [&](const TabSetConfig& s) { return EqualsOrdinalIgnoreCase(s.Name.value_or(QString()), name); });
    if (found == sets.end())
        return QtFuture::makeReadyFuture(false);
    // The iterator points into a local copy of the sets, so the tabs are copied into the plans
    // before this call returns.
    auto left = std::make_shared<SideRestore>();
    auto right = std::make_shared<SideRestore>();
    left->Tabs = found->Left.value_or(QList<TabConfig>());
    left->ActiveIndex = found->LeftActive;
    right->Tabs = found->Right.value_or(QList<TabConfig>());
    right->ActiveIndex = found->RightActive;
    QFuture<void> resolved = RunAsync(ThreadPools::Disk(), [left, right] {
        // Both sides fall back to Home here, unlike at start.
        const QString home = ExistingHome();
        for (SideRestore* side : { left.get(), right.get() }) {
            for (const TabConfig& tab : side->Tabs)
                side->Targets.append(ResolveStart(tab.Path, home));
        }
    });
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    ThenOn(this, resolved, [this, left, right, promise](QFuture<void>) {
        QList<QFuture<void>> navigations;
        for (const auto& [side, plan] : { std::pair { m_left, left }, std::pair { m_right, right } }) {
            if (plan->Tabs.isEmpty() || plan->Targets.size() != plan->Tabs.size())
                continue; // an empty list leaves the side as it is
            // The old tabs are listed before new ones are added and removed only afterwards, so
            // the side is never without a tab in between.
            const QList<FilePanelViewModel*> previous = side->TabList();
            QList<FilePanelViewModel*> added;
            for (qsizetype i = 0; i < plan->Tabs.size(); ++i) {
                FilePanelViewModel* panel = m_createPanel(side->Title());
                panel->SetIsPinned(plan->Tabs[i].Pinned);
                side->Add(panel);
                navigations.append(panel->NavigateCoreAsync(plan->Targets[i], true));
                added.append(panel);
            }
            for (FilePanelViewModel* old : previous)
                side->Remove(old); // pinned ones too: the set replaces the side
            side->SetActiveTab(added.at(std::clamp(plan->ActiveIndex, 0, static_cast<int>(added.size()) - 1)));
        }
        ThenOn(this, AllEnded(navigations), [promise](QFuture<void>) {
            // True means the set was found, even if some panels could not open their folder; an
            // unknown name has already returned false.
            promise->addResult(true);
            promise->finish();
        });
    });
    return promise->future();
}

// Panels leaving a closed connection, one after another.
struct TabSession::PanelMove
{
    // Guarded pointers, because a tab may be closed while an earlier panel is still navigating;
    // its entry then reads as null.
    QList<QPointer<FilePanelViewModel>> Panels;
    qsizetype Next = 0;
    // Taken without the check in ExistingHome, which blocks and belongs on a pool thread.
    VfsPath Home = VfsPath::FromLocal(QDir::homePath());
    QPromise<void> Promise;
};

QFuture<void> TabSession::MovePanelsOffConnectionAsync(const QString& connectionId)
{
    // An empty id would match any path whose authority is empty, so it moves nothing.
    if (connectionId.isEmpty())
        return Done();
    auto move = std::make_shared<PanelMove>();
    for (PanelSideViewModel* side : { m_left, m_right }) {
        for (FilePanelViewModel* panel : side->TabList()) {
            const auto& path = panel->CurrentPath();
            if (path && path->Authority() == connectionId)
                move->Panels.append(panel);
        }
    }
    move->Promise.start();
    QFuture<void> result = move->Promise.future();
    // If no panel matched, this finishes the promise at once and the returned future has already
    // ended.
    MoveNextPanel(move);
    return result;
}

void TabSession::MoveNextPanel(const std::shared_ptr<PanelMove>& move)
{
    // Each panel's navigation is awaited before the next starts.
    while (move->Next < move->Panels.size()) {
        // Next advances before the navigation starts, so the continuation resumes with the
        // following panel, even after a failed navigation. With three panels and the second closed
        // meanwhile, the first moves, then the third, and then the promise finishes.
        FilePanelViewModel* panel = move->Panels[move->Next++];
        if (panel == nullptr)
            continue; // closed meanwhile
        ThenOn(this, panel->NavigateCoreAsync(move->Home, true), [this, move](QFuture<void>) { MoveNextPanel(move); });
        return;
    }
    move->Promise.finish();
}

} // namespace Norvane

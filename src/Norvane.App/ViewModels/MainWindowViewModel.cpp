#include "Norvane.App/ViewModels/MainWindowViewModel.h"

#include "Norvane.App/Actions/ActionGlyphs.h"
#include "Norvane.App/Actions/FunctionKeyBar.h"
#include "Norvane.App/Actions/IActionRegistry.h"
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/ICommandRunner.h"
#include "Norvane.App/Services/IFileOperationCoordinator.h"
#include "Norvane.App/Services/IMacroService.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/Services/IToolbarService.h"
#include "Norvane.App/ViewModels/ColumnLayoutViewModel.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/FolderTreeViewModel.h"
#include "Norvane.App/ViewModels/OperationQueueViewModel.h"
#include "Norvane.App/ViewModels/PanelSideViewModel.h"
#include "Norvane.App/ViewModels/ViewerViewModel.h"
#include "Norvane.Core/Compare/DirectoryComparer.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace Norvane {

Q_LOGGING_CATEGORY(lcSession, "norvane.session")

namespace {

const QString LocalScheme = QStringLiteral("file");

QFuture<void> Done()
{
    return QtFuture::makeReadyFuture();
}

// What a file command acts on in that panel; nothing when there is no panel.
PanelSelection Sel(FilePanelViewModel* panel)
{
    return panel ? panel->Selection() : PanelSelection {};
}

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

VfsPath ResolveStart(const std::optional<QString>& saved, const QString& fallback)
{
    if (saved && !saved->trimmed().isEmpty() && IsExistingFolder(*saved))
        return VfsPath::FromLocal(*saved);
    return VfsPath::FromLocal(fallback);
}

QString TrimQuotes(QString text)
{
    while (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    return text;
}

} // namespace

// What a side is restored to: the saved tabs (or only the start folder) with their folders
// already checked on the disk pool.
struct MainWindowViewModel::SideRestore
{
    QList<TabConfig> Tabs;
    int ActiveIndex = 0;
    std::optional<QString> StartPath;
    // Filled on the pool: one target per saved tab, or the one start target.
    QList<VfsPath> Targets;
};

MainWindowViewModel::MainWindowViewModel(std::shared_ptr<IThemeService> theme, std::shared_ptr<IVfsRegistry> registry,
    std::shared_ptr<IVolumeService> volumes, std::shared_ptr<IFileOperationCoordinator> coordinator,
    std::shared_ptr<OperationQueueViewModel> operationQueue, std::shared_ptr<ICommandRunner> commandRunner,
    std::shared_ptr<IFileColorClassifier> classifier, std::shared_ptr<IActionRegistry> actions,
    std::shared_ptr<IToolbarService> toolbar, std::shared_ptr<IMacroService> macros,
    std::shared_ptr<IConnectionGateway> connections, std::shared_ptr<ILocalizationService> localization,
    std::shared_ptr<IConfigService> settings, std::shared_ptr<IFileLauncher> launcher,
    std::shared_ptr<IElevatedBrowseGateway> elevatedBrowse, QObject* parent)
    : ViewModelBase(parent)
    , m_theme(std::move(theme))
    , m_registry(std::move(registry))
    , m_volumes(std::move(volumes))
    , m_coordinator(std::move(coordinator))
    , m_operationQueue(std::move(operationQueue))
    , m_commandRunner(std::move(commandRunner))
    , m_classifier(std::move(classifier))
    , m_actions(std::move(actions))
    , m_toolbar(std::move(toolbar))
    , m_macros(std::move(macros))
    , m_connections(std::move(connections))
    , m_localization(std::move(localization))
    , m_settings(std::move(settings))
    , m_launcher(std::move(launcher))
    , m_elevatedBrowse(std::move(elevatedBrowse))
{
    if (!m_registry)
        throw ArgumentError(QStringLiteral("registry"), QStringLiteral("The main window needs the file systems."));
    if (!m_volumes)
        throw ArgumentError(QStringLiteral("volumes"), QStringLiteral("The main window needs the drive list."));

    m_toolbarButtons = new ToolbarButtonList(
        {
            { "Label", [](const ToolbarButtonViewModel& b) { return QVariant(b.Label); } },
            { "ActionId", [](const ToolbarButtonViewModel& b) { return QVariant(b.ActionId); } },
            { "Glyph", [](const ToolbarButtonViewModel& b) { return QVariant(b.Glyph); } },
            { "Kind", [](const ToolbarButtonViewModel& b) { return QVariant(static_cast<int>(b.Kind)); } },
            { "Command", [](const ToolbarButtonViewModel& b) { return QVariant(b.Command); } },
            { "Arguments", [](const ToolbarButtonViewModel& b) { return QVariant(b.Arguments); } },
            { "IsSeparator", [](const ToolbarButtonViewModel& b) { return QVariant(b.IsSeparator()); } },
            { "IsButton", [](const ToolbarButtonViewModel& b) { return QVariant(b.IsButton()); } },
        },
        this);
    m_columns = new ColumnLayoutViewModel(m_settings, this);
    m_functionKeys = FunctionKeyBar::Build(m_actions.get(), m_functionKeyLayer, m_localization.get());
    m_quickView = new ViewerViewModel(m_localization, this);
    m_quickViewTimer = new QTimer(this);
    m_quickViewTimer->setSingleShot(true);
    m_quickViewTimer->setInterval(QuickViewDelayMilliseconds);
    connect(m_quickViewTimer, &QTimer::timeout, this, [this] { RefreshQuickViewAsync(); });
    m_folderTree = new FolderTreeViewModel(m_registry, m_volumes, this);
    connect(m_folderTree, &FolderTreeViewModel::NavigateRequested, this, [this](const VfsPath& path) {
        if (FilePanelViewModel* panel = ActivePanelOrNull())
            panel->NavigateCoreAsync(path, true);
    });

    m_leftSide = new PanelSideViewModel(QStringLiteral("Left"), CreatePanel(QStringLiteral("Left")), this);
    m_rightSide = new PanelSideViewModel(QStringLiteral("Right"), CreatePanel(QStringLiteral("Right")), this);
    for (PanelSideViewModel* side : { m_leftSide, m_rightSide })
        connect(side, &PanelSideViewModel::ActiveTabChanged, this, [this, side] { OnSideActiveTabChanged(side); });
    m_activeSide = m_leftSide;
    m_leftSide->SetIsActive(true);
    WatchActivePanelForQuickView();

    if (m_macros)
        m_macroSubscription = m_macros->RecordingChanged().Subscribe(
            [this] { RaisePropertyChanged(&MainWindowViewModel::IsRecordingMacroChanged, "IsRecordingMacro"); });
    if (m_localization) {
        m_languageSubscription = m_localization->LanguageChanged().Subscribe([this] {
            RebuildFunctionKeys();
            RebuildToolbar();
        });
    }
    RebuildToolbar();
}

MainWindowViewModel::~MainWindowViewModel()
{
    m_quickViewLoad.request_stop();
    disconnect(m_quickViewWatch);
    // The panels go first: they point at the shared column layout and the tree, which are
    // children made before them.
    m_quickViewPanel = nullptr;
    for (PanelSideViewModel* side : { m_leftSide, m_rightSide }) {
        disconnect(side, nullptr, this, nullptr);
        delete side;
    }
    m_leftSide = m_rightSide = m_activeSide = nullptr;
}

// ---------------------------------------------------------------- sides and panels

PanelSideViewModel* MainWindowViewModel::InactiveSide() const
{
    return m_activeSide == m_leftSide ? m_rightSide : m_leftSide;
}

FilePanelViewModel* MainWindowViewModel::ActivePanel() const
{
    return m_activeSide->ActiveTab();
}

FilePanelViewModel* MainWindowViewModel::ActivePanelOrNull() const
{
    return m_activeSide ? m_activeSide->ActiveTab() : nullptr;
}

FilePanelViewModel* MainWindowViewModel::InactivePanel() const
{
    return InactiveSide()->ActiveTab();
}

FilePanelViewModel* MainWindowViewModel::LeftPanel() const
{
    return m_leftSide->ActiveTab();
}

FilePanelViewModel* MainWindowViewModel::RightPanel() const
{
    return m_rightSide->ActiveTab();
}

QString MainWindowViewModel::ActivePanelName() const
{
    return m_activeSide->Title();
}

void MainWindowViewModel::SetActiveSide(PanelSideViewModel* side)
{
    if (side == m_activeSide || (side != m_leftSide && side != m_rightSide))
        return;
    m_activeSide = side;
    m_leftSide->SetIsActive(side == m_leftSide);
    m_rightSide->SetIsActive(side == m_rightSide);
    RaisePropertyChanged(&MainWindowViewModel::ActiveSideChanged, "ActiveSide");
    RaisePropertyChanged(&MainWindowViewModel::ActivePanelChanged, "ActivePanel");
    RaisePropertyChanged(&MainWindowViewModel::InactivePanelChanged, "InactivePanel");
    RaisePropertyChanged(&MainWindowViewModel::InactiveSideChanged, "InactiveSide");
    RaisePropertyChanged(&MainWindowViewModel::ActivePanelNameChanged, "ActivePanelName");
    RaisePropertyChanged(&MainWindowViewModel::LeftQuickViewChanged, "LeftQuickView");
    RaisePropertyChanged(&MainWindowViewModel::RightQuickViewChanged, "RightQuickView");
    WatchActivePanelForQuickView();
    RefreshQuickViewAsync();
}

void MainWindowViewModel::OnSideActiveTabChanged(PanelSideViewModel* side)
{
    if (side == m_leftSide)
        RaisePropertyChanged(&MainWindowViewModel::LeftPanelChanged, "LeftPanel");
    else
        RaisePropertyChanged(&MainWindowViewModel::RightPanelChanged, "RightPanel");
    if (side == m_activeSide) {
        RaisePropertyChanged(&MainWindowViewModel::ActivePanelChanged, "ActivePanel");
        WatchActivePanelForQuickView();
        RefreshQuickViewAsync();
    } else {
        RaisePropertyChanged(&MainWindowViewModel::InactivePanelChanged, "InactivePanel");
    }
}

// ---------------------------------------------------------------- tabs

FilePanelViewModel* MainWindowViewModel::CreatePanel(const QString& title)
{
    return new FilePanelViewModel(title, m_registry, m_volumes, m_classifier, m_connections, m_settings, m_localization,
        m_launcher, m_elevatedBrowse, m_columns);
}

void MainWindowViewModel::SetActivePanel(FilePanelViewModel* panel)
{
    if (panel == nullptr)
        throw ArgumentError(QStringLiteral("panel"), QStringLiteral("The panel is missing."));
    for (PanelSideViewModel* side : { m_leftSide, m_rightSide }) {
        if (side->Contains(panel)) {
            side->SetActiveTab(panel);
            SetActiveSide(side);
            return;
        }
    }
}

void MainWindowViewModel::SwitchActivePanel()
{
    SetActiveSide(InactiveSide());
}

QFuture<void> MainWindowViewModel::NewTab()
{
    return AddTabAsync(m_activeSide);
}

QFuture<void> MainWindowViewModel::AddTabAsync(PanelSideViewModel* side)
{
    if (side == nullptr)
        throw ArgumentError(QStringLiteral("side"), QStringLiteral("The side is missing."));
    const FilePanelViewModel* previous = side->ActiveTab();
    const std::optional<VfsPath> folder = previous ? previous->CurrentPath() : std::nullopt;
    FilePanelViewModel* panel = CreatePanel(side->Title());
    side->Add(panel);
    SetActiveSide(side);
    if (!folder)
        return Done();
    return panel->NavigateCoreAsync(*folder, true);
}

void MainWindowViewModel::CloseActiveTab()
{
    if (FilePanelViewModel* panel = ActivePanelOrNull())
        CloseTab(panel);
}

void MainWindowViewModel::CloseTab(FilePanelViewModel* panel)
{
    if (panel == nullptr)
        throw ArgumentError(QStringLiteral("panel"), QStringLiteral("The panel is missing."));
    if (panel->IsPinned())
        return;
    if (m_leftSide->Contains(panel))
        m_leftSide->Remove(panel);
    else if (m_rightSide->Contains(panel))
        m_rightSide->Remove(panel);
}

void MainWindowViewModel::TogglePinTab()
{
    if (FilePanelViewModel* panel = ActivePanelOrNull())
        panel->SetIsPinned(!panel->IsPinned());
}

QFuture<void> MainWindowViewModel::InitializeAsync(
    const std::optional<QString>& leftStartPath, const std::optional<QString>& rightStartPath)
{
    auto left = std::make_shared<SideRestore>();
    auto right = std::make_shared<SideRestore>();
    left->StartPath = leftStartPath;
    right->StartPath = rightStartPath;
    if (m_settings) {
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
        for (const auto& [side, plan] : { std::pair { m_leftSide, left }, std::pair { m_rightSide, right } }) {
            if (plan->Targets.size() != std::max<qsizetype>(plan->Tabs.size(), 1))
                continue; // the checks failed: the side stays as it is
            if (plan->Tabs.isEmpty()) {
                navigations.append(side->ActiveTab()->NavigateCoreAsync(plan->Targets.at(0), true));
                continue;
            }
            QList<FilePanelViewModel*> panels;
            for (qsizetype i = 0; i < plan->Tabs.size(); ++i) {
                FilePanelViewModel* panel = side->TabList().value(0);
                if (i > 0) {
                    panel = CreatePanel(side->Title());
                    side->Add(panel);
                }
                panel->SetIsPinned(plan->Tabs[i].Pinned);
                navigations.append(panel->NavigateCoreAsync(plan->Targets[i], true));
                panels.append(panel);
            }
            const int index = std::clamp(plan->ActiveIndex, 0, side->Count() - 1);
            side->SetActiveTab(side->TabList().at(index));
        }
        ThenOn(this, AllEnded(navigations), [promise](QFuture<void>) { promise->finish(); });
    });
    return promise->future();
}

void MainWindowViewModel::SnapshotSide(const PanelSideViewModel* side, QList<TabConfig>& tabs, int& activeIndex) const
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

void MainWindowViewModel::SaveSessionState()
{
    if (!m_settings)
        return;
    NorvaneConfig& config = m_settings->Current();
    const auto localPathOf = [](const FilePanelViewModel* panel) -> std::optional<QString> {
        if (panel == nullptr || !IsLocal(panel->CurrentPath()))
            return std::nullopt;
        return panel->CurrentPath()->Path();
    };
    config.SetLeftPanelPath(localPathOf(LeftPanel()));
    config.SetRightPanelPath(localPathOf(RightPanel()));
    int leftActive = 0;
    int rightActive = 0;
    SnapshotSide(m_leftSide, config.LeftTabs(), leftActive);
    SnapshotSide(m_rightSide, config.RightTabs(), rightActive);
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

QList<TabSetConfig> MainWindowViewModel::TabSets() const
{
    return m_settings ? m_settings->Current().TabSets() : QList<TabSetConfig>();
}

void MainWindowViewModel::SaveTabSet(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (!m_settings || trimmed.isEmpty())
        return;
    TabSetConfig set;
    set.Name = trimmed;
    QList<TabConfig> left;
    QList<TabConfig> right;
    SnapshotSide(m_leftSide, left, set.LeftActive);
    SnapshotSide(m_rightSide, right, set.RightActive);
    set.Left = left;
    set.Right = right;
    QList<TabSetConfig>& sets = m_settings->Current().TabSets();
    const auto same = std::find_if(sets.begin(), sets.end(),
        [&](const TabSetConfig& s) { return EqualsOrdinalIgnoreCase(s.Name.value_or(QString()), trimmed); });
    if (same != sets.end())
        *same = set;
    else
        sets.append(set);
    m_settings->Store().Save(m_settings->Current());
}

bool MainWindowViewModel::DeleteTabSet(const QString& name)
{
    if (!m_settings)
        return false;
    const qsizetype removed = m_settings->Current().TabSets().removeIf(
        [&](const TabSetConfig& s) { return EqualsOrdinalIgnoreCase(s.Name.value_or(QString()), name); });
    if (removed > 0)
        m_settings->Store().Save(m_settings->Current());
    return removed > 0;
}

QFuture<bool> MainWindowViewModel::LoadTabSetAsync(const QString& name)
{
    const QList<TabSetConfig> sets = TabSets();
    const auto found = std::find_if(sets.begin(), sets.end(),
        [&](const TabSetConfig& s) { return EqualsOrdinalIgnoreCase(s.Name.value_or(QString()), name); });
    if (found == sets.end())
        return QtFuture::makeReadyFuture(false);
    auto left = std::make_shared<SideRestore>();
    auto right = std::make_shared<SideRestore>();
    left->Tabs = found->Left.value_or(QList<TabConfig>());
    left->ActiveIndex = found->LeftActive;
    right->Tabs = found->Right.value_or(QList<TabConfig>());
    right->ActiveIndex = found->RightActive;
    QFuture<void> resolved = RunAsync(ThreadPools::Disk(), [left, right] {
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
        for (const auto& [side, plan] : { std::pair { m_leftSide, left }, std::pair { m_rightSide, right } }) {
            if (plan->Tabs.isEmpty() || plan->Targets.size() != plan->Tabs.size())
                continue; // an empty list leaves the side as it is
            const QList<FilePanelViewModel*> previous = side->TabList();
            QList<FilePanelViewModel*> added;
            for (qsizetype i = 0; i < plan->Tabs.size(); ++i) {
                FilePanelViewModel* panel = CreatePanel(side->Title());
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
            promise->addResult(true);
            promise->finish();
        });
    });
    return promise->future();
}

QFuture<void> MainWindowViewModel::MovePanelsOffConnectionAsync(const QString& connectionId)
{
    if (connectionId.isEmpty())
        return Done();
    struct Move
    {
        QList<QPointer<FilePanelViewModel>> Panels;
        qsizetype Next = 0;
        QPromise<void> Promise;
        VfsPath Home { LocalScheme, QStringLiteral("/") };
    };
    auto move = std::make_shared<Move>();
    for (PanelSideViewModel* side : { m_leftSide, m_rightSide }) {
        for (FilePanelViewModel* panel : side->TabList()) {
            const auto& path = panel->CurrentPath();
            if (path && path->Authority() == connectionId)
                move->Panels.append(panel);
        }
    }
    move->Home = VfsPath::FromLocal(QDir::homePath());
    move->Promise.start();
    // One after another: each panel's navigation is awaited before the next starts.
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, move, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        while (move->Next < move->Panels.size()) {
            FilePanelViewModel* panel = move->Panels[move->Next++];
            if (panel == nullptr)
                continue; // closed meanwhile
            const auto next = weakStep.lock();
            ThenOn(this, panel->NavigateCoreAsync(move->Home, true), [next](QFuture<void>) { (*next)(); });
            return;
        }
        move->Promise.finish();
    };
    // The continuation chain holds the step function; the last link lets it go.
    auto keeper = step;
    (*keeper)();
    QFuture<void> result = move->Promise.future();
    ThenOn(this, result, [keeper](QFuture<void>) {});
    return result;
}

// ---------------------------------------------------------------- view state

void MainWindowViewModel::SetShowFolderTree(bool value)
{
    SetField(m_showFolderTree, value, &MainWindowViewModel::ShowFolderTreeChanged, "ShowFolderTree");
}

void MainWindowViewModel::SetIsQuickView(bool value)
{
    if (!SetField(m_isQuickView, value, &MainWindowViewModel::IsQuickViewChanged, "IsQuickView"))
        return;
    RaisePropertyChanged(&MainWindowViewModel::LeftQuickViewChanged, "LeftQuickView");
    RaisePropertyChanged(&MainWindowViewModel::RightQuickViewChanged, "RightQuickView");
}

bool MainWindowViewModel::LeftQuickView() const
{
    return m_isQuickView && m_activeSide == m_rightSide;
}

bool MainWindowViewModel::RightQuickView() const
{
    return m_isQuickView && m_activeSide == m_leftSide;
}

void MainWindowViewModel::ToggleQuickView()
{
    SetIsQuickView(!m_isQuickView);
    if (!m_isQuickView) {
        m_quickViewTimer->stop();
        m_quickViewLoad.request_stop();
        m_quickView->Clear();
    }
    RefreshQuickViewAsync();
}

void MainWindowViewModel::WatchActivePanelForQuickView()
{
    FilePanelViewModel* panel = ActivePanelOrNull();
    if (panel == m_quickViewPanel)
        return;
    disconnect(m_quickViewWatch);
    m_quickViewPanel = panel;
    if (panel != nullptr)
        m_quickViewWatch
            = connect(panel, &FilePanelViewModel::SelectedItemChanged, this, [this] { ScheduleQuickView(); });
}

void MainWindowViewModel::ScheduleQuickView()
{
    if (!m_isQuickView)
        return;
    // The file the cursor just left is of no interest any more: stop its read now, and
    // read the new one only once the cursor rests.
    m_quickViewLoad.request_stop();
    m_quickViewTimer->start();
}

QFuture<void> MainWindowViewModel::RefreshQuickViewAsync()
{
    if (!m_isQuickView)
        return Done();
    m_quickViewTimer->stop();
    m_quickViewLoad.request_stop();
    const FilePanelViewModel* panel = ActivePanelOrNull();
    const FileItemPtr item = panel ? panel->SelectedItem() : nullptr;
    std::shared_ptr<IFileSystemProvider> provider;
    if (item && !item->IsParent && !item->IsDirectory)
        provider = m_registry->GetProvider(item->Path());
    if (!provider) {
        m_quickView->Clear();
        return Done();
    }
    m_quickViewLoad = CancellationSource();
    QFuture<void> load
        = m_quickView->LoadAsync(provider, item->Path(), ViewerViewModel::QuickViewCap, m_quickViewLoad.get_token());
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QPointer<ViewerViewModel> view = m_quickView;
    ThenOn(this, load, [promise, view](QFuture<void> ended) {
        try {
            ended.waitForFinished();
        } catch (const OperationCanceledError&) {
            // superseded by the next cursor move: quiet
        } catch (const std::exception&) {
            // The file could not be read (gone, denied, not readable here): show nothing
            // rather than the previous file under a new cursor.
            if (view && !ended.isCanceled())
                view->Clear();
        }
        promise->finish();
    });
    return promise->future();
}

void MainWindowViewModel::SetCommandText(const QString& value)
{
    SetField(m_commandText, value, &MainWindowViewModel::CommandTextChanged, "CommandText");
}

void MainWindowViewModel::RebuildFunctionKeys()
{
    m_functionKeys = FunctionKeyBar::Build(m_actions.get(), m_functionKeyLayer, m_localization.get());
    RaisePropertyChanged(&MainWindowViewModel::FunctionKeysChanged, "FunctionKeys");
}

void MainWindowViewModel::SetFunctionKeyLayer(int layer)
{
    if (layer == m_functionKeyLayer)
        return;
    m_functionKeyLayer = layer;
    RebuildFunctionKeys();
}

void MainWindowViewModel::RebuildToolbar()
{
    QList<ToolbarButtonViewModel> rows;
    if (m_toolbar && m_actions) {
        for (const ToolbarButtonConfig& config : m_toolbar->Buttons()) {
            const QString kind = config.Kind.value_or(QString());
            ToolbarButtonViewModel row;
            if (kind == QLatin1String("separator")) {
                row.Kind = ToolbarItemKind::Separator;
            } else if (kind == QLatin1String("command")) {
                row.Kind = ToolbarItemKind::Command;
                row.Label = config.Label.value_or(QString());
                row.Command = config.Command.value_or(QString());
                row.Arguments = config.Arguments.value_or(QString());
                const QString icon = config.Icon.value_or(QString());
                row.Glyph = icon.isEmpty() ? QStringLiteral("🚀") : icon;
            } else {
                const QString id = config.ActionId.value_or(QString());
                const ActionDefinition* action = id.isEmpty() ? nullptr : m_actions->Find(id);
                if (action == nullptr)
                    continue;
                row.Kind = ToolbarItemKind::Action;
                row.ActionId = id;
                row.Label = Tr(m_localization, QStringLiteral("action.") + id, action->Name());
                row.Glyph = ActionGlyphs::For(id);
            }
            rows.append(row);
        }
    }
    m_toolbarButtons->Reset(rows);
}

bool MainWindowViewModel::IsRecordingMacro() const
{
    return m_macros && m_macros->IsRecording();
}

// ---------------------------------------------------------------- command line

std::optional<VfsPath> MainWindowViewModel::ResolveCdTarget(const QString& text) const
{
    if (text.isEmpty())
        return std::nullopt;
    const FilePanelViewModel* panel = ActivePanelOrNull();
    const std::optional<VfsPath> folder = panel ? panel->CurrentPath() : std::nullopt;
    if (text == QLatin1String(".."))
        return folder ? folder->Parent() : std::nullopt;
    // Only a leading "/" roots a path here ("a:b" is a legal name). On a panel of another
    // file system it stays there, as the path box does.
    if (text.startsWith(QLatin1Char('/'))) {
        if (folder && folder->Scheme() != LocalScheme)
            return VfsPath(folder->Scheme(), text, folder->Container(), folder->Authority());
        return VfsPath::FromLocal(text);
    }
    if (!folder)
        return std::nullopt;
    return folder->Append(text);
}

QFuture<void> MainWindowViewModel::ExecuteCommand()
{
    const QString text = m_commandText.trimmed();
    if (text.isEmpty())
        return Done();
    SetCommandText(QString());
    FilePanelViewModel* panel = ActivePanelOrNull();
    if (text.size() > 2 && text.left(2).compare(QLatin1String("cd"), Qt::CaseInsensitive) == 0
        && text.at(2) == QLatin1Char(' ')) {
        const std::optional<VfsPath> target = ResolveCdTarget(TrimQuotes(text.mid(3).trimmed()));
        if (!target || panel == nullptr)
            return Done();
        return panel->NavigateCoreAsync(*target, true);
    }
    if (panel && m_commandRunner && IsLocal(panel->CurrentPath()))
        m_commandRunner->Run(text, panel->CurrentPath()->ToLocalPath());
    return Done();
}

// ---------------------------------------------------------------- comparison, split

NameComparer MainWindowViewModel::ComparisonNameComparer() const
{
    for (const FilePanelViewModel* panel : { LeftPanel(), RightPanel() }) {
        if (panel == nullptr || !panel->CurrentPath())
            continue;
        const auto provider = m_registry->GetProvider(*panel->CurrentPath());
        if (provider && (provider->Capabilities() & ProviderCapabilities::CaseSensitive) != ProviderCapabilities {})
            return NameComparer::Ordinal();
    }
    return NameComparer::OrdinalIgnoreCase();
}

void MainWindowViewModel::CompareDirectories()
{
    FilePanelViewModel* left = LeftPanel();
    FilePanelViewModel* right = RightPanel();
    const DirectoryComparison comparison
        = DirectoryComparer::Compare(left->SnapshotFiles(), right->SnapshotFiles(), ComparisonNameComparer());
    left->MarkComparison([&](const QString& name) { return comparison.MarkLeft.contains(name); });
    right->MarkComparison([&](const QString& name) { return comparison.MarkRight.contains(name); });
}

std::optional<FilesToCompare> MainWindowViewModel::GetFilesToCompare() const
{
    const FilePanelViewModel* active = ActivePanelOrNull();
    if (active == nullptr)
        return std::nullopt;
    const QList<VfsPath> marked = active->MarkedFilePaths();
    if (marked.size() == 2)
        return FilesToCompare { marked[0], marked[1] };
    if (marked.size() > 2)
        return std::nullopt;
    const auto first = active->CursorFilePath();
    const auto second = InactivePanel()->CursorFilePath();
    if (!first || !second)
        return std::nullopt;
    return FilesToCompare { *first, *second };
}

QFuture<void> MainWindowViewModel::SplitFilesAsync(qint64 partSize, bool writeCrc)
{
    if (!m_coordinator)
        return Done();
    return m_coordinator->SplitAsync(Sel(ActivePanel()), Sel(InactivePanel()), partSize, writeCrc);
}

// ---------------------------------------------------------------- commands

Command* MainWindowViewModel::MakeCommand(Command*& slot, const char* kind, std::function<void()> run)
{
    if (slot == nullptr) {
        slot = new Command(std::move(run), {}, this);
        connect(slot, &Command::Failed, this,
            [this, kind](const QString& message) { emit CommandFailed(QString::fromLatin1(kind), message); });
    }
    return slot;
}

AsyncCommand* MainWindowViewModel::MakeAsyncCommand(
    AsyncCommand*& slot, const char* kind, std::function<QFuture<void>()> run)
{
    if (slot == nullptr) {
        slot = new AsyncCommand(std::move(run), {}, this);
        connect(slot, &AsyncCommand::Failed, this,
            [this, kind](const QString& message) { emit CommandFailed(QString::fromLatin1(kind), message); });
    }
    return slot;
}

AsyncCommand* MainWindowViewModel::MakeFileCommand(
    AsyncCommand*& slot, const char* kind, QFuture<void> (*run)(IFileOperationCoordinator&, MainWindowViewModel&))
{
    return MakeAsyncCommand(slot, kind, [this, run] { return m_coordinator ? run(*m_coordinator, *this) : Done(); });
}

Command* MainWindowViewModel::ToggleFolderTreeCommand()
{
    return MakeCommand(m_toggleFolderTree, "ToggleFolderTreeCommand", [this] { SetShowFolderTree(!m_showFolderTree); });
}

Command* MainWindowViewModel::ToggleThumbnailsCommand()
{
    return MakeCommand(m_toggleThumbnails, "ToggleThumbnailsCommand", [this] {
        if (FilePanelViewModel* panel = ActivePanelOrNull())
            panel->SetShowThumbnails(!panel->ShowThumbnails());
    });
}

Command* MainWindowViewModel::ToggleQuickViewCommand()
{
    return MakeCommand(m_toggleQuickView, "ToggleQuickViewCommand", [this] { ToggleQuickView(); });
}

Command* MainWindowViewModel::SwitchActivePanelCommand()
{
    return MakeCommand(m_switchActivePanel, "SwitchActivePanelCommand", [this] { SwitchActivePanel(); });
}

AsyncCommand* MainWindowViewModel::NewTabCommand()
{
    return MakeAsyncCommand(m_newTab, "NewTabCommand", [this] { return NewTab(); });
}

Command* MainWindowViewModel::CloseActiveTabCommand()
{
    return MakeCommand(m_closeActiveTab, "CloseActiveTabCommand", [this] { CloseActiveTab(); });
}

Command* MainWindowViewModel::TogglePinTabCommand()
{
    return MakeCommand(m_togglePinTab, "TogglePinTabCommand", [this] { TogglePinTab(); });
}

Command* MainWindowViewModel::ToggleThemeCommand()
{
    return MakeCommand(m_toggleTheme, "ToggleThemeCommand", [this] {
        if (m_theme)
            m_theme->Toggle();
    });
}

AsyncCommand* MainWindowViewModel::SelectByMaskCommand()
{
    return MakeFileCommand(
        m_selectByMask, "SelectByMaskCommand", [](IFileOperationCoordinator& c, MainWindowViewModel& m) {
            return c.MarkByMaskAsync(Sel(m.ActivePanel()), true);
        });
}

AsyncCommand* MainWindowViewModel::UnselectByMaskCommand()
{
    return MakeFileCommand(
        m_unselectByMask, "UnselectByMaskCommand", [](IFileOperationCoordinator& c, MainWindowViewModel& m) {
            return c.MarkByMaskAsync(Sel(m.ActivePanel()), false);
        });
}

AsyncCommand* MainWindowViewModel::ExecuteCommandCommand()
{
    return MakeAsyncCommand(m_executeCommand, "ExecuteCommandCommand", [this] { return ExecuteCommand(); });
}

AsyncCommand* MainWindowViewModel::CopyCommand()
{
    return MakeFileCommand(m_copy, "CopyCommand", [](IFileOperationCoordinator& c, MainWindowViewModel& m) {
        return c.CopyAsync(Sel(m.ActivePanel()), Sel(m.InactivePanel()), false);
    });
}

AsyncCommand* MainWindowViewModel::MoveCommand()
{
    return MakeFileCommand(m_move, "MoveCommand", [](IFileOperationCoordinator& c, MainWindowViewModel& m) {
        return c.CopyAsync(Sel(m.ActivePanel()), Sel(m.InactivePanel()), true);
    });
}

AsyncCommand* MainWindowViewModel::MakeDirectoryCommand()
{
    return MakeFileCommand(
        m_makeDirectory, "MakeDirectoryCommand", [](IFileOperationCoordinator& c, MainWindowViewModel& m) {
            return c.MakeDirectoryAsync(Sel(m.ActivePanel()));
        });
}

AsyncCommand* MainWindowViewModel::DeleteCommand()
{
    return MakeFileCommand(m_delete, "DeleteCommand", [](IFileOperationCoordinator& c, MainWindowViewModel& m) {
        // To the recycle bin unless the settings say otherwise.
        const bool permanent = m.m_settings && !m.m_settings->Current().DeleteToRecycleBin();
        return c.DeleteAsync(Sel(m.ActivePanel()), permanent);
    });
}

AsyncCommand* MainWindowViewModel::DeletePermanentlyCommand()
{
    return MakeFileCommand(m_deletePermanently, "DeletePermanentlyCommand",
        [](IFileOperationCoordinator& c, MainWindowViewModel& m) { return c.DeleteAsync(Sel(m.ActivePanel()), true); });
}

AsyncCommand* MainWindowViewModel::PackCommand()
{
    return MakeFileCommand(m_pack, "PackCommand", [](IFileOperationCoordinator& c, MainWindowViewModel& m) {
        return c.PackAsync(Sel(m.ActivePanel()), Sel(m.InactivePanel()));
    });
}

AsyncCommand* MainWindowViewModel::UnpackCommand()
{
    return MakeFileCommand(m_unpack, "UnpackCommand", [](IFileOperationCoordinator& c, MainWindowViewModel& m) {
        return c.UnpackAsync(Sel(m.ActivePanel()), Sel(m.InactivePanel()));
    });
}

AsyncCommand* MainWindowViewModel::RenameCommand()
{
    return MakeFileCommand(m_rename, "RenameCommand",
        [](IFileOperationCoordinator& c, MainWindowViewModel& m) { return c.RenameAsync(Sel(m.ActivePanel())); });
}

AsyncCommand* MainWindowViewModel::CreateFileCommand()
{
    return MakeFileCommand(m_createFile, "CreateFileCommand",
        [](IFileOperationCoordinator& c, MainWindowViewModel& m) { return c.CreateFileAsync(Sel(m.ActivePanel())); });
}

AsyncCommand* MainWindowViewModel::WipeCommand()
{
    return MakeFileCommand(m_wipe, "WipeCommand",
        [](IFileOperationCoordinator& c, MainWindowViewModel& m) { return c.WipeAsync(Sel(m.ActivePanel())); });
}

AsyncCommand* MainWindowViewModel::EditCommentCommand()
{
    return MakeFileCommand(m_editComment, "EditCommentCommand",
        [](IFileOperationCoordinator& c, MainWindowViewModel& m) { return c.EditCommentAsync(Sel(m.ActivePanel())); });
}

AsyncCommand* MainWindowViewModel::CombineCommand()
{
    return MakeFileCommand(m_combine, "CombineCommand", [](IFileOperationCoordinator& c, MainWindowViewModel& m) {
        return c.CombineAsync(Sel(m.ActivePanel()), Sel(m.InactivePanel()));
    });
}

Command* MainWindowViewModel::CompareDirectoriesCommand()
{
    return MakeCommand(m_compareDirectories, "CompareDirectoriesCommand", [this] { CompareDirectories(); });
}

} // namespace Norvane

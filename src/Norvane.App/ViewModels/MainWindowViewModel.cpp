/*
 * Routes window-level requests to whichever tab is active on the active side at the moment they
 * run, and hands the heavier work to helpers such as the coordinator, the tab session and the
 * quick view controller. The active side is the central shared state: a switch of side or tab
 * first stores the new state, then raises the properties derived from it, then points the quick
 * view at the new panel and reloads it. Commands are cached in member slots and send their
 * failures through one signal. Construction order matters, since panels need the shared column
 * layout, and the quick view and session need the sides. The destructor stops the quick view
 * before it deletes the panels.
 */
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
#include "Norvane.App/ViewModels/CommandLine.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/FolderTreeViewModel.h"
#include "Norvane.App/ViewModels/OperationQueueViewModel.h"
#include "Norvane.App/ViewModels/PanelActions.h"
#include "Norvane.App/ViewModels/PanelSideViewModel.h"
#include "Norvane.App/ViewModels/QuickViewController.h"
#include "Norvane.App/ViewModels/TabSession.h"
#include "Norvane.App/ViewModels/ViewerViewModel.h"
#include "Norvane.Core/Compare/DirectoryComparer.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace Norvane {

namespace {

// A future that has already ended, for paths with nothing to do, so callers can wait on the result
// without a special case.
QFuture<void> Done()
{
    return QtFuture::makeReadyFuture();
}

// What a file command acts on in that panel; nothing when there is no panel.
PanelSelection Sel(FilePanelViewModel* panel)
{
    return panel ? panel->Selection() : PanelSelection {};
}

} // namespace

// The services are moved into the members first, so the body must read m_panels and the other
// members, never `services`. Objects made with `this` as parent are deleted by Qt with the window,
// except the two sides, which the destructor deletes itself.
MainWindowViewModel::MainWindowViewModel(MainWindowServices services, QObject* parent)
    : ViewModelBase(parent)
    , m_panels(std::move(services.Panels))
    , m_theme(std::move(services.Theme))
    , m_coordinator(std::move(services.Coordinator))
    , m_operationQueue(std::move(services.OperationQueue))
    , m_commandRunner(std::move(services.CommandRunner))
    , m_actions(std::move(services.Actions))
    , m_toolbar(std::move(services.Toolbar))
    , m_macros(std::move(services.Macros))
{
    // Both checks come before any child is made, because the code below passes these services on.
    // When a constructor throws, its destructor does not run, so the destructor may count on
    // m_quickViewer and both sides being there.
    if (!m_panels.Registry)
        throw ArgumentError(QStringLiteral("registry"), QStringLiteral("The main window needs the file systems."));
    if (!m_panels.Volumes)
        throw ArgumentError(QStringLiteral("volumes"), QStringLiteral("The main window needs the drive list."));

    // Maps role names to row fields for the view. The names are looked up as text, so renaming one
    // here means renaming it where the view uses it. Kind goes out as an int, not as the enum
    // type.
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
    // Must exist before the first CreatePanel call below, which passes this pointer to the panel;
    // made later, the first two panels would get null instead of the shared layout.
    m_columns = new ColumnLayoutViewModel(m_panels.Settings, this);
    m_functionKeys = FunctionKeyBar::Build(m_actions.get(), m_functionKeyLayer, m_panels.Localization.get());
    // The controller gets a callback rather than a panel, so it asks for the active panel when it
    // needs it and follows tab and side switches. Until m_activeSide is set below, the callback
    // answers null.
    m_quickViewer = new QuickViewController(
        m_panels.Registry, m_panels.Localization, [this] { return ActivePanelOrNull(); }, this);
    m_folderTree = new FolderTreeViewModel(m_panels.Registry, m_panels.Volumes, this);
    // The target panel is looked up when the tree asks to navigate, so a folder chosen in the tree
    // opens in the tab active at that moment. The navigation's future is not waited for.
    connect(m_folderTree, &FolderTreeViewModel::NavigateRequested, this, [this](const VfsPath& path) {
        if (FilePanelViewModel* panel = ActivePanelOrNull())
            panel->NavigateCoreAsync(path, true);
    });

    m_leftSide = new PanelSideViewModel(QStringLiteral("Left"), CreatePanel(QStringLiteral("Left")), this);
    m_rightSide = new PanelSideViewModel(QStringLiteral("Right"), CreatePanel(QStringLiteral("Right")), this);
    // Connected only after both sides have their first panel, so OnSideActiveTabChanged does not
    // run while one of the sides is still null.
    for (PanelSideViewModel* side : { m_leftSide, m_rightSide })
        connect(side, &PanelSideViewModel::ActiveTabChanged, this, [this, side] { OnSideActiveTabChanged(side); });
    // Set directly instead of through SetActiveSide, which would raise change signals and start a
    // quick view load during construction. The right side's flag is not touched here.
    m_activeSide = m_leftSide;
    m_leftSide->SetIsActive(true);
    // Has to follow the choice of the active side; before it, the callback given to the controller
    // would find no panel to watch.
    m_quickViewer->WatchActivePanel();
    m_session = new TabSession(
        m_panels.Settings, m_leftSide, m_rightSide, [this](const QString& title) { return CreatePanel(title); }, this);

    // The recording state lives in the macro service, so its event is only passed on as a property
    // change; IsRecordingMacro reads the service again. Without the service the property stays
    // false.
    if (m_macros)
        m_macroSubscription = m_macros->RecordingChanged().Subscribe(
            [this] { RaisePropertyChanged(&MainWindowViewModel::IsRecordingMacroChanged, "IsRecordingMacro"); });
    // Key and button labels are translated when their rows are built, not when they are shown, so
    // a language change has to build both lists again.
    if (m_panels.Localization) {
        m_languageSubscription = m_panels.Localization->LanguageChanged().Subscribe([this] {
            RebuildFunctionKeys();
            RebuildToolbar();
        });
    }
    RebuildToolbar();
}

// The order is stop the quick view, cut the signals, delete the sides, clear the pointers. Leaving
// the sides to Qt's child deletion would destroy them after the column layout and the tree that
// their panels point at.
MainWindowViewModel::~MainWindowViewModel()
{
    m_quickViewer->Stop();
    // The panels go first: they point at the shared column layout and the tree, which are
    // children made before them.
    for (PanelSideViewModel* side : { m_leftSide, m_rightSide }) {
        // Without this, a tab change raised while the side is being deleted would enter
        // OnSideActiveTabChanged and work on a window that is half torn down.
        disconnect(side, nullptr, this, nullptr);
        delete side;
    }
    // From here ActivePanelOrNull answers null instead of following a pointer to a deleted side.
    m_leftSide = m_rightSide = m_activeSide = nullptr;
}

// ---------------------------------------------------------------- sides and panels

PanelSideViewModel* MainWindowViewModel::InactiveSide() const
{
    return m_activeSide == m_leftSide ? m_rightSide : m_leftSide;
}

// Needs an active side, which holds from the middle of the constructor until the destructor clears
// it. Code that can be called outside that span uses ActivePanelOrNull.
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

// Takes only the window's own two sides. Null, a foreign side and the side already active are
// ignored without a signal, so callers such as AddTabAsync can call it without checking first.
void MainWindowViewModel::SetActiveSide(PanelSideViewModel* side)
{
    if (side == m_activeSide || (side != m_leftSide && side != m_rightSide))
        return;
    // The pointer and both flags are stored before the first signal, so a listener that reads any
    // of the derived properties sees the finished switch.
    m_activeSide = side;
    m_leftSide->SetIsActive(side == m_leftSide);
    m_rightSide->SetIsActive(side == m_rightSide);
    RaisePropertyChanged(&MainWindowViewModel::ActiveSideChanged, "ActiveSide");
    RaisePropertyChanged(&MainWindowViewModel::ActivePanelChanged, "ActivePanel");
    RaisePropertyChanged(&MainWindowViewModel::InactivePanelChanged, "InactivePanel");
    RaisePropertyChanged(&MainWindowViewModel::InactiveSideChanged, "InactiveSide");
    RaisePropertyChanged(&MainWindowViewModel::ActivePanelNameChanged, "ActivePanelName");
    // The quick view lies on the side opposite the active one, so a switch of sides moves it
    // across even though IsQuickView itself has not changed.
    RaisePropertyChanged(&MainWindowViewModel::LeftQuickViewChanged, "LeftQuickView");
    RaisePropertyChanged(&MainWindowViewModel::RightQuickViewChanged, "RightQuickView");
    m_quickViewer->WatchActivePanel();
    RefreshQuickViewAsync();
}

// Tells the change twice: by position (left or right) and by role (active or inactive). A new tab
// on the right while the left is active raises RightPanelChanged and InactivePanelChanged and
// leaves the quick view alone, as that follows the active panel only.
void MainWindowViewModel::OnSideActiveTabChanged(PanelSideViewModel* side)
{
    if (side == m_leftSide)
        RaisePropertyChanged(&MainWindowViewModel::LeftPanelChanged, "LeftPanel");
    else
        RaisePropertyChanged(&MainWindowViewModel::RightPanelChanged, "RightPanel");
    if (side == m_activeSide) {
        RaisePropertyChanged(&MainWindowViewModel::ActivePanelChanged, "ActivePanel");
        m_quickViewer->WatchActivePanel();
        RefreshQuickViewAsync();
    } else {
        RaisePropertyChanged(&MainWindowViewModel::InactivePanelChanged, "InactivePanel");
    }
}

// ---------------------------------------------------------------- tabs

FilePanelViewModel* MainWindowViewModel::CreatePanel(const QString& title)
{
    // No parent is passed, so the caller has to put the panel on a side, as AddTabAsync does.
    return new FilePanelViewModel(title, m_panels, m_columns);
}

// Throws on null, but a panel found on neither side is ignored.
void MainWindowViewModel::SetActivePanel(FilePanelViewModel* panel)
{
    if (panel == nullptr)
        throw ArgumentError(QStringLiteral("panel"), QStringLiteral("The panel is missing."));
    for (PanelSideViewModel* side : { m_leftSide, m_rightSide }) {
        if (side->Contains(panel)) {
            // The tab is chosen before the side, so when SetActiveSide raises its signals, the
            // side's active tab is already the wanted panel. The other order would first announce
            // the side's old tab as active and load its file into the quick view.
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

// Opens a tab on the folder that the side's current tab shows and makes that side active, even if
// the other one was. The future is that of the navigation, or an ended one when there is no folder
// to open.
QFuture<void> MainWindowViewModel::AddTabAsync(PanelSideViewModel* side)
{
    if (side == nullptr)
        throw ArgumentError(QStringLiteral("side"), QStringLiteral("The side is missing."));
    const FilePanelViewModel* previous = side->ActiveTab();
    // Copied before Add, since afterwards the side's active tab may be the new panel, which has no
    // folder yet.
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

// A pinned tab stays open, and a panel on neither side is ignored. CloseActiveTab ends up here
// too, so the pin holds for both ways of closing.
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

void MainWindowViewModel::ShowAdjacentTab(int step)
{
    if (PanelSideViewModel* side = ActiveSide())
        side->ShowTabBy(step);
}

// ---------------------------------------------------------------- view state

void MainWindowViewModel::SetShowFolderTree(bool value)
{
    SetField(m_showFolderTree, value, &MainWindowViewModel::ShowFolderTreeChanged, "ShowFolderTree");
}

ViewerViewModel* MainWindowViewModel::QuickView() const
{
    return m_quickViewer->View();
}

bool MainWindowViewModel::IsQuickView() const
{
    return m_quickViewer->IsOn();
}

// The left and right values are computed from IsQuickView and the active side, so turning the
// quick view on or off has to announce all three.
void MainWindowViewModel::RaiseQuickViewChanged()
{
    RaisePropertyChanged(&MainWindowViewModel::IsQuickViewChanged, "IsQuickView");
    RaisePropertyChanged(&MainWindowViewModel::LeftQuickViewChanged, "LeftQuickView");
    RaisePropertyChanged(&MainWindowViewModel::RightQuickViewChanged, "RightQuickView");
}

// Signals are raised only when SetOn answers true, unlike ToggleQuickView, which raises them
// unconditionally.
void MainWindowViewModel::SetIsQuickView(bool value)
{
    if (m_quickViewer->SetOn(value))
        RaiseQuickViewChanged();
}

// With the right side active and the quick view on, this is true and RightQuickView is false; with
// the quick view off, both are false. They are never true together, so the active panel stays
// visible.
bool MainWindowViewModel::LeftQuickView() const
{
    return IsQuickView() && m_activeSide == m_rightSide;
}

bool MainWindowViewModel::RightQuickView() const
{
    return IsQuickView() && m_activeSide == m_leftSide;
}

void MainWindowViewModel::ToggleQuickView()
{
    m_quickViewer->Toggle();
    RaiseQuickViewChanged();
    RefreshQuickViewAsync();
}

QFuture<void> MainWindowViewModel::RefreshQuickViewAsync()
{
    return m_quickViewer->RefreshAsync();
}

// ---------------------------------------------------------------- session and tab sets

QFuture<void> MainWindowViewModel::InitializeAsync(
    const std::optional<QString>& leftStartPath, const std::optional<QString>& rightStartPath)
{
    return m_session->InitializeAsync(leftStartPath, rightStartPath);
}

void MainWindowViewModel::SaveSessionState()
{
    m_session->SaveSessionState();
}

QList<TabSetConfig> MainWindowViewModel::TabSets() const
{
    return m_session->TabSets();
}

void MainWindowViewModel::SaveTabSet(const QString& name)
{
    m_session->SaveTabSet(name);
}

bool MainWindowViewModel::DeleteTabSet(const QString& name)
{
    return m_session->DeleteTabSet(name);
}

QFuture<bool> MainWindowViewModel::LoadTabSetAsync(const QString& name)
{
    return m_session->LoadTabSetAsync(name);
}

QFuture<void> MainWindowViewModel::MovePanelsOffConnectionAsync(const QString& connectionId)
{
    return m_session->MovePanelsOffConnectionAsync(connectionId);
}

// ---------------------------------------------------------------- command line, keys, toolbar

void MainWindowViewModel::SetCommandText(const QString& value)
{
    SetField(m_commandText, value, &MainWindowViewModel::CommandTextChanged, "CommandText");
}

// Runs on a change of layer or language. FunctionKeysChanged is also the notify signal of the
// FunctionKeyLayer property, so one signal covers both.
void MainWindowViewModel::RebuildFunctionKeys()
{
    m_functionKeys = FunctionKeyBar::Build(m_actions.get(), m_functionKeyLayer, m_panels.Localization.get());
    RaisePropertyChanged(&MainWindowViewModel::FunctionKeysChanged, "FunctionKeys");
}

void MainWindowViewModel::SetFunctionKeyLayer(int layer)
{
    if (layer == m_functionKeyLayer)
        return;
    // Stored before the rebuild, because RebuildFunctionKeys reads the layer from the member.
    m_functionKeyLayer = layer;
    RebuildFunctionKeys();
}

// Builds all rows first and swaps them in with a single Reset at the end. Without a toolbar
// service or an action registry the list becomes empty.
void MainWindowViewModel::RebuildToolbar()
{
    QList<ToolbarButtonViewModel> rows;
    if (m_toolbar && m_actions) {
        for (const ToolbarButtonConfig& config : m_toolbar->Buttons()) {
            // A missing kind turns into empty text and, like any kind other than "separator" and
            // "command", falls through to the action branch.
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
                // An entry with no id, or with an id the registry does not know, gets no row at
                // all, so the view never receives an action button that leads nowhere.
                if (action == nullptr)
                    continue;
                row.Kind = ToolbarItemKind::Action;
                row.ActionId = id;
                // The text is looked up by a key made from the id: an id "x" asks for "action.x",
                // with the action's own name as the fallback.
                row.Label = Tr(m_panels.Localization, QStringLiteral("action.") + id, action->Name());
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

QFuture<void> MainWindowViewModel::ExecuteCommand()
{
    // The trimmed copy is what runs. A line of blanks only does nothing and stays in the box,
    // because the text is cleared only further down.
    const QString text = m_commandText.trimmed();
    if (text.isEmpty())
        return Done();
    // Cleared before the command starts, so the line is free for new input while the command runs.
    // `text` is a separate string and keeps its value.
    SetCommandText(QString());
    return CommandLine::Execute(text, ActivePanelOrNull(), m_commandRunner.get());
}

// ---------------------------------------------------------------- comparison, split

NameComparer MainWindowViewModel::ComparisonNameComparer() const
{
    // One case-sensitive side is enough. With a case-insensitive folder on the left and a
    // case-sensitive one on the right the result is ordinal, so "Readme" and "README" stay two
    // different names. A panel without a folder has no say, and if neither side has one, case is
    // ignored.
    for (const FilePanelViewModel* panel : { LeftPanel(), RightPanel() }) {
        if (panel == nullptr || !panel->CurrentPath())
            continue;
        const auto provider = m_panels.Registry->GetProvider(*panel->CurrentPath());
        if (provider && (provider->Capabilities() & ProviderCapabilities::CaseSensitive) != ProviderCapabilities {})
            return NameComparer::Ordinal();
    }
    return NameComparer::OrdinalIgnoreCase();
}

void MainWindowViewModel::CompareDirectories()
{
    FilePanelViewModel* left = LeftPanel();
    FilePanelViewModel* right = RightPanel();
    // Both file lists are compared under one name rule, and the result holds a separate set of
    // names for each side. Each panel then marks by its own set, so a name can be marked on one
    // side only.
    const DirectoryComparison comparison
        = DirectoryComparer::Compare(left->SnapshotFiles(), right->SnapshotFiles(), ComparisonNameComparer());
    left->MarkComparison([&](const QString& name) { return comparison.MarkLeft.contains(name); });
    right->MarkComparison([&](const QString& name) { return comparison.MarkRight.contains(name); });
}

// Marks win over the cursor, but only when there are exactly two: these are compared in the order
// the panel lists them. Three or more give nothing, as the pair would be ambiguous. With none or
// one, the files under the two cursors are used, the active panel's first; a single mark therefore
// has no effect here.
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
    // Both selections are read now, on the call, so a later switch of sides does not change what
    // this split works on.
    return m_coordinator->SplitAsync(ActiveSelection(), InactiveSelection(), partSize, writeCrc);
}

PanelSelection MainWindowViewModel::ActiveSelection() const
{
    return Sel(ActivePanel());
}

PanelSelection MainWindowViewModel::InactiveSelection() const
{
    return Sel(InactivePanel());
}

// ---------------------------------------------------------------- commands

Command* MainWindowViewModel::MakeCommand(Command*& slot, const char* kind, std::function<void()> run)
{
    // `slot` refers to the caller's member, so the first call fills it and later calls return the
    // same object. The `run` and `kind` of later calls are dropped, so a command's work must look
    // up changing state, such as the active panel, when it runs.
    if (slot == nullptr) {
        slot = new Command(std::move(run), {}, this);
        // Only the pointer `kind` is captured, so the text must live as long as the command; the
        // callers in this class pass string literals or the Kind of a table entry.
        connect(slot, &Command::Failed, this,
            [this, kind](const QString& message) { emit CommandFailed(QString::fromLatin1(kind), message); });
    }
    return slot;
}

AsyncCommand* MainWindowViewModel::MakeAsyncCommand(
    AsyncCommand*& slot, const char* kind, std::function<QFuture<void>()> run)
{
    // Same first-call rule as in MakeCommand, for work that ends later through a future.
    if (slot == nullptr) {
        slot = new AsyncCommand(std::move(run), {}, this);
        connect(slot, &AsyncCommand::Failed, this,
            [this, kind](const QString& message) { emit CommandFailed(QString::fromLatin1(kind), message); });
        // A key pressed twice before the first press's question shows is refused; the panel
        // says why instead of doing nothing.
        connect(slot, &AsyncCommand::Refused, this, [this] {
            if (FilePanelViewModel* panel = ActivePanelOrNull())
                panel->SetErrorText(Tr(m_panels.Localization, QStringLiteral("cmd.stillRunning"),
                    QStringLiteral("This command has not finished yet, so it was not started again.")));
        });
    }
    return slot;
}

AsyncCommand* MainWindowViewModel::FileCommand(const FileCommandEntry& entry)
{
    // Keyed by the entry's address, not its contents, so entries must stay in place for the
    // window's lifetime, and a copy of an entry would get its own command. The reference into the
    // hash is good only until the next insertion; it is used at once, and MakeAsyncCommand inserts
    // nothing.
    AsyncCommand*& slot = m_fileCommands[&entry];
    return MakeAsyncCommand(slot, entry.Kind, [this, key = &entry] {
        if (!m_coordinator)
            return Done();
        // The command's run ends when its job is on the queue: the job list holds several
        // jobs, and F5 during a long copy asks again and queues another. The wait for the
        // job, the marks and the refresh go on without holding the command.
        return m_coordinator->StartCommand([this, key] { return key->Work(*m_coordinator, *this); },
            [self = QPointer<MainWindowViewModel>(this), key] {
                // This callback may come after the window is gone, hence the guarded pointer. The
                // command is fetched by key with value(), which, unlike operator[], adds no empty
                // entry when none is found.
                AsyncCommand* command = self ? self->m_fileCommands.value(key) : nullptr;
                if (command)
                    command->ReleaseRun();
            });
    });
}

Command* MainWindowViewModel::ToggleFolderTreeCommand()
{
    // The flag is read when the command runs, so it flips the current state and not the one from
    // the time the command was made.
    return MakeCommand(m_toggleFolderTree, "ToggleFolderTreeCommand", [this] { SetShowFolderTree(!m_showFolderTree); });
}

Command* MainWindowViewModel::ToggleThumbnailsCommand()
{
    return MakeCommand(m_toggleThumbnails, "ToggleThumbnailsCommand", [this] {
        // Acts on the tab active at the time of the run; the other tabs keep their own thumbnail
        // setting.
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

Command* MainWindowViewModel::NextTabCommand()
{
    return MakeCommand(m_nextTab, "NextTabCommand", [this] { ShowAdjacentTab(1); });
}

Command* MainWindowViewModel::PreviousTabCommand()
{
    return MakeCommand(m_previousTab, "PreviousTabCommand", [this] { ShowAdjacentTab(-1); });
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
    // Without a theme service the command still exists and can be run, but has no effect, so menus
    // need no special case.
    return MakeCommand(m_toggleTheme, "ToggleThemeCommand", [this] {
        if (m_theme)
            m_theme->Toggle();
    });
}

AsyncCommand* MainWindowViewModel::ExecuteCommandCommand()
{
    // Enter pressed again while a command line is still running is refused before ExecuteCommand
    // is entered, so the newly typed text is not cleared, and the active panel shows the reason.
    return MakeAsyncCommand(m_executeCommand, "ExecuteCommandCommand", [this] { return ExecuteCommand(); });
}

Command* MainWindowViewModel::CompareDirectoriesCommand()
{
    return MakeCommand(m_compareDirectories, "CompareDirectoriesCommand", [this] { CompareDirectories(); });
}

// Makes a new object for each call, built on the tab active at that moment, so a caller should ask
// again after a tab or side switch. Null when there is no active tab.
std::unique_ptr<IPanelActions> MainWindowViewModel::ActivePanelActions()
{
    FilePanelViewModel* panel = ActivePanel();
    return panel ? std::make_unique<PanelActions>(*panel) : nullptr;
}

} // namespace Norvane

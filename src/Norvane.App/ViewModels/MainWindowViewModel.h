#pragma once

#include "Norvane.App/Actions/FunctionKeyItem.h"
#include "Norvane.App/Actions/IActionTarget.h"
#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.App/ViewModels/PanelServices.h"
#include "Norvane.App/ViewModels/ToolbarButtonViewModel.h"
#include "Norvane.Core/Config/TabConfig.h"
#include "Norvane.Core/Config/TabSetConfig.h"
#include "Norvane.Core/Event.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Norvane {

class AsyncCommand;
class ColumnLayoutViewModel;
class Command;
class FilePanelViewModel;
class FolderTreeViewModel;
class PanelSideViewModel;
struct PanelSelection;
class QuickViewController;
class TabSession;
class ViewerViewModel;

using ToolbarButtonList = BulkObservableCollection<ToolbarButtonViewModel>;

// The two files the file comparison opens.
struct FilesToCompare
{
    VfsPath First;
    VfsPath Second;

    bool operator==(const FilesToCompare&) const = default;
};

class MainWindowViewModel;

// One file command of the action table: its name (as CommandFailed reports it) and its work
// on the coordinator, given the window (whose active and other panel it reads).
struct FileCommandEntry
{
    const char* Kind;
    QFuture<void> (*Work)(IFileOperationCoordinator& coordinator, MainWindowViewModel& main);
};

// The window-less model of the main window: two sides of tabs, the active side and panel,
// the quick view, the command line, the function keys of the held modifier, the toolbar
// rows and the commands through which actions, menus, the toolbar and the function keys
// reach the file commands. UI thread only.
//
// Failures of commands never reach the event loop: each one comes out of CommandFailed
// (the command's name and the error's message), which the window shows as an error notice;
// a cancelled command is quiet.
class MainWindowViewModel : public ViewModelBase, public IActionTarget
{
    Q_OBJECT
    Q_MOC_INCLUDE("Norvane.App/ViewModels/FilePanelViewModel.h")
    Q_MOC_INCLUDE("Norvane.App/ViewModels/PanelSideViewModel.h")
    Q_MOC_INCLUDE("Norvane.App/ViewModels/ViewerViewModel.h")
    Q_MOC_INCLUDE("Norvane.App/ViewModels/FolderTreeViewModel.h")
    Q_MOC_INCLUDE("Norvane.App/ViewModels/OperationQueueViewModel.h")
    Q_PROPERTY(Norvane::PanelSideViewModel* LeftSide READ LeftSide CONSTANT)
    Q_PROPERTY(Norvane::PanelSideViewModel* RightSide READ RightSide CONSTANT)
    Q_PROPERTY(Norvane::PanelSideViewModel* ActiveSide READ ActiveSide WRITE SetActiveSide NOTIFY ActiveSideChanged)
    Q_PROPERTY(Norvane::PanelSideViewModel* InactiveSide READ InactiveSide NOTIFY InactiveSideChanged)
    Q_PROPERTY(Norvane::FilePanelViewModel* ActivePanel READ ActivePanel NOTIFY ActivePanelChanged)
    Q_PROPERTY(Norvane::FilePanelViewModel* InactivePanel READ InactivePanel NOTIFY InactivePanelChanged)
    Q_PROPERTY(Norvane::FilePanelViewModel* LeftPanel READ LeftPanel NOTIFY LeftPanelChanged)
    Q_PROPERTY(Norvane::FilePanelViewModel* RightPanel READ RightPanel NOTIFY RightPanelChanged)
    Q_PROPERTY(QString ActivePanelName READ ActivePanelName NOTIFY ActivePanelNameChanged)
    Q_PROPERTY(bool ShowFolderTree READ ShowFolderTree WRITE SetShowFolderTree NOTIFY ShowFolderTreeChanged)
    Q_PROPERTY(bool IsQuickView READ IsQuickView WRITE SetIsQuickView NOTIFY IsQuickViewChanged)
    Q_PROPERTY(bool LeftQuickView READ LeftQuickView NOTIFY LeftQuickViewChanged)
    Q_PROPERTY(bool RightQuickView READ RightQuickView NOTIFY RightQuickViewChanged)
    Q_PROPERTY(QString CommandText READ CommandText WRITE SetCommandText NOTIFY CommandTextChanged)
    Q_PROPERTY(int FunctionKeyLayer READ FunctionKeyLayer NOTIFY FunctionKeysChanged)
    Q_PROPERTY(bool IsRecordingMacro READ IsRecordingMacro NOTIFY IsRecordingMacroChanged)
    Q_PROPERTY(Norvane::ViewerViewModel* QuickView READ QuickView CONSTANT)
    Q_PROPERTY(Norvane::FolderTreeViewModel* FolderTree READ FolderTree CONSTANT)
    Q_PROPERTY(Norvane::OperationQueueViewModel* OperationQueue READ OperationQueue CONSTANT)
    Q_PROPERTY(Norvane::BulkListModel* ToolbarButtons READ ToolbarButtons CONSTANT)

public:
    // The panels' registry and volume service are required (ArgumentError naming "registry"
    // or "volumes"); every other service may be null, and what needs it then does nothing.
    explicit MainWindowViewModel(MainWindowServices services, QObject* parent = nullptr);
    ~MainWindowViewModel() override;

    // ---- sides and panels ----
    PanelSideViewModel* LeftSide() const { return m_leftSide; }
    PanelSideViewModel* RightSide() const { return m_rightSide; }
    PanelSideViewModel* ActiveSide() const { return m_activeSide; }
    void SetActiveSide(PanelSideViewModel* side);
    PanelSideViewModel* InactiveSide() const;
    FilePanelViewModel* ActivePanel() const;
    FilePanelViewModel* InactivePanel() const;
    FilePanelViewModel* LeftPanel() const;
    FilePanelViewModel* RightPanel() const;
    // The active side's title ("Left" or "Right").
    QString ActivePanelName() const;

    // ---- tabs ----
    // A new panel with the window's services and the one shared column layout; not yet on
    // a side.
    FilePanelViewModel* CreatePanel(const QString& title);
    void SetActivePanel(FilePanelViewModel* panel);
    void SwitchActivePanel();
    QFuture<void> NewTab();
    QFuture<void> AddTabAsync(PanelSideViewModel* side);
    void CloseActiveTab();
    void CloseTab(FilePanelViewModel* panel);
    void TogglePinTab();
    // Shows the active side's next (`step` 1) or previous (-1) tab, wrapping around.
    void ShowAdjacentTab(int step);
    // ---- session and tab sets (see TabSession) ----
    QFuture<void> InitializeAsync(
        const std::optional<QString>& leftStartPath, const std::optional<QString>& rightStartPath);
    void SaveSessionState();
    QList<TabSetConfig> TabSets() const;
    void SaveTabSet(const QString& name);
    bool DeleteTabSet(const QString& name);
    QFuture<bool> LoadTabSetAsync(const QString& name);
    QFuture<void> MovePanelsOffConnectionAsync(const QString& connectionId);

    // ---- view state ----
    bool ShowFolderTree() const { return m_showFolderTree; }
    void SetShowFolderTree(bool value);
    FolderTreeViewModel* FolderTree() const { return m_folderTree; }
    ViewerViewModel* QuickView() const;
    bool IsQuickView() const;
    void SetIsQuickView(bool value);
    bool LeftQuickView() const;
    bool RightQuickView() const;
    void ToggleQuickView();
    // Loads the cursor file of the active panel into the quick view at once (see
    // QuickViewController).
    QFuture<void> RefreshQuickViewAsync();

    const QString& CommandText() const { return m_commandText; }
    void SetCommandText(const QString& value);

    const QList<FunctionKeyItem>& FunctionKeys() const { return m_functionKeys; }
    int FunctionKeyLayer() const { return m_functionKeyLayer; }
    void SetFunctionKeyLayer(int layer);

    ToolbarButtonList* ToolbarButtons() const { return m_toolbarButtons; }
    void RebuildToolbar();

    bool IsRecordingMacro() const;
    OperationQueueViewModel* OperationQueue() const { return m_operationQueue.get(); }
    ColumnLayoutViewModel* Columns() const { return m_columns; }
    // The one coordinator of file commands (the panels' drops go to it).
    IFileOperationCoordinator* Coordinator() const { return m_coordinator.get(); }
    IVfsRegistry* Registry() const { return m_panels.Registry.get(); }
    IConfigService* Settings() const { return m_panels.Settings.get(); }

    // ---- operations ----
    // Runs the command line: "cd <folder>" moves the active panel, anything else runs in the
    // active local folder.
    QFuture<void> ExecuteCommand();
    // Marks the files in which the two sides' panels differ.
    void CompareDirectories();
    // The name rule of the folder comparison: ordinal when either panel's file system tells
    // names apart by case, else ordinal ignoring case.
    Norvane::NameComparer ComparisonNameComparer() const;
    std::optional<FilesToCompare> GetFilesToCompare() const;
    QFuture<void> SplitFilesAsync(qint64 partSize, bool writeCrc);
    // What a file command acts on in the active or the other panel, as it stands now.
    PanelSelection ActiveSelection() const;
    PanelSelection InactiveSelection() const;

    // ---- commands (made on first use) ----
    Command* ToggleFolderTreeCommand() override;
    Command* ToggleThumbnailsCommand() override;
    Command* ToggleQuickViewCommand() override;
    Command* SwitchActivePanelCommand() override;
    AsyncCommand* NewTabCommand() override;
    Command* CloseActiveTabCommand() override;
    Command* TogglePinTabCommand() override;
    Command* NextTabCommand() override;
    Command* PreviousTabCommand() override;
    Command* ToggleThemeCommand() override;
    AsyncCommand* ExecuteCommandCommand();
    // The file command of the action table, made on first use: one run at a time, failures
    // out of CommandFailed under the entry's kind.
    AsyncCommand* FileCommand(const FileCommandEntry& entry) override;
    AsyncCommand* CopyCommand() { return FileCommand(FileCommands::Copy); }
    AsyncCommand* MoveCommand() { return FileCommand(FileCommands::Move); }
    AsyncCommand* DeleteCommand() { return FileCommand(FileCommands::Delete); }
    Command* CompareDirectoriesCommand() override;
    std::unique_ptr<IPanelActions> ActivePanelActions() override;

signals:
    void ActiveSideChanged();
    void InactiveSideChanged();
    void ActivePanelChanged();
    void InactivePanelChanged();
    void LeftPanelChanged();
    void RightPanelChanged();
    void ActivePanelNameChanged();
    void ShowFolderTreeChanged();
    void IsQuickViewChanged();
    void LeftQuickViewChanged();
    void RightQuickViewChanged();
    void CommandTextChanged();
    void FunctionKeysChanged();
    void IsRecordingMacroChanged();
    // A command failed: `kind` names the command ("CopyCommand", …), `message` is the
    // error's text. Never raised for a cancellation.
    void CommandFailed(const QString& kind, const QString& message);

private:
    FilePanelViewModel* ActivePanelOrNull() const;
    void OnSideActiveTabChanged(PanelSideViewModel* side);
    void RebuildFunctionKeys();
    void RaiseQuickViewChanged();
    Command* MakeCommand(Command*& slot, const char* kind, std::function<void()> run);
    AsyncCommand* MakeAsyncCommand(AsyncCommand*& slot, const char* kind, std::function<QFuture<void>()> run);

    // Every panel is made with these; the window uses some of them itself.
    PanelServices m_panels;
    std::shared_ptr<IThemeService> m_theme;
    std::shared_ptr<IFileOperationCoordinator> m_coordinator;
    std::shared_ptr<OperationQueueViewModel> m_operationQueue;
    std::shared_ptr<ICommandRunner> m_commandRunner;
    std::shared_ptr<IActionRegistry> m_actions;
    std::shared_ptr<IToolbarService> m_toolbar;
    std::shared_ptr<IMacroService> m_macros;

    QString m_commandText;
    ToolbarButtonList* m_toolbarButtons = nullptr;
    ColumnLayoutViewModel* m_columns = nullptr;
    QList<FunctionKeyItem> m_functionKeys;
    int m_functionKeyLayer = 0;
    QuickViewController* m_quickViewer = nullptr;
    TabSession* m_session = nullptr;
    FolderTreeViewModel* m_folderTree = nullptr;
    PanelSideViewModel* m_leftSide = nullptr;
    PanelSideViewModel* m_rightSide = nullptr;
    PanelSideViewModel* m_activeSide = nullptr;
    bool m_showFolderTree = false;

    Subscription m_macroSubscription;
    Subscription m_languageSubscription;

    Command* m_toggleFolderTree = nullptr;
    Command* m_toggleThumbnails = nullptr;
    Command* m_toggleQuickView = nullptr;
    Command* m_switchActivePanel = nullptr;
    AsyncCommand* m_newTab = nullptr;
    Command* m_closeActiveTab = nullptr;
    Command* m_togglePinTab = nullptr;
    Command* m_nextTab = nullptr;
    Command* m_previousTab = nullptr;
    Command* m_toggleTheme = nullptr;
    AsyncCommand* m_executeCommand = nullptr;
    QHash<const FileCommandEntry*, AsyncCommand*> m_fileCommands;
    Command* m_compareDirectories = nullptr;
};

} // namespace Norvane

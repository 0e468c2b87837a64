#pragma once

#include "Norvane.App/Services/IShellView.h"
#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Core/Event.h"
#include "Norvane.Core/Platform/IElevationService.h"
#include "Norvane.Desktop/Services/TemporaryCopies.h"
#include "Norvane.Desktop/Shell/ServiceHost.h"
#include "Norvane.Desktop/Shell/TaskbarMirror.h"
#include "Norvane.Desktop/Views/FilePanelHost.h"

#include <QMainWindow>
#include <QPointer>

#include <exception>
#include <functional>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QMenuBar;
class QSplitter;
class QTabBar;
class QToolButton;
class QWidget;

namespace Norvane {

class IDialogService;
class IFileOperation;
class IFileSystemProvider;
class QuickViewPanel;
class VfsPath;
class ViewerViewModel;
class ViewerWindow;
class ActionInvoker;
class FilePanelView;
class FilePanelViewModel;
class FolderTreeControl;
class PanelSideViewModel;
class FolderWatcher;
class IActionRegistry;
class IFileOperationCoordinator;
class IMacroService;
class ILocalizationService;
class KeyRouter;
class Keymap;
class MainWindowViewModel;
class OperationQueueView;
class TaskbarProgress;
struct FunctionKeyItem;
struct KeyDispatchResult;
struct ToolbarButtonViewModel;
enum class HotkeyModifiers : std::int32_t;

// The one shell window: menu, toolbar, the two panel sides with their tabs, the job rows,
// the command line and the function-key bar. It routes keys to actions, runs actions for
// every other source, answers what actions ask of it (IShellView), mirrors the job queue on
// the taskbar, asks before quitting when the user wants that, and saves the open tabs once
// it has closed. Its model is the main-window model set after construction.
class MainWindow : public QMainWindow, public IShellView, public IFilePanelHost
{
    Q_OBJECT
    // The panel and tree views keep their models in QPointers, whose conversions need the
    // whole types wherever their headers are compiled.
    Q_MOC_INCLUDE("Norvane.App/ViewModels/FilePanelViewModel.h")
    Q_MOC_INCLUDE("Norvane.App/ViewModels/FolderTreeViewModel.h")
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // A service of the process-wide provider, or nullptr when there is no provider or no
    // such service. Never throws: a service that fails to build is logged and missing.
    template <typename T> static std::shared_ptr<T> Resolve()
    {
        ServiceProvider* provider = ServiceHost::Provider();
        if (!provider)
            return nullptr;
        try {
            return provider->GetService<T>();
        } catch (const std::exception& e) {
            LogResolveFailure(e);
            return nullptr;
        }
    }

    // The main-window model of the services; a missing one throws (a composition error).
    static MainWindowViewModel* ResolveModel(ServiceProvider& services);
    // Restores both sides' tabs in the given start folders without waiting; the start-up
    // trace marks "panels loaded" when that has ended in any way.
    void StartPanels(const std::optional<QString>& left, const std::optional<QString>& right);

    // The data context; the window does nothing model-bound without one.
    void SetDataContext(MainWindowViewModel* model);
    MainWindowViewModel* DataContext() const { return m_model; }

    // Runs an action for a source other than a key (menu, toolbar, function key, palette,
    // panel context menu). Unknown ids and actions that cannot run now do nothing.
    void InvokeAction(const QString& actionId) override;

    // ---- IFilePanelHost ----
    void SetActivePanel(FilePanelViewModel* panel) override;
    IFileOperationCoordinator* FileOperations() override;
    // Runs the toolbar's external command: an executable with its arguments split like a
    // command line but never given to a shell, else the desktop's opener (documents, folders
    // and web addresses). A command that cannot be started is reported.
    void LaunchToolbarCommand(const QString& command, const QString& arguments);

    // The fixed English names of the action categories, for the command palette.
    static QString DescribeCategory(int category);

    // ---- IShellView ----
    void FocusActivePanel() override;
    void FocusJobList() override;
    void BeginPathEdit() override;
    void BeginFilter() override;
    void OpenDriveSelector(bool left) override;
    QFuture<void> ShowViewerAsync() override;
    QFuture<void> ShowEditorAsync() override;
    QFuture<void> ShowLogFilterAsync() override;
    QFuture<void> ShowPropertiesAsync() override;
    QFuture<void> ShowSearchAsync() override;
    QFuture<void> ShowMultiRenameAsync() override;
    QFuture<void> ShowChecksumAsync() override;
    QFuture<void> ShowSplitAsync() override;
    QFuture<void> ShowDiffAsync() override;
    QFuture<void> ShowSyncAsync() override;
    QFuture<void> ToggleMacroRecordingAsync() override;
    QFuture<void> ShowMacrosAsync() override;
    QFuture<void> ShowTabSetsAsync() override;
    QFuture<void> ShowConnectAsync() override;
    QFuture<void> ShowBookmarksAsync() override;
    QFuture<void> AddCurrentBookmarkAsync() override;
    QFuture<void> ShowCommandPaletteAsync() override;
    QFuture<void> ShowToolbarCustomizeAsync() override;
    QFuture<void> ShowSettingsAsync() override;
    QFuture<void> OpenSessionLogAsync() override;
    QFuture<void> ShowAboutAsync() override;

    // The log filter on any file (the viewer's filter button comes here too).
    QFuture<void> OpenLogFilterAsync(const VfsPath& path);
    // Starts the configured editor on a local file; always handled (true).
    QFuture<bool> LaunchExternalEditorAsync(const QString& editorPath, const VfsPath& file);
    QFuture<void> ShowOpenErrorAsync(const QString& fileName, const QString& message);
    // The offer of an administrator copy after reading was denied; true when handled.
    QFuture<bool> TryOpenElevatedAsync(const VfsPath& path, bool forEditor);
    // A local copy of a remote file for the log filter; none after a failure (reported).
    QFuture<std::optional<QString>> DownloadToTempAsync(
        std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path);
    // The quick-view panes; nullptr until the quick view has first been opened.
    QuickViewPanel* LeftQuickView() const { return m_leftQuickView; }
    QuickViewPanel* RightQuickView() const { return m_rightQuickView; }

    // The panel view of the active side.
    FilePanelView* ActiveView() const;
    FilePanelView* LeftPanelView() const { return m_leftPanelView; }
    FilePanelView* RightPanelView() const { return m_rightPanelView; }
    bool IsExitQuestionOpen() const { return m_exitQuestionOpen; }

signals:
    // The window is shown for the first time.
    void Opened();
    // The open tabs were saved after the window closed.
    void SessionSaved();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildLayout();
    QWidget* BuildTopBar();
    QWidget* BuildSide(bool left);
    QWidget* BuildCommandLine();
    void BuildMenu();
    void FillMenus();
    // What the first frame does not show, done once it is on screen: the menus' entries, the
    // window icon, the taskbar's bus. Runs once; a menu opened earlier fills itself.
    void FinishStartup();
    void ShowToolbar(const QList<ToolbarButtonViewModel>& buttons);
    void ShowFunctionKeys(const QList<FunctionKeyItem>& keys);
    void CreateKeyRouting();
    KeyDispatchResult DispatchKey(const QString& actionId, HotkeyModifiers modifiers, bool sourceIsButton);
    void ReportFailure(const QString& message);
    void UpdateTaskbar();
    void OnClosed();
    bool WantsExitQuestion() const;
    void AskExitQuestion();
    // Quitting while jobs run (MainWindow.cpp): asked first, then the jobs are cancelled and
    // the window closes once they have ended, or after a bound.
    QList<std::shared_ptr<IFileOperation>> UnfinishedJobs() const;
    void AskJobsQuestion(int count);
    void AskBeforeQuitting(const std::function<QFuture<bool>(IDialogService&)>& ask, const std::function<void()>& onYes,
        const char* failure);
    void CancelJobsAndQuit();
    void FinishJobsEnding();
    QString Tr(const char* key, const char* fallback) const;
    static void LogResolveFailure(const std::exception& error);

    // Tool windows on files and their copies (MainWindowViewers.cpp).
    std::optional<VfsPath> CursorFile() const;
    void BindQuickView();
    void BuildQuickViews();
    ViewerWindow* OpenViewerWindow(ViewerViewModel* model);
    QFuture<void> OpenFailed(const VfsPath& path, bool forEditor, std::exception_ptr error);
    void OpenLogFilterWindow(
        std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, const std::optional<QString>& copy);
    QFuture<void> ReportElevation(const QString& key, const QString& fallback, const QString& name,
        const std::optional<QString>& second = std::nullopt);
    template <typename Model, typename Open>
    QFuture<void> LoadCopy(Model* model, QFuture<void> load, const QString& folder, const QString& name, Open open);
    QFuture<void> OpenElevatedViewerAsync(const TemporaryCopies::ElevatedSlot& slot);
    QFuture<void> OpenElevatedEditorAsync(
        const VfsPath& path, const ElevatedCopyIn& source, const TemporaryCopies::ElevatedSlot& slot);
    QFuture<void> SaveElevatedEditsAsync(const VfsPath& path, const ElevatedCopyIn& source,
        const TemporaryCopies::ElevatedSlot& slot, std::optional<qint64> loadedModified);
    QFuture<void> ReportSaveBackFailed(const VfsPath& path, const TemporaryCopies::ElevatedSlot& slot);
    // Closes the tool windows the window owns; false when one stays open (unsaved edits).
    bool CloseToolWindows();
    // A quit that waited (for an editor's question, a write-back) goes on, or is given up.
    void ResumeQuit();
    void CancelQuit();

    // Bound to the main-window model (MainWindowBinding.cpp).
    void BindModel();
    void BindSide(bool left);
    void SyncTabs(bool left);
    void SyncAllTabs();
    void ShowSidePanel(bool left);
    void ActivateSideFromTab(bool left);
    void ShowTabMenu(bool left, const QPoint& position);
    void SyncFolderTree();
    void SyncCommandLine();
    void ResyncTaskbar();
    PanelSideViewModel* Side(bool left) const;
    FilePanelViewModel* ActivePanelModel() const;
    bool IsLeftActive() const;
    void MoveActiveCursor(int delta);
    void AppendCommandText(const QString& text);
    void SetFunctionKeyLayer(int layer);
    void ExecuteCommandLine();
    void EscapeCommandLine();
    void ClearPanelError();
    void SavePanelState();

    MainWindowViewModel* m_model = nullptr;
    std::shared_ptr<const IActionRegistry> m_actions;
    std::shared_ptr<const Keymap> m_keymap;
    std::shared_ptr<IMacroService> m_macros;
    std::shared_ptr<ILocalizationService> m_localization;
    Subscription m_languageChanged;
    std::unique_ptr<TaskbarProgress> m_taskbar;
    std::unique_ptr<ActionInvoker> m_invoker;
    KeyRouter* m_keyRouter = nullptr;
    QList<QMetaObject::Connection> m_modelConnections;

    bool m_opened = false;
    bool m_exitConfirmed = false;
    bool m_exitQuestionOpen = false;
    // The user chose to cancel the running jobs and quit; the window waits for them to end.
    bool m_jobsCancelConfirmed = false;
    bool m_jobsEnding = false;
    Subscription m_jobsChanged;
    bool m_closed = false;
    // A close was asked for and waits for tool windows or write-backs to end.
    bool m_quitPending = false;
    int m_pendingWriteBacks = 0;
    bool m_firstFrameMarked = false;
    bool m_startupFinished = false;
    // Fills the menus last built; empty once they are filled.
    std::function<void()> m_fillMenus;

    QToolButton* m_themeToggle = nullptr;
    QMenuBar* m_topMenu = nullptr;
    QWidget* m_toolbar = nullptr;
    QLabel* m_recordingMarker = nullptr;
    QSplitter* m_panels = nullptr;
    QTabBar* m_leftTabs = nullptr;
    QTabBar* m_rightTabs = nullptr;
    FilePanelView* m_leftPanelView = nullptr;
    FilePanelView* m_rightPanelView = nullptr;
    FolderTreeControl* m_folderTreeControl = nullptr;
    QList<QMetaObject::Connection> m_taskbarRows;
    bool m_syncingTabs = false;
    TaskbarFigure m_taskbarFigure { TaskbarProgressState::Indeterminate, -1 };
    OperationQueueView* m_queue = nullptr;
    QLabel* m_commandPath = nullptr;
    QLineEdit* m_commandBox = nullptr;
    QWidget* m_functionKeys = nullptr;
    FolderWatcher* m_leftWatcher = nullptr;
    FolderWatcher* m_rightWatcher = nullptr;
    QuickViewPanel* m_leftQuickView = nullptr;
    QuickViewPanel* m_rightQuickView = nullptr;
    // The open command palette: it owns every key typed at the window while it is open.
    QPointer<QWidget> m_paletteSearch;
};

} // namespace Norvane

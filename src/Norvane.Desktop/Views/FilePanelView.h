#pragma once

#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"

#include <QFuture>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAction;
class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QModelIndex;
class QMouseEvent;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace Norvane {

class FilePanelDriveBox;
class FilePanelElidedLabel;
class FilePanelHeaderButton;
class FilePanelList;
class FilePanelRenameBox;
class FilePanelViewModel;
class FileRowDelegate;
class IFilePanelHost;
class VfsPath;

// The view of one file panel: drive box, back/forward/up, breadcrumb or path box, error
// bar, quick filter, column headers, the file list and the status line. A thin layer over
// the panel model: it routes input to the model and handles focus; listing, renaming,
// navigating and sorting are the model's. The list shows the model's own rows (no copy),
// painted by one delegate.
class FilePanelView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int SlowClickMs = 500;

    explicit FilePanelView(QWidget* parent = nullptr);
    ~FilePanelView() override;

    // The window that holds the view; may be null.
    void SetHost(IFilePanelHost* host) { m_host = host; }
    // The panel shown: the side's active tab. Null shows nothing.
    void SetPanel(FilePanelViewModel* panel);
    FilePanelViewModel* Panel() const;

    // ---- what the window calls ----
    void FocusList();
    // Shows the path box with the current path, focused and all selected.
    void BeginPathEdit();
    // Shows or hides the quick filter; shown, it takes the focus.
    void BeginFilter();
    // Focuses and opens the drive drop-down.
    void OpenDriveSelector();
    // Works an open drive drop-down: true (and the event accepted) for the keys it used.
    bool HandleDriveKey(QKeyEvent* event);
    // Closes a shown path box without navigating and commits an inline rename.
    void EndActiveEdits();

    // Whether the location `root` contains `path`: a prefix of it ending at a "/" (or the
    // whole path). Compared ordinally, as the local file system compares names.
    static bool IsUnder(const VfsPath& root, const VfsPath& path);
    // The drive entry that holds a location: the longest local root containing it (the
    // longest saved-connections entry for that list), or for a remote location the saved
    // connection of its authority; -1 for none.
    static int VolumeIndexOf(const QList<VolumeEntry>& volumes, const std::optional<VfsPath>& location);

signals:
    // The panel shown changed (also to none).
    void PanelChanged(Norvane::FilePanelViewModel* panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // ---- layout (FilePanelView.cpp) ----
    QWidget* BuildTopBar();
    QWidget* BuildErrorBar();
    QWidget* BuildFilterBar();
    QWidget* BuildHeaderBar();
    void BuildFileList();
    void BuildContextMenus();
    void ApplyTheme();
    void UpdateHeaders();
    void UpdateHeaderMargins();
    void RebuildBreadcrumb();
    void ShowPathEnd();
    void UpdateNavigation();
    void UpdatePathBox();
    void UpdateBars();
    void UpdateFromPanel();
    void ApplyViewMode();

    // ---- binding ----
    void Bind();
    void Unbind();
    void SyncCursorToList();
    void SyncRenameEditor();

    // ---- behaviour (FilePanelViewInput.cpp) ----
    void OnPanelPointerPressed(QWidget* source, QMouseEvent* event);
    void OnRenameTimerTick();
    void StopRenameTimer();
    void BeginRename(const FileItemPtr& row);
    void FocusRenameBox(const FileItemPtr& row);
    QWidget* CreateRenameBox(QWidget* parent, const QModelIndex& index);
    void OnPathBoxKey(QKeyEvent* event);
    void OnFilterBoxKey(QKeyEvent* event);
    void OnBreadcrumbPressed(QWidget* source, QMouseEvent* event);
    void OnDriveListOpened();
    void OnDriveListClosed(bool dismissed);
    void RefreshDriveSelection();
    // The drive box names the entry of the panel's location (after a move or a rebind).
    void FollowLocation();
    void OnListContextRequested(const QPoint& viewportPos, const QPoint& globalPos);
    void OnRowDoubleClicked(const QModelIndex& index);
    void Sort(int column);
    void Activate();
    FileItemPtr RowAt(const QModelIndex& index) const;
    QList<VfsPath> DroppedPaths(const QMimeData* data) const;
    void Observe(const QFuture<void>& future, const char* what);

    IFilePanelHost* m_host = nullptr;
    QPointer<FilePanelViewModel> m_panel;
    QList<QMetaObject::Connection> m_bindings;

    // named parts and the other pieces the code changes
    FilePanelDriveBox* m_driveBox = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    QToolButton* m_upButton = nullptr;
    QStackedWidget* m_pathStack = nullptr;
    QScrollArea* m_breadcrumb = nullptr;
    struct SeenPress
    {
        const QMouseEvent* Event = nullptr;
        quint64 Timestamp = 0;
    };
    SeenPress m_lastPress;
    QWidget* m_crumbs = nullptr;
    QLineEdit* m_pathBox = nullptr;
    QFrame* m_errorBar = nullptr;
    QLabel* m_errorText = nullptr;
    QFrame* m_filterBar = nullptr;
    QLabel* m_filterLabel = nullptr;
    QLineEdit* m_filterBox = nullptr;
    QWidget* m_headerBar = nullptr;
    QHBoxLayout* m_headerLayout = nullptr;
    QList<FilePanelHeaderButton*> m_headers;
    QMenu* m_headerMenu = nullptr;
    QList<QAction*> m_columnActions;
    FilePanelList* m_list = nullptr;
    FileRowDelegate* m_delegate = nullptr;
    QMenu* m_contextMenu = nullptr;
    QFrame* m_statusBar = nullptr;
    FilePanelElidedLabel* m_status = nullptr;

    // slow-click rename
    QTimer* m_renameTimer = nullptr;
    FileItemPtr m_renameCandidate;
    // the row whose rename box is open, and the box
    FileItemPtr m_editorRow;
    QPointer<FilePanelRenameBox> m_renameBox;

    // drive list
    std::optional<VolumeEntry> m_volumeAtOpen;
    bool m_driveListCancelled = false;
    bool m_syncingCursor = false;
};

} // namespace Norvane

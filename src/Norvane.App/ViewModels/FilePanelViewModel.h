#pragma once

#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.App/Services/FileColorClass.h"
#include "Norvane.App/Services/PanelSelection.h"
#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.App/ViewModels/FilePanelRows.h"
#include "Norvane.App/ViewModels/PanelServices.h"
#include "Norvane.App/ViewModels/PathSegment.h"
#include "Norvane.Core/Compare/CompareItem.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

template <typename T> class QPromise;

namespace Norvane {

class AsyncCommand;
class ColumnLayoutViewModel;
class IConfigService;
class IConnectionGateway;
class IElevatedBrowseGateway;
class IFileColorClassifier;
class IFileLauncher;
class IFileSystemProvider;
class ILocalizationService;
class IVfsRegistry;
struct ForeignLink;
class InlineRename;

// The model of one file panel (one tab): the folder it lists, history, the path box and status
// texts; its rows, order, quick filter, cursor and marks are a FilePanelRows, inline rename an
// InlineRename. Listing, the listing rules, building rows and sorting them run on a pool; the
// UI thread only swaps the finished rows in. Every navigation goes through NavigateCoreAsync,
// which supersedes the one before it: only the newest navigation ever changes the panel.
class FilePanelViewModel : public ViewModelBase, public IPanelFeedback
{
    Q_OBJECT
    Q_PROPERTY(QString CurrentPathText READ CurrentPathText NOTIFY CurrentPathTextChanged)
    Q_PROPERTY(QString TabTitle READ TabTitle NOTIFY TabTitleChanged)
    Q_PROPERTY(bool IsLoading READ IsLoading NOTIFY IsLoadingChanged)
    Q_PROPERTY(QString ErrorText READ ErrorTextOrEmpty NOTIFY ErrorTextChanged)
    Q_PROPERTY(bool IsActive READ IsActive WRITE SetIsActive NOTIFY IsActiveChanged)
    Q_PROPERTY(bool IsPinned READ IsPinned WRITE SetIsPinned NOTIFY IsPinnedChanged)
    Q_PROPERTY(bool SortAscending READ SortAscending NOTIFY SortAscendingChanged)
    Q_PROPERTY(bool IsEditingPath READ IsEditingPath WRITE SetIsEditingPath NOTIFY IsEditingPathChanged)
    Q_PROPERTY(QString PathEditText READ PathEditText WRITE SetPathEditText NOTIFY PathEditTextChanged)
    Q_PROPERTY(bool IsFiltering READ IsFiltering NOTIFY IsFilteringChanged)
    Q_PROPERTY(QString FilterText READ FilterText WRITE SetFilterText NOTIFY FilterTextChanged)
    Q_PROPERTY(bool ShowThumbnails READ ShowThumbnails WRITE SetShowThumbnails NOTIFY ShowThumbnailsChanged)
    Q_PROPERTY(int MarkedCount READ MarkedCount NOTIFY MarkedCountChanged)
    Q_PROPERTY(QString SelectionSummary READ SelectionSummary NOTIFY SelectionSummaryChanged)
    Q_PROPERTY(QString StatusSummary READ StatusSummary NOTIFY StatusSummaryChanged)
    Q_PROPERTY(bool CanGoBack READ CanGoBack NOTIFY CanGoBackChanged)
    Q_PROPERTY(bool CanGoForward READ CanGoForward NOTIFY CanGoForwardChanged)
    Q_PROPERTY(int SelectedIndex READ SelectedIndex NOTIFY SelectedItemChanged)

public:
    FilePanelViewModel(
        QString sideTitle, PanelServices services, ColumnLayoutViewModel* columns = nullptr, QObject* parent = nullptr);
    // A panel with only the required services.
    FilePanelViewModel(QString sideTitle, std::shared_ptr<IVfsRegistry> registry,
        std::shared_ptr<IVolumeService> volumes, QObject* parent = nullptr);
    ~FilePanelViewModel() override;

    // Cancels the running navigation and every folder-size walk; the tab calls it when it
    // is removed. Work that ends later changes nothing.
    void Close();

    // ---- folder and navigation (state) ----
    const std::optional<VfsPath>& CurrentPath() const { return m_currentPath; }
    const QString& CurrentPathText() const { return m_currentPathText; }
    QString TabTitle() const;
    bool IsLoading() const { return m_isLoading; }
    const std::optional<QString>& ErrorText() const { return m_errorText; }
    QString ErrorTextOrEmpty() const { return m_errorText.value_or(QString()); }
    // Commands that act on the panel's folder report a refused input here, as inline rename
    // does; the next navigation clears it.
    void SetErrorText(std::optional<QString> value) override;
    bool IsActive() const { return m_isActive; }
    void SetIsActive(bool value);
    bool IsPinned() const { return m_isPinned; }
    void SetIsPinned(bool value);
    const QList<VfsPath>& BackHistory() const { return m_back; }
    const QList<VfsPath>& ForwardHistory() const { return m_forward; }
    // Wall-clock milliseconds (since the epoch) when the shown listing began to read its
    // folder; 0 before the first. A change stamped later may be missing from the rows.
    qint64 ListedSinceMs() const { return m_listedSinceMs; }
    bool CanGoBack() const { return !m_back.isEmpty(); }
    bool CanGoForward() const { return !m_forward.isEmpty(); }

    // ---- rows ----
    FilePanelRows* Rows() const { return m_rows; }
    const QList<FileItemPtr>& AllItems() const { return m_rows->All(); }
    const FileItemPtr& ParentItem() const { return m_rows->Parent(); }
    FileItemList* Items() const { return m_rows->Visible(); }
    const FileItemPtr& SelectedItem() const { return m_rows->Selected(); }
    void SetSelectedItem(FileItemPtr item) { m_rows->Select(std::move(item)); }
    // The row's shown values changed: the view redraws it.
    void NotifyRow(const FileItemPtr& item) { m_rows->NotifyRow(item); }
    int SelectedIndex() const { return m_rows->SelectedIndex(); }
    SortColumn SortBy() const { return m_rows->SortBy(); }
    bool SortAscending() const { return m_rows->SortAscending(); }
    BulkObservableCollection<VolumeEntry>* Volumes() const { return m_volumes; }
    BulkObservableCollection<PathSegment>* Segments() const { return m_segments; }
    ColumnLayoutViewModel* Columns() const { return m_columns; }

    // ---- path box, filter ----
    bool IsEditingPath() const { return m_isEditingPath; }
    void SetIsEditingPath(bool value);
    const QString& PathEditText() const { return m_pathEditText; }
    void SetPathEditText(const QString& value);
    bool IsFiltering() const { return m_isFiltering; }
    const QString& FilterText() const { return m_rows->Filter(); }
    void SetFilterText(const QString& value);
    bool ShowThumbnails() const { return m_showThumbnails; }
    void SetShowThumbnails(bool value);

    // ---- totals ----
    int MarkedCount() const { return m_rows->MarkedCount(); }
    qint64 MarkedBytes() const { return m_rows->MarkedBytes(); }
    int FolderCount() const { return m_rows->Counts().Folders; }
    int FileCount() const { return m_rows->Counts().Files; }
    qint64 TotalBytes() const { return m_rows->Counts().Bytes; }
    const QString& SelectionSummary() const { return m_selectionSummary; }
    const QString& StatusSummary() const { return m_statusSummary; }

    // ---- navigation ----
    // Enters the folder; a provider that follows no link on a path (the administrator's)
    // names it first as the folder it leads to, and the panel shows that path. Up, back,
    // forward and refresh go to paths the panel already showed and take them as they stand.
    QFuture<void> NavigateCoreAsync(const VfsPath& path, bool pushHistory);
    QFuture<void> EnterAsync(const FileItemPtr& item);
    QFuture<void> NavigateUpAsync();
    QFuture<void> GoBackAsync();
    QFuture<void> GoForwardAsync();
    QFuture<void> OpenConnectionAsync(const QString& connectionId);
    QFuture<void> RevealAsync(const VfsPath& target) override;
    QFuture<void> RefreshAsync() override;
    void BeginEditPath();
    QFuture<void> CommitPathEditAsync();
    void RefreshVolumes();
    void SelectByName(const QString& name);
    QFuture<void> Back() { return GoBackAsync(); }
    QFuture<void> Forward() { return GoForwardAsync(); }
    QFuture<void> Up() { return NavigateUpAsync(); }
    AsyncCommand* BackCommand();
    AsyncCommand* ForwardCommand();
    AsyncCommand* UpCommand();

    // ---- sorting ----
    void RebuildItems() { m_rows->Resort(); }
    // The same column again flips the direction; another starts ascending. The rows are
    // sorted on the pool and swapped in when done, keeping the cursor row.
    QFuture<void> SortByColumn(SortColumn column);

    // ---- marks, cursor, filter ----
    void ToggleMark(const FileItemPtr& item) { m_rows->ToggleMark(item); }
    void MarkAll() { m_rows->MarkAll(); }
    void ClearMarks() override { m_rows->ClearMarks(); }
    void InvertMarks() { m_rows->InvertMarks(); }
    void MarkByMask(const QString& mask, bool mark) override { m_rows->MarkByMask(mask, mark); }
    // Marks exactly the rows whose name the set holds, by the set's own name comparison.
    void MarkComparison(const std::function<bool(const QString&)>& names) { m_rows->MarkComparison(names); }
    QList<VfsPath> GetOperationTargets() const { return m_rows->OperationTargets(); }
    // What a file command acts on, as the panel stands now; the panel hears the command's end.
    PanelSelection Selection();
    QList<VfsPath> MarkedFilePaths() const { return m_rows->MarkedFilePaths(); }
    std::optional<VfsPath> CursorFilePath() const { return m_rows->CursorFilePath(); }
    QList<CompareItem> SnapshotFiles() const { return m_rows->SnapshotFiles(); }
    void MoveCursor(int delta) { m_rows->MoveCursor(delta); }
    void ToggleFilter();

    // ---- inline rename (see InlineRename), folder sizes ----
    const FileItemPtr& EditingItem() const;
    void BeginInlineRename(const FileItemPtr& item);
    void CancelInlineRename(const FileItemPtr& item);
    void SetEditName(const FileItemPtr& item, const QString& name);
    QFuture<void> CommitInlineRenameAsync(const FileItemPtr& item);
    QFuture<void> ComputeFolderSizeAsync(const FileItemPtr& item);

    // The path a text typed on a panel at `folder` names: a rooted text on a panel of another
    // file system stays on it; anything else is a local path.
    static VfsPath TypedPath(const std::optional<VfsPath>& folder, const QString& text);
    // The nearest existing local folder for a local path that vanished; blocking (file
    // system checks), so callers run it on a pool.
    static std::optional<VfsPath> FindFallbackRoot(const VfsPath& path, IVolumeService* volumes);

signals:
    // The location changed: another folder, or the same path text in another scheme,
    // connection or archive. CurrentPathTextChanged only follows the text.
    void CurrentPathChanged();
    void CurrentPathTextChanged();
    void TabTitleChanged();
    void IsLoadingChanged();
    void ErrorTextChanged();
    void IsActiveChanged();
    void IsPinnedChanged();
    void SortByChanged();
    void SortAscendingChanged();
    void IsEditingPathChanged();
    void PathEditTextChanged();
    void IsFilteringChanged();
    void FilterTextChanged();
    void ShowThumbnailsChanged();
    void MarkedCountChanged();
    void SelectionSummaryChanged();
    void StatusSummaryChanged();
    void CanGoBackChanged();
    void CanGoForwardChanged();
    void SelectedItemChanged();

private:
    struct Listing;
    struct ListingRequest;
    struct NavigationRun;

    QFuture<void> NavigateAsync(const VfsPath& path, bool pushHistory, bool keepMarks, bool resolveFolder);
    // Blocking: lists, builds and sorts the rows on the listing's pool.
    static Listing ReadFolder(const ListingRequest& request, CancellationToken token);
    void OnListed(const std::shared_ptr<NavigationRun>& run, QFuture<Listing> listed);
    void ApplyListing(const NavigationRun& run, Listing& listing);
    // The row the cursor goes to after a refresh: the one named, else the one at its index.
    FileItemPtr KeptCursor(const QString& name, int index) const;
    void StartComments(const std::shared_ptr<NavigationRun>& run, std::shared_ptr<IFileSystemProvider> provider,
        const QString& fileName);
    void OnNavigationFailed(const std::shared_ptr<NavigationRun>& run, std::exception_ptr error);
    void OfferFallback(const std::shared_ptr<NavigationRun>& run, const QString& message);
    void OfferElevation(const std::shared_ptr<NavigationRun>& run, const QString& message);
    void AskAboutLink(const std::shared_ptr<NavigationRun>& run, const ForeignLink& link);
    // The connection of a remote folder ended, or is not open: the gateway makes it again, with
    // the questions of a first connect, and the folder is listed once more.
    void Reconnect(const std::shared_ptr<NavigationRun>& run, const QString& message);
    void FinishRun(const std::shared_ptr<NavigationRun>& run, std::exception_ptr error = nullptr);
    void ContinueWith(const std::shared_ptr<NavigationRun>& run, QFuture<void> next);
    bool IsCurrent(const NavigationRun& run) const;

    void SetIsLoading(bool value);
    void SetCurrentPath(const VfsPath& path);
    void RaiseHistoryChanged();
    void RecomputeSelection();
    void UpdateStatusSummary();
    QString Text(const char* key, const char* fallback) const;

    QString m_sideTitle;
    std::shared_ptr<IVfsRegistry> m_registry;
    std::shared_ptr<IVolumeService> m_volumeService;
    std::shared_ptr<IFileColorClassifier> m_classifier;
    std::shared_ptr<IConnectionGateway> m_connections;
    std::shared_ptr<IConfigService> m_settings;
    std::shared_ptr<ILocalizationService> m_localization;
    std::shared_ptr<IFileLauncher> m_launcher;
    std::shared_ptr<IElevatedBrowseGateway> m_elevatedBrowse;
    ColumnLayoutViewModel* m_columns = nullptr;

    CancellationSource m_navigation;
    CancellationSource m_folderSizes;
    quint64 m_navigationNumber = 0;
    // The next navigation is the second try after a reconnect (NavigationRun::AfterReconnect).
    bool m_retryAfterReconnect = false;

    std::optional<VfsPath> m_currentPath;
    QString m_currentPathText;
    QList<VfsPath> m_back;
    QList<VfsPath> m_forward;
    bool m_isLoading = false;
    std::optional<QString> m_errorText;
    bool m_isActive = false;
    bool m_isPinned = false;

    FilePanelRows* m_rows = nullptr;
    InlineRename* m_rename = nullptr;
    qint64 m_listedSinceMs = 0;
    BulkObservableCollection<VolumeEntry>* m_volumes = nullptr;
    BulkObservableCollection<PathSegment>* m_segments = nullptr;

    bool m_isEditingPath = false;
    QString m_pathEditText;
    bool m_isFiltering = false;
    bool m_showThumbnails = false;

    QString m_selectionSummary;
    QString m_statusSummary;

    AsyncCommand* m_backCommand = nullptr;
    AsyncCommand* m_forwardCommand = nullptr;
    AsyncCommand* m_upCommand = nullptr;
};

} // namespace Norvane

#pragma once

#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.App/ViewModels/SearchDriveOption.h"
#include "Norvane.App/ViewModels/SearchHitViewModel.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Norvane {

class AsyncCommand;
class Command;
class IFileSystemProvider;
class ILocalizationService;
class ISearchService;
class IUiDispatcher;

// The model of the find-files window: where to search, what to look for, and the hits of
// the last search. The engine walks each root in turn on a worker thread; rows and
// progress reach the UI thread in batches (at most about ten posts a second), the status
// still counting every 64th hit. A search stops at 5,000 hits.
class SearchViewModel : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString SearchPath READ SearchPath WRITE SetSearchPath NOTIFY SearchPathChanged)
    Q_PROPERTY(QString NamePattern READ NamePattern WRITE SetNamePattern NOTIFY NamePatternChanged)
    Q_PROPERTY(QString ContentQuery READ ContentQuery WRITE SetContentQuery NOTIFY ContentQueryChanged)
    Q_PROPERTY(bool ContentIsRegex READ ContentIsRegex WRITE SetContentIsRegex NOTIFY ContentIsRegexChanged)
    Q_PROPERTY(bool MatchCase READ MatchCase WRITE SetMatchCase NOTIFY MatchCaseChanged)
    Q_PROPERTY(bool Recursive READ Recursive WRITE SetRecursive NOTIFY RecursiveChanged)
    Q_PROPERTY(bool IsSearching READ IsSearching NOTIFY IsSearchingChanged)
    Q_PROPERTY(QString StatusText READ StatusText NOTIFY StatusTextChanged)
    Q_PROPERTY(int SelectedIndex READ SelectedIndex WRITE SetSelectedIndex NOTIFY SelectedHitChanged)

public:
    using ProviderResolver
        = std::function<QFuture<std::shared_ptr<IFileSystemProvider>>(const VfsPath& path, CancellationToken token)>;
    using HitList = BulkObservableCollection<SearchHitViewModel>;
    static constexpr int MaxHits = 5000;
    static constexpr int StatusEvery = 64;

    SearchViewModel(std::shared_ptr<ISearchService> service, ProviderResolver providerResolver,
        std::optional<VfsPath> currentFolder, QString initialSearchPath, QList<SearchDriveOption> drives,
        std::shared_ptr<IUiDispatcher> dispatcher = {}, std::shared_ptr<ILocalizationService> localization = {},
        QObject* parent = nullptr);
    ~SearchViewModel() override;

    const QString& SearchPath() const { return m_searchPath; }
    void SetSearchPath(const QString& value);
    const QString& NamePattern() const { return m_namePattern; }
    void SetNamePattern(const QString& value);
    const QString& ContentQuery() const { return m_contentQuery; }
    void SetContentQuery(const QString& value);
    bool ContentIsRegex() const { return m_contentIsRegex; }
    void SetContentIsRegex(bool value);
    bool MatchCase() const { return m_matchCase; }
    void SetMatchCase(bool value);
    bool Recursive() const { return m_recursive; }
    void SetRecursive(bool value);
    bool IsSearching() const { return m_isSearching; }
    const QString& StatusText() const { return m_statusText; }
    // The selected row, none when nothing is selected.
    std::optional<SearchHitViewModel> SelectedHit() const;
    int SelectedIndex() const { return m_selectedIndex; }
    void SetSelectedIndex(int index);
    const QList<SearchDriveOption>& Drives() const { return m_drives; }
    HitList* Results() const { return m_results; }

    Command* AllDrivesCommand();
    Command* UseCurrentFolderCommand();
    // One command per drive of Drives(), each adding that drive.
    Command* AddDriveCommand(int driveIndex);
    AsyncCommand* RunCommand();
    Command* CancelCommand();

    static QStringList SplitPaths(const QString& text);
    // The path shown for a local location; empty for every other scheme.
    static QString LocalDisplay(const VfsPath& path);
    void AddSearchFolder(const QString& folder);
    void AddDrive(const std::optional<SearchDriveOption>& option);
    void AllDrives();
    void UseCurrentFolder();
    QList<VfsPath> ResolveRoots() const;

    // The future ends after the run's last update has been posted.
    QFuture<void> Run();
    void Cancel();
    // The rows as entries for the search-results file system.
    QList<FileSystemEntry> SnapshotResults() const;

signals:
    void SearchPathChanged();
    void NamePatternChanged();
    void ContentQueryChanged();
    void ContentIsRegexChanged();
    void MatchCaseChanged();
    void RecursiveChanged();
    void IsSearchingChanged();
    void StatusTextChanged();
    void SelectedHitChanged();

private:
    struct RunContext;
    struct RunOutcome;

    QString Found(qint64 count, bool stopped, bool truncated) const;
    void SetIsSearching(bool value);
    void SetStatusText(const QString& value);
    void Append(QList<SearchHitViewModel> rows, qint64 firstCount);
    void EndRun(const RunContext& run, const RunOutcome& outcome);

    const std::shared_ptr<ISearchService> m_service;
    const ProviderResolver m_providerResolver;
    const std::optional<VfsPath> m_currentFolder;
    const QString m_initialSearchPath;
    const QList<SearchDriveOption> m_drives;
    const std::shared_ptr<IUiDispatcher> m_dispatcher;
    const std::shared_ptr<ILocalizationService> m_localization;

    QString m_searchPath;
    QString m_namePattern = QStringLiteral("*");
    QString m_contentQuery;
    bool m_contentIsRegex = false;
    bool m_matchCase = false;
    bool m_recursive = true;
    bool m_isSearching = false;
    QString m_statusText;
    int m_selectedIndex = -1;
    HitList* m_results;
    std::shared_ptr<CancellationSource> m_source;

    Command* m_allDrivesCommand = nullptr;
    Command* m_useCurrentFolderCommand = nullptr;
    QList<Command*> m_addDriveCommands;
    AsyncCommand* m_runCommand = nullptr;
    Command* m_cancelCommand = nullptr;
};

} // namespace Norvane

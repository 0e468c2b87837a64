/*
 * Moves a file panel between folders: a navigation becomes a numbered run, its folder is read on
 * the provider's pool, and the outcome is handled in a continuation on the panel. Starting a run
 * stops the one before it, and continuations compare their run's number with the newest one before
 * they touch the panel, so late answers are dropped. A failed run may ask the user, reconnect or
 * look for another folder, then start a further run and tie its own promise to that one. Back, up,
 * refresh and typed paths differ mainly in the flags they pass to NavigateAsync. Rows, cursor and
 * marks live in m_rows, whose signals are passed on from here.
 */
#include "Norvane.App/ViewModels/FilePanelViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/DefaultFileColorClassifier.h"
#include "Norvane.App/Services/IConnectionGateway.h"
#include "Norvane.App/Services/IElevatedBrowseGateway.h"
#include "Norvane.App/Services/IFileLauncher.h"
#include "Norvane.App/ViewModels/ColumnLayoutViewModel.h"
#include "Norvane.App/ViewModels/DriveList.h"
#include "Norvane.App/ViewModels/FilePanelListing.h"
#include "Norvane.App/ViewModels/InlineRename.h"
#include "Norvane.Core/Comments/DescriptIon.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/QuickAccessFolders.h"
#include "Norvane.Core/Connections/ConnectionsFileSystemProvider.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/NameComparer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include <utility>

namespace Norvane {

namespace {

// For calls that find nothing to do: the future is already finished, so a caller can chain on it
// as on a real navigation.
QFuture<void> Done()
{
    return QtFuture::makeReadyFuture();
}

// The scheme is tested first, so a path of another file system never reaches the disk. A missing
// folder gives false. The check reads the disk and may block.
bool IsLocalFolder(const VfsPath& path)
{
    return path.Scheme() == QLatin1String("file") && QFileInfo(path.ToLocalPath()).isDir();
}

} // namespace

// A panel with the two required services only. The others are null, so it has no saved settings,
// connections, launcher or elevation, and the code below tests for each of these before using it.
FilePanelViewModel::FilePanelViewModel(
    QString sideTitle, std::shared_ptr<IVfsRegistry> registry, std::shared_ptr<IVolumeService> volumes, QObject* parent)
    : FilePanelViewModel(std::move(sideTitle),
        PanelServices { std::move(registry), std::move(volumes), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr },
        nullptr, parent)
{
}

FilePanelViewModel::FilePanelViewModel(
    QString sideTitle, PanelServices services, ColumnLayoutViewModel* columns, QObject* parent)
    : ViewModelBase(parent)
    , m_sideTitle(std::move(sideTitle))
    , m_registry(std::move(services.Registry))
    , m_volumeService(std::move(services.Volumes))
    , m_classifier(services.Classifier ? std::move(services.Classifier) : DefaultFileColorClassifier::Shared())
    , m_connections(std::move(services.Connections))
    , m_settings(std::move(services.Settings))
    , m_localization(std::move(services.Localization))
    , m_launcher(std::move(services.Launcher))
    , m_elevatedBrowse(std::move(services.ElevatedBrowse))
    , m_columns(columns)
{
    // Registry and volumes are used later without a null test, so a panel without them must not
    // come into being.
    if (!m_registry)
        throw ArgumentError(QStringLiteral("registry"));
    if (!m_volumeService)
        throw ArgumentError(QStringLiteral("volumes"));
    if (!m_columns)
        m_columns = new ColumnLayoutViewModel(m_settings, this);
    m_rows = new FilePanelRows(this);
    m_rename = new InlineRename(*this, m_registry, m_localization);
    // The cursor lives in m_rows; its one signal goes out twice, as the panel's own signal and by
    // property name.
    connect(m_rows, &FilePanelRows::SelectedChanged, this, [this] {
        emit SelectedItemChanged();
        emit PropertyChanged(QStringLiteral("SelectedItem"));
    });
    connect(m_rows, &FilePanelRows::MarksChanged, this, &FilePanelViewModel::RecomputeSelection);
    m_volumes = new BulkObservableCollection<VolumeEntry>(
        { { "label", [](const VolumeEntry& v) { return QVariant(v.Label); } } }, this);
    m_segments = new BulkObservableCollection<PathSegment>(
        { { "label", [](const PathSegment& s) { return QVariant(s.Label); } } }, this);
    // Without a saved column, or with text that ParseSortColumn does not know in exactly that
    // case, the order falls back to the name column. SetOrder only records it: there are no rows
    // yet, and the first listing reads it when it starts.
    if (m_settings) {
        const auto& config = m_settings->Current();
        const SortColumn column = config.DefaultSortColumn()
            ? ParseSortColumn(*config.DefaultSortColumn(), Qt::CaseSensitive).value_or(SortColumn::Name)
            : SortColumn::Name;
        m_rows->SetOrder(column, config.DefaultSortAscending());
    }
    // Must come after m_volumes is made, because it fills that list.
    RefreshVolumes();
}

// Asks the running work to stop but does not wait for it. The listing's job on the pool holds
// copies of what it needs and no pointer to the panel, so it may end after the panel is gone.
FilePanelViewModel::~FilePanelViewModel()
{
    m_navigation.request_stop();
    m_folderSizes.request_stop();
}

void FilePanelViewModel::Close()
{
    m_navigation.request_stop();
    m_folderSizes.request_stop();
    ++m_navigationNumber; // whatever is still running is superseded by "closed"
    // The new number means that FinishRun no longer counts a running navigation as current and
    // will not clear the loading state, so it is cleared here.
    SetIsLoading(false);
}

QString FilePanelViewModel::Text(const char* key, const char* fallback) const
{
    return Tr(m_localization.get(), QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// ---------------------------------------------------------------- simple state

QString FilePanelViewModel::TabTitle() const
{
    if (!m_currentPath)
        return m_sideTitle;
    const QString name = m_currentPath->Name();
    if (!name.isEmpty())
        return name;
    if (m_currentPath->HasContainer())
        return m_currentPath->ContainerPtr()->Name();
    return m_currentPath->Path();
}

void FilePanelViewModel::SetIsLoading(bool value)
{
    SetField(m_isLoading, value, &FilePanelViewModel::IsLoadingChanged, "IsLoading");
}

void FilePanelViewModel::SetErrorText(std::optional<QString> value)
{
    SetField(m_errorText, std::move(value), &FilePanelViewModel::ErrorTextChanged, "ErrorText");
}

void FilePanelViewModel::SetIsActive(bool value)
{
    SetField(m_isActive, value, &FilePanelViewModel::IsActiveChanged, "IsActive");
}

void FilePanelViewModel::SetIsPinned(bool value)
{
    SetField(m_isPinned, value, &FilePanelViewModel::IsPinnedChanged, "IsPinned");
}

void FilePanelViewModel::SetIsEditingPath(bool value)
{
    SetField(m_isEditingPath, value, &FilePanelViewModel::IsEditingPathChanged, "IsEditingPath");
}

void FilePanelViewModel::SetPathEditText(const QString& value)
{
    SetField(m_pathEditText, value, &FilePanelViewModel::PathEditTextChanged, "PathEditText");
}

void FilePanelViewModel::SetShowThumbnails(bool value)
{
    SetField(m_showThumbnails, value, &FilePanelViewModel::ShowThumbnailsChanged, "ShowThumbnails");
}

// The comparison with the old path has to come before the assignment, and the assignment before
// the signals, so that a slot that reads the panel finds the new path.
void FilePanelViewModel::SetCurrentPath(const VfsPath& path)
{
    const bool moved = m_currentPath != path;
    m_currentPath = path;
    SetField(m_currentPathText, path.Path(), &FilePanelViewModel::CurrentPathTextChanged, "CurrentPathText");
    // The text leaves out the scheme and the connection: "/" on one server and "/" on
    // another are one text, and what shows the location's drive or server must still hear it.
    if (moved)
        RaisePropertyChanged(&FilePanelViewModel::CurrentPathChanged, "CurrentPath");
    // Also when the text stays: the same path text in another scheme can have another title.
    RaisePropertyChanged(&FilePanelViewModel::TabTitleChanged, "TabTitle");
}

void FilePanelViewModel::RaiseHistoryChanged()
{
    RaisePropertyChanged(&FilePanelViewModel::CanGoBackChanged, "CanGoBack");
    RaisePropertyChanged(&FilePanelViewModel::CanGoForwardChanged, "CanGoForward");
}

// Made on first request and kept; the panel is its parent and deletes it. The same holds for the
// two commands below.
AsyncCommand* FilePanelViewModel::BackCommand()
{
    if (!m_backCommand)
        m_backCommand = new AsyncCommand([this] { return GoBackAsync(); }, {}, this);
    return m_backCommand;
}

AsyncCommand* FilePanelViewModel::ForwardCommand()
{
    if (!m_forwardCommand)
        m_forwardCommand = new AsyncCommand([this] { return GoForwardAsync(); }, {}, this);
    return m_forwardCommand;
}

AsyncCommand* FilePanelViewModel::UpCommand()
{
    if (!m_upCommand)
        m_upCommand = new AsyncCommand([this] { return NavigateUpAsync(); }, {}, this);
    return m_upCommand;
}

// ---------------------------------------------------------------- navigation

bool FilePanelViewModel::IsCurrent(const NavigationRun& run) const
{
    return run.Number == m_navigationNumber;
}

// Entering a folder in the usual way: no marks are carried over, and the folder is resolved, so
// the panel may end up at another path than the one asked for.
QFuture<void> FilePanelViewModel::NavigateCoreAsync(const VfsPath& path, bool pushHistory)
{
    return NavigateAsync(path, pushHistory, false, true);
}

// Starts a run and returns its future. Stopping the old work, making fresh sources and taking a
// new number belong together: the stop lets the pool give up early, while the number makes sure
// that a listing which finishes anyway is ignored.
QFuture<void> FilePanelViewModel::NavigateAsync(
    const VfsPath& path, bool pushHistory, bool keepMarks, bool resolveFolder)
{
    m_navigation.request_stop();
    m_folderSizes.request_stop();
    m_navigation = CancellationSource();
    m_folderSizes = CancellationSource();
    // Shared, because the run outlives this call: the continuations for the listing and for later
    // questions each hold it.
    auto run = std::make_shared<NavigationRun>();
    run->Number = ++m_navigationNumber;
    run->Path = path;
    // Taken now, since the listing will change m_currentPath; OfferFallback needs the old value to
    // tell a refresh from a move.
    run->Previous = m_currentPath;
    run->PushHistory = pushHistory;
    run->KeepMarks = keepMarks;
    // Read and cleared in one step, so the mark set by Reconnect covers this one run and not the
    // user's next navigation.
    run->AfterReconnect = std::exchange(m_retryAfterReconnect, false);
    run->Token = m_navigation.get_token();
    run->Promise = std::make_shared<QPromise<void>>();
    run->Promise->start();
    const QFuture<void> result = run->Promise->future();
    SetIsLoading(true);
    SetErrorText(std::nullopt);

    // Without settings hidden files are shown.
    const bool showHidden = !m_settings || m_settings->Current().ShowHiddenFiles();
    QFuture<Listing> listed;
    try {
        // GetProvider can throw before any work starts. The catch below turns that into a failed
        // future, so it takes the same way through OnListed and OnNavigationFailed as an error
        // from the pool.
        auto provider = m_registry->GetProvider(path);
        // Order and filter are copied as they are now. If the user changes them while the folder
        // is read, FilePanelRows::Replace sees the difference and sorts or filters again.
        listed = RunAsync(
            provider->Pool(),
            [request = ListingRequest { provider, path, showHidden, m_classifier, m_localization, SortBy(),
                 SortAscending(), FilterText(), resolveFolder },
                token = run->Token] { return ReadFolder(request, token); },
            run->Token);
    } catch (...) {
        listed = FailedFuture<Listing>(std::current_exception());
    }
    ThenOn(this, listed, [this, run](QFuture<Listing> f) { OnListed(run, f); });
    return result;
}

void FilePanelViewModel::OnListed(const std::shared_ptr<NavigationRun>& run, QFuture<Listing> listed)
{
    // A superseded navigation changes nothing, whether it listed or failed.
    if (!IsCurrent(*run))
        return FinishRun(run);
    Listing listing;
    try {
        listing = listed.result();
    } catch (...) {
        return OnNavigationFailed(run, std::current_exception());
    }
    // Stopped without being superseded: the rows came too late to be wanted, and only the loading
    // state has to end.
    if (run->Token.stop_requested())
        return FinishRun(run);
    // Has to be tested before ApplyListing: such a listing has no rows and would show as an empty
    // folder.
    if (listing.Link)
        return AskAboutLink(run, *listing.Link);
    // From here on the run stands for the folder that was really listed, which a resolved link can
    // make different from the one requested.
    run->Path = listing.Folder;
    ApplyListing(*run, listing);
    if (!listing.CommentFile)
        return FinishRun(run);
    // The run goes along, so its promise is not finished here while the comments are still to be
    // read.
    StartComments(run, listing.Provider, *listing.CommentFile);
}

// A link another user owns could have been pointed anywhere (at "/" instead of a chroot's
// copy of it) since its folder was listed: the panel follows it only on the user's Yes, and
// then goes to the folder the question named. No leaves the panel where it was.
void FilePanelViewModel::AskAboutLink(const std::shared_ptr<NavigationRun>& run, const ForeignLink& link)
{
    if (!m_elevatedBrowse)
        return FinishRun(run);
    QFuture<bool> asked;
    try {
        asked = m_elevatedBrowse->ConfirmForeignLinkAsync(link.Name, link.Owner, link.Target.Path());
    } catch (...) {
        asked = FailedFuture<bool>(std::current_exception());
    }
    ThenOn(this, asked, [this, run, target = link.Target](QFuture<bool> f) {
        // The user may have gone elsewhere while the question was open; an answer that comes after
        // that is ignored, even a Yes.
        if (!IsCurrent(*run))
            return FinishRun(run);
        // Cancelling counts as No and shows nothing. An error also counts as No, but its message
        // is shown.
        bool yes = false;
        try {
            yes = f.result();
        } catch (const OperationCanceledError&) {
        } catch (const NorvaneError& e) {
            SetErrorText(e.Message());
        }
        if (!yes)
            return FinishRun(run);
        // The new navigation takes the next number, so this run is superseded from here on. Its
        // promise is therefore finished through ContinueWith and not through FinishRun, which
        // would cancel it.
        ContinueWith(run, NavigateCoreAsync(target, run->PushHistory));
    });
}

// Ends a run that was not handed on to another navigation. Call it once per run, as it finishes
// the promise. A superseded run leaves the loading state alone, because that now belongs to the
// newer run.
void FilePanelViewModel::FinishRun(const std::shared_ptr<NavigationRun>& run, std::exception_ptr error)
{
    if (IsCurrent(*run))
        SetIsLoading(false);
    else
        run->Promise->future().cancel(); // superseded: what callers chained on it must not run
    if (error)
        run->Promise->setException(error);
    run->Promise->finish();
}

// Lets the caller of the first navigation wait for the one that replaced it, and passes on its
// exception. The loading state is not touched: the newer run looks after it.
void FilePanelViewModel::ContinueWith(const std::shared_ptr<NavigationRun>& run, QFuture<void> next)
{
    ThenOn(this, next, [run](QFuture<void> f) {
        try {
            // The future has finished by now, so this does not block; it is called to rethrow a
            // stored exception.
            f.waitForFinished();
        } catch (...) {
            run->Promise->setException(std::current_exception());
        }
        run->Promise->finish();
    });
}

// Rethrows the error to sort it by type. Handlers are tried from top to bottom, so a derived type
// must stay above its base. Cancelling ends the run without a message, the named errors become
// text or an offer to the user, and anything else goes to the caller through the promise.
void FilePanelViewModel::OnNavigationFailed(const std::shared_ptr<NavigationRun>& run, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationCanceledError&) {
        FinishRun(run);
    } catch (const ConnectionLostError& e) {
        Reconnect(run, e.Message());
    } catch (const NotConnectedError& e) {
        Reconnect(run, e.Message());
    } catch (const IoError& e) {
        OfferFallback(run, e.Message());
    } catch (const AccessDeniedError& e) {
        OfferElevation(run, e.Message());
    } catch (const NotSupportedError& e) {
        SetErrorText(e.Message());
        FinishRun(run);
    } catch (...) {
        FinishRun(run, std::current_exception());
    }
}

// Handles a folder that vanished under the panel. Only a local folder the panel was already in
// qualifies: if /a/b is refreshed after its deletion, the panel moves to /a. A mistyped path keeps
// the panel where it is and shows the message.
void FilePanelViewModel::OfferFallback(const std::shared_ptr<NavigationRun>& run, const QString& message)
{
    const bool samePlace = run->Previous && run->Previous->Path() == run->Path.Path();
    if (!samePlace || run->Path.Scheme() != QLatin1String("file")) {
        SetErrorText(message);
        return FinishRun(run);
    }
    // Existence checks can hang on a dead network mount: never on the UI thread.
    QFuture<std::optional<VfsPath>> found
        = RunAsync(ThreadPools::Disk(), [path = run->Path, volumes = m_volumeService]() -> std::optional<VfsPath> {
              // The folder is still there, so reading it failed for another reason. Leaving it
              // would hide that, and the empty result makes the continuation show the message.
              if (IsLocalFolder(path))
                  return std::nullopt;
              return FindFallbackRoot(path, volumes.get());
          });
    ThenOn(this, found, [this, run, message](QFuture<std::optional<VfsPath>> f) {
        if (!IsCurrent(*run))
            return FinishRun(run);
        std::optional<VfsPath> fallback;
        try {
            fallback = f.result();
        } catch (const std::exception& e) {
            qWarning("Looking for an existing folder failed: %s", e.what());
        }
        if (!fallback) {
            SetErrorText(message);
            return FinishRun(run);
        }
        // No history entry is asked for, since the user did not choose this move.
        ContinueWith(run, NavigateCoreAsync(*fallback, false));
    });
}

// Opens the connection again and repeats the navigation. A run that is itself such a repeat stops
// here with the message; otherwise a server that drops each listing would be reopened without end.
void FilePanelViewModel::Reconnect(const std::shared_ptr<NavigationRun>& run, const QString& message)
{
    const std::optional<QString> id = run->Path.Authority();
    if (!m_connections || !id || id->isEmpty() || run->AfterReconnect) {
        SetErrorText(message);
        return FinishRun(run);
    }
    QFuture<std::optional<VfsPath>> opened;
    try {
        opened = m_connections->OpenAsync(*id);
    } catch (...) {
        opened = FailedFuture<std::optional<VfsPath>>(std::current_exception());
    }
    ThenOn(this, opened, [this, run, message](QFuture<std::optional<VfsPath>> f) {
        if (!IsCurrent(*run))
            return FinishRun(run);
        std::optional<VfsPath> root;
        // Starts as the message of the lost connection. Cancelling leaves it so, while an error
        // from the gateway replaces it.
        QString text = message;
        try {
            root = f.result();
        } catch (const OperationCanceledError&) {
        } catch (const NorvaneError& e) {
            text = e.Message();
        } catch (const std::exception& e) {
            text = QString::fromUtf8(e.what());
        }
        // Declined or failed (the gateway has said why): the panel keeps saying what it lost.
        if (!root) {
            SetErrorText(text);
            return FinishRun(run);
        }
        // Must be set directly before NavigateAsync, which takes it for the run it starts.
        m_retryAfterReconnect = true;
        // The opened root only tells that the connection is back. The panel returns to the run's
        // own folder, so a refresh of /pub/x stays in /pub/x and keeps its marks.
        ContinueWith(run, NavigateAsync(run->Path, run->PushHistory, run->KeepMarks, false));
    });
}

// Offers another way into a local folder that the user may not read. The gateway answers with the
// path to go to, or with nothing when there is none, and then the refusal is shown.
void FilePanelViewModel::OfferElevation(const std::shared_ptr<NavigationRun>& run, const QString& message)
{
    if (!m_elevatedBrowse || run->Path.Scheme() != QLatin1String("file")) {
        SetErrorText(message);
        return FinishRun(run);
    }
    QFuture<std::optional<VfsPath>> offered;
    try {
        offered = m_elevatedBrowse->OfferAsync(run->Path);
    } catch (...) {
        offered = FailedFuture<std::optional<VfsPath>>(std::current_exception());
    }
    ThenOn(this, offered, [this, run, message](QFuture<std::optional<VfsPath>> f) {
        if (!IsCurrent(*run))
            return FinishRun(run);
        std::optional<VfsPath> elevated;
        QString text = message;
        try {
            elevated = f.result();
        } catch (const OperationCanceledError&) {
        } catch (const NorvaneError& e) {
            text = e.Message();
        } catch (const std::exception& e) {
            text = QString::fromUtf8(e.what());
        }
        if (!elevated) {
            SetErrorText(text);
            return FinishRun(run);
        }
        ContinueWith(run, NavigateCoreAsync(*elevated, run->PushHistory));
    });
}

// Tries the nearest existing parent, then the first volume whose root is a folder, then the home
// folder. For /a/b/c with only /a left, /a/b fails the check and /a is returned. It reads the disk
// at each step, so it belongs on a pool. The volumes may be null.
std::optional<VfsPath> FilePanelViewModel::FindFallbackRoot(const VfsPath& path, IVolumeService* volumes)
{
    if (path.Scheme() != QLatin1String("file"))
        return std::nullopt;
    for (auto parent = path.Parent(); parent && parent->Scheme() == QLatin1String("file"); parent = parent->Parent()) {
        if (IsLocalFolder(*parent))
            return parent;
    }
    if (volumes) {
        for (const VolumeEntry& volume : volumes->GetVolumes()) {
            if (IsLocalFolder(volume.Root))
                return volume.Root;
        }
    }
    const QString home = QDir::homePath();
    if (!home.isEmpty() && QFileInfo(home).isDir())
        return VfsPath::FromLocal(home);
    return std::nullopt;
}

QFuture<void> FilePanelViewModel::EnterAsync(const FileItemPtr& item)
{
    if (!item)
        throw ArgumentError(QStringLiteral("item"));
    if (item->IsParent)
        return NavigateUpAsync();
    const VfsPath path = item->Path();
    // A row below the root of "net" stands for a connection, and its name is the connection's id.
    // The root itself is no connection and goes on to the registry.
    if (path.Scheme() == QLatin1String("net") && !path.Path().isEmpty() && path.Path() != QLatin1String("/"))
        return OpenConnectionAsync(path.Name());
    // Files are asked about too, since the registry may have a way into one. The panel then goes
    // to the target it names, which need not be the row's path.
    const EnterResult entered = m_registry->TryEnter(path, item->IsDirectory);
    if (entered.CanEnter && entered.Target)
        return NavigateCoreAsync(*entered.Target, true);
    // A folder that cannot be entered is left alone and not given to the launcher.
    if (item->IsDirectory || !m_launcher)
        return Done();
    QFuture<void> launched;
    try {
        launched = m_launcher->LaunchAsync(path, {});
    } catch (...) {
        launched = FailedFuture<void>(std::current_exception());
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The name is copied into the continuation because the path is gone by the time the launch
    // ends. The expected errors are shown on the panel; an unexpected one goes to the caller, and
    // cancelling is silent.
    ThenOn(this, launched, [this, promise, name = path.Name()](QFuture<void> f) {
        const auto openFailed = [&](const NorvaneError& e) {
            SetErrorText(TrFormat(m_localization.get(), QStringLiteral("panel.openFailed"),
                QStringLiteral("Cannot open {0}: {1}"), name, e.Message()));
        };
        try {
            f.waitForFinished();
        } catch (const OperationCanceledError&) {
        } catch (const IoError& e) {
            openFailed(e);
        } catch (const AccessDeniedError& e) {
            openFailed(e);
        } catch (const NotSupportedError& e) {
            openFailed(e);
        } catch (const InvalidOperationError& e) {
            openFailed(e);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<void> FilePanelViewModel::NavigateUpAsync()
{
    if (!m_currentPath)
        return Done();
    const auto parent = m_currentPath->Parent();
    if (!parent)
        return Done();
    // Read before the navigation changes m_currentPath; it is the row the cursor should land on.
    // Going up from /a/b puts it on "b". At the root of a container the path has no name, so the
    // container's name is used.
    QString name = m_currentPath->Name();
    if (name.isEmpty() && m_currentPath->HasContainer())
        name = m_currentPath->ContainerPtr()->Name();
    QFuture<void> navigated = NavigateAsync(*parent, true, false, false);
    return ThenOn(this, navigated, [this, parent = *parent, name] {
        // The navigation may have failed or led elsewhere, and then a row of that name would be
        // the wrong one.
        if (m_currentPath == parent && !name.isEmpty())
            SelectByName(name);
    });
}

// With A and B behind and C shown, this goes to B and leaves A behind and C ahead. The lists are
// changed here, so the navigation is told not to add to the history.
QFuture<void> FilePanelViewModel::GoBackAsync()
{
    if (m_back.isEmpty())
        return Done();
    const VfsPath target = m_back.takeLast();
    if (m_currentPath)
        m_forward.append(*m_currentPath);
    QFuture<void> navigated = NavigateAsync(target, false, false, false);
    RaiseHistoryChanged();
    return navigated;
}

// The mirror of GoBackAsync: with A behind, B shown and C ahead, it goes to C and leaves A and B
// behind.
QFuture<void> FilePanelViewModel::GoForwardAsync()
{
    if (m_forward.isEmpty())
        return Done();
    const VfsPath target = m_forward.takeLast();
    if (m_currentPath)
        m_back.append(*m_currentPath);
    QFuture<void> navigated = NavigateAsync(target, false, false, false);
    RaiseHistoryChanged();
    return navigated;
}

// Opens a connection and goes to its root. An empty answer leaves the panel as it is. The
// continuation itself returns a future, and unwrap joins the two, so the caller waits for the
// navigation as well.
QFuture<void> FilePanelViewModel::OpenConnectionAsync(const QString& connectionId)
{
    if (!m_connections)
        return Done();
    QFuture<std::optional<VfsPath>> opened;
    try {
        opened = m_connections->OpenAsync(connectionId);
    } catch (...) {
        return FailedFuture<void>(std::current_exception());
    }
    return ThenOn(this, opened, [this](std::optional<VfsPath> root) {
        return root ? NavigateCoreAsync(*root, true) : Done();
    }).unwrap();
}

// Shows the target's folder with the cursor on the target. A path without a parent is opened
// itself.
QFuture<void> FilePanelViewModel::RevealAsync(const VfsPath& target)
{
    const auto parent = target.Parent();
    if (!parent)
        return NavigateCoreAsync(target, true);
    return ThenOn(this, NavigateCoreAsync(*parent, true), [this, target, parent = *parent] {
        if (m_currentPath != parent)
            return;
        // The whole path is the surest match. If no shown row has it, the name alone decides.
        for (const FileItemPtr& row : Items()->Rows()) {
            if (row->Path() == target)
                return SetSelectedItem(row);
        }
        SelectByName(target.Name());
    });
}

QFuture<void> FilePanelViewModel::RefreshAsync()
{
    if (!m_currentPath)
        return Done();
    // The listing keeps the marks and the cursor as they stand when it lands (ApplyListing).
    return NavigateAsync(*m_currentPath, false, true, false);
}

void FilePanelViewModel::BeginEditPath()
{
    SetPathEditText(m_currentPath ? m_currentPath->Path() : QString());
    SetIsEditingPath(true);
}

// Editing ends first, so that empty text also closes the editor, and then nothing else happens.
QFuture<void> FilePanelViewModel::CommitPathEditAsync()
{
    SetIsEditingPath(false);
    const QString text = m_pathEditText.trimmed();
    if (text.isEmpty())
        return Done();
    return NavigateCoreAsync(TypedPath(m_currentPath, text), true);
}

// The new path keeps the container and the connection of the present folder, so "/docs" typed
// inside an archive means that archive's own folder. With no folder yet, the text is a local path.
VfsPath FilePanelViewModel::TypedPath(const std::optional<VfsPath>& folder, const QString& text)
{
    // On a panel of another file system a rooted path stays on it: an FTP or archive panel
    // must not jump to the local disk because its user typed "/pub".
    if (folder && folder->Scheme() != QLatin1String("file") && text.startsWith(QLatin1Char('/')))
        return VfsPath(folder->Scheme(), text, folder->Container(), folder->Authority());
    return VfsPath::FromLocal(text);
}

// Builds the whole list anew. Settings may be null, and of the connections only their presence is
// passed on.
void FilePanelViewModel::RefreshVolumes()
{
    m_volumes->Reset(DriveList::Build(*m_volumeService, m_settings ? &m_settings->Current() : nullptr,
        m_localization.get(), m_connections != nullptr, m_currentPath));
}

// Looks among the shown rows, so a name that the quick filter hides, or that is not there, leaves
// the cursor where it was.
void FilePanelViewModel::SelectByName(const QString& name)
{
    if (FileItemPtr row = m_rows->FindShown(name))
        SetSelectedItem(std::move(row));
}

} // namespace Norvane

// The main window's tool windows on the panels: find files, comparison, synchronisation,
// batch rename and checksums. Each builds its model over the panels' folders and selection,
// opens its window and, after it closed, refreshes or moves the panels. The models are held
// shared so that a run goes on after its window closed, as the windows promise.
#include "Norvane.Desktop/Shell/MainWindow.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/IUiDispatcher.h"
#include "Norvane.App/ViewModels/ChecksumViewModel.h"
#include "Norvane.App/ViewModels/DiffViewModel.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.App/ViewModels/MultiRenameViewModel.h"
#include "Norvane.App/ViewModels/SearchViewModel.h"
#include "Norvane.App/ViewModels/SyncViewModel.h"
#include "Norvane.Core/Compare/IDirectorySyncService.h"
#include "Norvane.Core/Compare/IFileDiffService.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"
#include "Norvane.Core/FileSystem/SearchFeedProvider.h"
#include "Norvane.Core/Hashing/IChecksumService.h"
#include "Norvane.Core/Search/ISearchService.h"
#include "Norvane.Core/Threading.h"
#include "Norvane.Desktop/Dialogs/ShowDialog.h"
#include "Norvane.Desktop/Views/Tools/ChecksumDialog.h"
#include "Norvane.Desktop/Views/Tools/DiffWindow.h"
#include "Norvane.Desktop/Views/Tools/MultiRenameDialog.h"
#include "Norvane.Desktop/Views/Tools/SearchDialog.h"
#include "Norvane.Desktop/Views/Tools/SyncDialog.h"

namespace Norvane {

namespace {

// The targets as entries of the folder's provider, in order; a target that is gone is left out.
QFuture<QList<FileSystemEntry>> GatherEntries(std::shared_ptr<IFileSystemProvider> provider, QList<VfsPath> targets)
{
    // Taken in a statement of its own: the call below moves the provider into the closure, and the
    // order in which arguments are evaluated is not fixed, so asking for the pool there could go
    // through an emptied pointer.
    QThreadPool* pool = provider->Pool();
    return RunAsync(pool, [provider = std::move(provider), targets = std::move(targets)] {
        QList<FileSystemEntry> entries;
        for (const VfsPath& target : targets) {
            // Looked up again because the targets are only paths from the time of the selection.
            // The list may end up shorter than the targets or empty, and the callers test for the
            // empty case.
            if (std::optional<FileSystemEntry> entry = provider->GetEntry(target, {}))
                entries.append(std::move(*entry));
        }
        return entries;
    });
}

// Opens a modal tool window over the main window; the future ends when it has closed.
template <typename Dialog, typename Model> QFuture<void> ShowTool(std::shared_ptr<Model> model)
{
    // The dialog's own answer is dropped: the callers go on when the window has closed, whatever
    // it returned, and read from the model whether a run is still going.
    return ShowDialogAsync<Dialog>([model](QWidget* owner) { return new Dialog(model, owner); }, true).then([](bool) {
    });
}

// Runs `refresh` at once and, where a run outlived the window, again when it has ended; the
// model is kept until then.
template <typename Model> void RefreshNowAndAfterRun(std::shared_ptr<Model> model, std::function<void()> refresh)
{
    // Taken before the shared pointer is moved away below. The busy test uses it too, so that the
    // closure does not become a further owner of the model.
    Model* raw = model.get();
    // The refresh is passed as a copy, which leaves the caller's own usable for the immediate call
    // below. When no keeper comes back, nothing is connected and that immediate call is left out.
    if (RunKeeper* keeper = RunKeeper::Keep(
            std::move(model), [raw] { return raw->IsBusy(); }, refresh)) {
        // The keeper is the receiver, so the connection ends with it and no check can reach a
        // keeper that is gone.
        QObject::connect(raw, &Model::IsBusyChanged, keeper, &RunKeeper::Check);
        refresh();
    }
}

} // namespace

// ---- find files ----

QFuture<void> MainWindow::ShowSearchAsync()
{
    FilePanelViewModel* panel = m_model ? m_model->ActivePanel() : nullptr;
    const auto service = Resolve<ISearchService>();
    const auto registry = Resolve<IVfsRegistry>();
    // Only these are needed to search; the volume service further down is optional, and without it
    // the window opens with an empty list of drives.
    if (!panel || !panel->CurrentPath() || !service || !registry)
        return QtFuture::makeReadyFuture();
    // A copy, because the panel may show another folder by the time the search window closes, and
    // the stored results are still tied to the folder searched from.
    const VfsPath folder = *panel->CurrentPath();
    QList<SearchDriveOption> drives;
    if (const auto volumes = Resolve<IVolumeService>()) {
        for (const VolumeEntry& volume : volumes->GetVolumes()) {
            // Volumes without a label are left out, as the label is the text the option is built
            // with.
            if (!volume.Label.isEmpty())
                drives.append(SearchDriveOption(volume.Label, volume.Root));
        }
    }
    // Shared by the window and the continuation below, which still reads the results after the
    // window has closed. The provider lookup holds the registry and ignores the token it is given.
    auto model = std::make_shared<SearchViewModel>(
        service, [registry](const VfsPath& path, CancellationToken) { return registry->GetProviderAsync(path); },
        folder, SearchViewModel::LocalDisplay(folder), drives, Resolve<IUiDispatcher>(), m_localization);
    // The outcome goes to the panel that was active when the search opened, even if another has
    // become active since. If that panel is gone by then, the pointer is null and the outcome is
    // dropped.
    QPointer<FilePanelViewModel> target(panel);
    auto outcome = ShowDialogAsync<SearchDialog>(
        [model](QWidget* owner) { return new SearchDialog(model, owner); }, SearchOutcome {});
    return ThenOn(this, outcome, [this, model, target, folder](const SearchOutcome& result) -> QFuture<void> {
        if (!target)
            return QtFuture::makeReadyFuture();
        // Tested first, so a request to list the results wins over a single path when the outcome
        // carries both.
        if (result.ResultsToPanel) {
            // The rows shown when the window closed; a search still running adds no more.
            const QList<FileSystemEntry> hits = model->SnapshotResults();
            const auto feed = Resolve<SearchFeedProvider>();
            if (hits.isEmpty() || !feed)
                return QtFuture::makeReadyFuture();
            // Storing the hits gives a path the panel can navigate to like any folder; the
            // searched folder and the title go along with it.
            const VfsPath listing = feed->Store(hits, folder, Tr("panel.searchResults", "Search results"));
            return ThenOn(this, target->NavigateCoreAsync(listing, true), [this] { FocusActivePanel(); });
        }
        // A single hit is revealed in the panel. With neither a path nor a request for the list,
        // the panel stays as it is.
        if (result.Path)
            return ThenOn(this, target->RevealAsync(*result.Path), [this] { FocusActivePanel(); });
        return QtFuture::makeReadyFuture();
    }).unwrap();
}

// ---- comparison ----

QFuture<void> MainWindow::ShowDiffAsync()
{
    const auto service = Resolve<IFileDiffService>();
    const auto registry = Resolve<IVfsRegistry>();
    if (!m_model || !service || !registry)
        return QtFuture::makeReadyFuture();
    const std::optional<FilesToCompare> files = m_model->GetFilesToCompare();
    if (!files) {
        // Nothing to decide: a notice with one button.
        const auto dialogs = Resolve<IDialogService>();
        if (!dialogs)
            return QtFuture::makeReadyFuture();
        return dialogs->ShowErrorAsync(Tr("diff.pickTitle", "Compare files"),
            Tr("diff.pickMsg",
                "Pick two files to compare: mark exactly two in one panel, or put the cursor on a file in each "
                "panel."));
    }
    auto first = registry->GetProviderAsync(files->First);
    // The providers are fetched one after the other, the second only once the first is there. The
    // pair of paths is captured by value, so a later change of the selection does not alter what
    // is compared.
    return ThenOn(this, first, [this, registry, service, files = *files](std::shared_ptr<IFileSystemProvider> left) {
        return ThenOn(this, registry->GetProviderAsync(files.Second),
            [this, service, files, left](std::shared_ptr<IFileSystemProvider> right) {
                // This window goes another way than the modal tools: it is shown directly, and the
                // returned future ends once it is up and its load has started, not when it closes.
                auto model = std::make_shared<DiffViewModel>(
                    service, left, files.First, right, files.Second, Resolve<IUiDispatcher>(), m_localization);
                (new DiffWindow(model, this))->ShowCentred();
                // Not awaited: the window shows the outcome.
                model->LoadAsync();
            });
    }).unwrap();
}

// ---- synchronisation ----

QFuture<void> MainWindow::ShowSyncAsync()
{
    FilePanelViewModel* active = m_model ? m_model->ActivePanel() : nullptr;
    FilePanelViewModel* other = m_model ? m_model->InactivePanel() : nullptr;
    const auto engine = Resolve<IDirectorySyncService>();
    const auto registry = Resolve<IVfsRegistry>();
    if (!active || !other || !active->CurrentPath() || !other->CurrentPath() || !engine || !registry)
        return QtFuture::makeReadyFuture();
    // Both roots are fixed before the first wait, so a panel that navigates while the providers
    // are fetched does not change what gets synchronised.
    const VfsPath leftRoot = *active->CurrentPath();
    const VfsPath rightRoot = *other->CurrentPath();
    return ThenOn(this, registry->GetProviderAsync(leftRoot),
        [this, registry, engine, leftRoot, rightRoot](std::shared_ptr<IFileSystemProvider> left) {
            return ThenOn(this, registry->GetProviderAsync(rightRoot),
                [this, engine, left, leftRoot, rightRoot](std::shared_ptr<IFileSystemProvider> right) {
                    // The active panel is always the window's left side.
                    auto model = std::make_shared<SyncViewModel>(
                        engine, left, leftRoot, right, rightRoot, Resolve<IUiDispatcher>(), m_localization);
                    // The continuation captures the model as well, which keeps it alive between
                    // the closing of the window and the hand-over to the keeper.
                    return ThenOn(this, ShowTool<SyncDialog>(model), [this, model] {
                        // Here left and right are the sides of the main window, not those of the
                        // tool window. Both are refreshed, so it does not matter which one was
                        // active.
                        QPointer<FilePanelViewModel> leftSide(m_model->LeftPanel());
                        QPointer<FilePanelViewModel> rightSide(m_model->RightPanel());
                        // May run a second time long after the window closed, when a run ends
                        // late. It therefore holds guarded pointers, and a panel that has gone in
                        // the meantime is skipped.
                        auto refresh = [leftSide, rightSide] {
                            auto refreshRight = [rightSide] {
                                if (rightSide)
                                    rightSide->RefreshAsync();
                            };
                            // Without a left panel there is no read to wait for, so the right one
                            // is refreshed straight away.
                            if (!leftSide)
                                return refreshRight();
                            // The right side once the left has been read, however that ended.
                            ThenOn(leftSide.data(), leftSide->RefreshAsync(),
                                [refreshRight](const QFuture<void>&) { refreshRight(); });
                        };
                        RefreshNowAndAfterRun(model, refresh);
                    });
                })
                .unwrap();
        })
        .unwrap();
}

// ---- batch rename ----

QFuture<void> MainWindow::ShowMultiRenameAsync()
{
    FilePanelViewModel* panel = m_model ? m_model->ActivePanel() : nullptr;
    const auto registry = Resolve<IVfsRegistry>();
    if (!panel || !panel->CurrentPath() || !registry)
        return QtFuture::makeReadyFuture();
    // Fixed before the first wait, so the window works on what was selected when the command was
    // given. No targets means no window.
    const QList<VfsPath> targets = panel->GetOperationTargets();
    if (targets.isEmpty())
        return QtFuture::makeReadyFuture();
    QPointer<FilePanelViewModel> target(panel);
    return ThenOn(this, registry->GetProviderAsync(*panel->CurrentPath()),
        [this, targets, target](std::shared_ptr<IFileSystemProvider> provider) -> QFuture<void> {
            // Renaming in place needs a location that can change its items (not an archive).
            if (!HasFlag(provider->Capabilities(), ProviderCapabilities::RandomWrite))
                return QtFuture::makeReadyFuture();
            // The entries are read on the provider's pool, and the continuation comes back through
            // the main window to build the model and its dialog.
            return ThenOn(this, GatherEntries(provider, targets),
                [this, provider, target](const QList<FileSystemEntry>& entries) -> QFuture<void> {
                    if (entries.isEmpty())
                        return QtFuture::makeReadyFuture();
                    auto model = std::make_shared<MultiRenameViewModel>(
                        provider, entries, Resolve<IUiDispatcher>(), m_localization);
                    // Only the panel the rename started from is refreshed. It is held by a guarded
                    // pointer, as the refresh may come again after a late run, when the panel may
                    // be gone.
                    return ThenOn(this, ShowTool<MultiRenameDialog>(model), [model, target] {
                        RefreshNowAndAfterRun(model, [target] {
                            if (target)
                                target->RefreshAsync();
                        });
                    });
                })
                .unwrap();
        })
        .unwrap();
}

// ---- checksums ----

QFuture<void> MainWindow::ShowChecksumAsync()
{
    FilePanelViewModel* panel = m_model ? m_model->ActivePanel() : nullptr;
    const auto service = Resolve<IChecksumService>();
    const auto registry = Resolve<IVfsRegistry>();
    if (!panel || !panel->CurrentPath() || !service || !registry)
        return QtFuture::makeReadyFuture();
    const QList<VfsPath> targets = panel->GetOperationTargets();
    if (targets.isEmpty())
        return QtFuture::makeReadyFuture();
    // Copied because it is used again after two waits, by which time the panel may have moved on.
    const VfsPath folder = *panel->CurrentPath();
    return ThenOn(this, registry->GetProviderAsync(folder),
        [this, service, folder, targets](std::shared_ptr<IFileSystemProvider> provider) {
            return ThenOn(this, GatherEntries(provider, targets),
                [this, service, folder, provider](const QList<FileSystemEntry>& entries) -> QFuture<void> {
                    // Every target has vanished since it was selected, so there is nothing to
                    // build a window on.
                    if (entries.isEmpty())
                        return QtFuture::makeReadyFuture();
                    // The model keeps itself alive through a run that outlives the window.
                    auto model = std::make_shared<ChecksumViewModel>(
                        service, provider, folder, entries, Resolve<IUiDispatcher>(), m_localization);
                    // The window's future is returned as it is: no panel is refreshed afterwards,
                    // unlike after synchronisation and rename.
                    return ShowTool<ChecksumDialog>(model);
                })
                .unwrap();
        })
        .unwrap();
}

} // namespace Norvane

// The main window's tool windows on files: viewer, editor, log filter and the quick-view
// panes, the external editor, and the local copies these work on (a protected file copied
// with administrator rights, a remote log copied for fast filtering).
#include "Norvane.Desktop/Shell/MainWindow.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/IUiDispatcher.h"
#include "Norvane.App/ViewModels/EditorViewModel.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/LogFilterViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.App/ViewModels/ViewerViewModel.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/Remote/IRemoteCommandExecutor.h"
#include "Norvane.Core/LogFilter/ILogFilterService.h"
#include "Norvane.Core/Platform/DetachedProcess.h"
#include "Norvane.Core/Platform/IElevationService.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Desktop/Services/TemporaryCopies.h"
#include "Norvane.Desktop/Views/FilePanelView.h"
#include "Norvane.Desktop/Views/Tools/EditorWindow.h"
#include "Norvane.Desktop/Views/Tools/LogFilterWindow.h"
#include "Norvane.Desktop/Views/Tools/QuickViewPanel.h"
#include "Norvane.Desktop/Views/Tools/UnsavedCloseGuard.h"
#include "Norvane.Desktop/Views/Tools/ViewerWindow.h"

#include <QEvent>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

namespace Norvane {

namespace {

// Wraps an answer known at once, so that early returns have the same type as the paths that wait
// for a dialog.
QFuture<bool> Handled(bool handled)
{
    return QtFuture::makeReadyFuture(handled);
}

// Both conditions count: a path with the file scheme that also has a container is not local, so it
// is kept from the external editor and from the elevated copy.
bool IsLocal(const VfsPath& path)
{
    return path.Scheme() == QLatin1String("file") && !path.HasContainer();
}

// The modification time in nanoseconds; none when the file is gone or cannot be examined.
std::optional<qint64> ModifiedNs(const QString& file)
{
    struct stat info
    {
    };
    // Does not follow a symbolic link: the time is that of the link itself.
    if (::lstat(Platform::EncodePath(file).constData(), &info) != 0)
        return std::nullopt;
    // Whole nanoseconds, so two saves within one second still differ: 5 s and 20 ns give
    // 5'000'000'020. The cast comes before the multiplication, which is thus done in 64 bits.
    return static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// Keeps a pane laid over the whole panel view it belongs to.
class OverlayFollower : public QObject
{
public:
    // Owned by the overlay, so it needs no other owner, and Qt drops the filter from the host when
    // it is destroyed. The geometry is set once here, as the filter only learns of later changes.
    OverlayFollower(QWidget* overlay, QWidget* host)
        : QObject(overlay)
        , m_overlay(overlay)
    {
        host->installEventFilter(this);
        overlay->setGeometry(host->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the host alone, so the watched object is that widget, and its size is
        // already the new one when the event arrives.
        if (event->type() == QEvent::Resize)
            m_overlay->setGeometry(static_cast<QWidget*>(watched)->rect());
        // The event is only observed; returning true would keep the host from handling its own
        // resize.
        return false;
    }

private:
    // Also this object's parent, so it outlives the filter and the pointer needs no check.
    QWidget* m_overlay;
};

} // namespace

std::optional<VfsPath> MainWindow::CursorFile() const
{
    // Goes by the cursor of the active panel and not by the marked files; without an active panel
    // there is no file.
    FilePanelViewModel* panel = ActivePanelModel();
    return panel ? panel->CursorFilePath() : std::nullopt;
}

// ---- quick view ----

void MainWindow::BindQuickView()
{
    // The panes may not exist yet. Those that do are switched to the new model, or detached from
    // the old one when there is none.
    for (QuickViewPanel* pane : { m_leftQuickView, m_rightQuickView }) {
        if (pane)
            pane->SetDataContext(m_model ? m_model->QuickView() : nullptr);
    }
    if (!m_model)
        return;
    // Reads the model afresh on each call and brings both panes in line with it, so one function
    // serves both signals and the first call.
    auto show = [this] {
        const bool left = m_model && m_model->LeftQuickView();
        const bool right = m_model && m_model->RightQuickView();
        // Built the first time the quick view opens: most starts never open it, and the
        // panes with their viewer bodies are a good part of the window's widgets.
        if ((left || right) && !m_leftQuickView)
            BuildQuickViews();
        // Both panes are built together, so testing the left one speaks for both. With none built
        // and none wanted there is nothing to hide.
        if (!m_leftQuickView)
            return;
        m_leftQuickView->setVisible(left);
        m_rightQuickView->setVisible(right);
        // Raised each time, since a pane shares its parent with the panel view's own widgets and
        // could otherwise lie beneath them.
        for (QuickViewPanel* pane : { m_leftQuickView, m_rightQuickView }) {
            if (pane->isVisible())
                pane->raise();
        }
    };
    m_modelConnections << connect(m_model, &MainWindowViewModel::LeftQuickViewChanged, this, show)
                       << connect(m_model, &MainWindowViewModel::RightQuickViewChanged, this, show);
    // The signals report only later changes, so the state the model already has is applied here.
    show();
}

// Makes both panes at once, hidden, even if only one side is wanted; the caller then decides which
// to show. Each is a child of its panel view, which the follower uses as the area to cover.
void MainWindow::BuildQuickViews()
{
    for (const bool left : { true, false }) {
        FilePanelView* host = left ? m_leftPanelView : m_rightPanelView;
        auto* pane = new QuickViewPanel(host);
        pane->setObjectName(left ? QStringLiteral("LeftQuickView") : QStringLiteral("RightQuickView"));
        new OverlayFollower(pane, host);
        pane->hide();
        // The binding above reached only panes that existed at that time, so new ones take the
        // current model here.
        pane->SetDataContext(m_model ? m_model->QuickView() : nullptr);
        (left ? m_leftQuickView : m_rightQuickView) = pane;
    }
}

// ---- viewer ----

QFuture<void> MainWindow::ShowViewerAsync()
{
    // Read once and then carried through the waits, so moving the cursor during the load does not
    // change which file opens.
    const std::optional<VfsPath> path = CursorFile();
    const auto registry = Resolve<IVfsRegistry>();
    if (!m_model || !path || !registry)
        return QtFuture::makeReadyFuture();
    return ThenOn(this, registry->GetProviderAsync(*path),
        [this, path = *path](std::shared_ptr<IFileSystemProvider> provider) {
            // The main window holds the model until a window takes it, so a load that outlives
            // the window leaves nothing behind.
            auto* model = new ViewerViewModel(m_localization, this);
            QFuture<void> load = model->LoadAsync(std::move(provider), path, ViewerViewModel::ViewerCap);
            // Takes the future itself and not its result, so that a failed load reaches this code
            // as well. The load has ended by now, so waiting does not block; it only throws the
            // stored error again.
            return ThenOn(this, load, [this, model, path](QFuture<void> loaded) {
                try {
                    loaded.waitForFinished();
                } catch (...) {
                    // No window has taken the model, so it is removed here and does not stay with
                    // the main window until that closes.
                    delete model;
                    return OpenFailed(path, false, std::current_exception());
                }
                OpenViewerWindow(model);
                return QtFuture::makeReadyFuture();
            }).unwrap();
        })
        .unwrap();
}

// Shared by the ordinary and the elevated viewer. The window is returned so that the elevated path
// can attach the removal of its copy.
ViewerWindow* MainWindow::OpenViewerWindow(ViewerViewModel* model)
{
    auto* window = new ViewerWindow(model, this);
    window->SetOpenLogFilter([this](const VfsPath& path) {
        // Not awaited: the viewer stays as it is, failures are reported like an action's.
        QFuture<void> opening = OpenLogFilterAsync(path);
        // A cancelled opening stays silent, while a Norvane error is reported with its message.
        ThenOn(this, opening, [this](QFuture<void> done) {
            try {
                done.waitForFinished();
            } catch (const OperationCanceledError&) {
            } catch (const NorvaneError& error) {
                ReportFailure(error.Message());
            }
        });
    });
    window->ShowCentred();
    return window;
}

// Loading failed: access denied on a local file goes to the offer of an elevated copy; the
// other expected failures become the open-error notice; anything else is the action's.
QFuture<void> MainWindow::OpenFailed(const VfsPath& path, bool forEditor, std::exception_ptr error)
{
    // Throwing the stored error again lets the handlers below sort it by type. The first match
    // wins, so a denied access is taken out before the general input and output errors.
    try {
        std::rethrow_exception(error);
    } catch (const AccessDeniedError& denied) {
        // Copied out because the caught error ends with this handler, while the continuation runs
        // only after the user has answered.
        const QString message = denied.Message();
        return ThenOn(this, TryOpenElevatedAsync(path, forEditor), [this, path, message](bool handled) {
            // Handled also covers a user who declined the offer, so no second message follows.
            // Only when the offer could not be made is the original error shown.
            return handled ? QtFuture::makeReadyFuture() : ShowOpenErrorAsync(path.Name(), message);
        }).unwrap();
    } catch (const IoError& failure) {
        return ShowOpenErrorAsync(path.Name(), failure.Message());
    } catch (const NotSupportedError& failure) {
        return ShowOpenErrorAsync(path.Name(), failure.Message());
    } catch (...) {
        // Not an expected failure: it is put into the returned future and left to whoever waits on
        // that.
        return FailedFuture<void>(std::current_exception());
    }
}

QFuture<void> MainWindow::ShowOpenErrorAsync(const QString& fileName, const QString& message)
{
    // Without a dialog service the failure goes unshown, and the future still ends normally.
    const auto dialogs = Resolve<IDialogService>();
    if (!dialogs)
        return QtFuture::makeReadyFuture();
    return dialogs->ShowErrorAsync(Tr("common.error", "Error"),
        TrFormat(m_localization, QStringLiteral("common.openFailed"), QStringLiteral("Could not open {0}:\n{1}"),
            fileName, message));
}

// ---- editor ----

QFuture<void> MainWindow::ShowEditorAsync()
{
    const std::optional<VfsPath> path = CursorFile();
    const auto registry = Resolve<IVfsRegistry>();
    if (!m_model || !path || !registry)
        return QtFuture::makeReadyFuture();
    // An external program can only be given a path on this machine, so other files go straight to
    // the built-in editor.
    if (IsLocal(*path)) {
        const auto settings = Resolve<IConfigService>();
        // No config service, no setting and an empty setting all come to an empty string, which
        // selects the built-in editor.
        const QString editor = settings ? settings->Current().ExternalEditorPath().value_or(QString()) : QString();
        // Once an external editor is set, the built-in one is not a fallback: a failed launch ends
        // with a notice.
        if (!editor.isEmpty())
            return ThenOn(this, LaunchExternalEditorAsync(editor, *path), [](bool) {});
    }
    return ThenOn(this, registry->GetProviderAsync(*path),
        [this, path = *path](std::shared_ptr<IFileSystemProvider> provider) {
            auto* model = new EditorViewModel(m_localization, this);
            return ThenOn(this, model->LoadAsync(std::move(provider), path), [this, model, path](QFuture<void> loaded) {
                try {
                    loaded.waitForFinished();
                } catch (...) {
                    delete model;
                    // True marks the editor, so that an elevated copy opens for editing and can be
                    // written back later.
                    return OpenFailed(path, true, std::current_exception());
                }
                (new EditorWindow(model, this))->ShowCentred();
                return QtFuture::makeReadyFuture();
            }).unwrap();
        })
        .unwrap();
}

// Answers true in each case, a failed launch included, because the user has then been told; the
// future ends after that notice.
QFuture<bool> MainWindow::LaunchExternalEditorAsync(const QString& editorPath, const VfsPath& file)
{
    const auto dialogs = Resolve<IDialogService>();
    // Captures by reference, which holds because it is called only before this method returns; the
    // continuation it leaves behind captures nothing.
    auto notice = [&](const QString& message) {
        if (dialogs)
            return ThenOn(this, dialogs->ShowErrorAsync(Tr("common.error", "Error"), message), [] { return true; });
        return Handled(true);
    };
    // Catches a missing path and a folder alike, before anything is started.
    if (!QFileInfo(editorPath).isFile()) {
        return notice(TrFormat(m_localization, QStringLiteral("settings.externalEditorMissing"),
            QStringLiteral("The external editor was not found:\n{0}"), editorPath));
    }
    try {
        // The file is the program's one argument; no shell ever sees the name.
        Platform::StartDetached(editorPath, { file.ToLocalPath() }, QString());
    } catch (const NorvaneError& error) {
        return notice(error.Message());
    }
    return Handled(true);
}

// ---- log filter ----

QFuture<void> MainWindow::ShowLogFilterAsync()
{
    const std::optional<VfsPath> path = CursorFile();
    if (!m_model || !path)
        return QtFuture::makeReadyFuture();
    return OpenLogFilterAsync(*path);
}

// Reached from the cursor file and from a viewer's request, so it takes the path as an argument
// and does not look at the panel.
QFuture<void> MainWindow::OpenLogFilterAsync(const VfsPath& path)
{
    const auto registry = Resolve<IVfsRegistry>();
    const auto service = Resolve<ILogFilterService>();
    if (!registry || !service)
        return QtFuture::makeReadyFuture();
    return ThenOn(this, registry->GetProviderAsync(path),
        [this, path, registry](std::shared_ptr<IFileSystemProvider> provider) {
            // Null when the provider cannot run commands at all. The raw pointer is used only in
            // this block, where the shared provider keeps it valid.
            const auto* executor = dynamic_cast<const IRemoteCommandExecutor*>(provider.get());
            const bool serverFilters = executor && executor->CanExecuteCommands(path);
            const auto dialogs = Resolve<IDialogService>();
            // Three cases open the file where it is: it is local, the server can filter it, or
            // there is no dialog service to ask through. Passing no copy tells the window that it
            // has nothing to delete.
            if (IsLocal(path) || serverFilters || !dialogs) {
                OpenLogFilterWindow(provider, path, std::nullopt);
                return QtFuture::makeReadyFuture();
            }
            QFuture<bool> ask = dialogs->ConfirmAsync(Tr("logfilter.cacheTitle", "Remote file"),
                TrFormat(m_localization, QStringLiteral("logfilter.cacheAsk"),
                    QStringLiteral("'{0}' is on a server that can't filter for us, so filtering transfers the "
                                   "file.\n\nDownload a local copy now for fast, repeated filtering?"),
                    path.Name()));
            return ThenOn(this, ask, [this, path, provider, registry](bool yes) {
                // No is not a cancel: the filter still opens, working on the remote file.
                if (!yes) {
                    OpenLogFilterWindow(provider, path, std::nullopt);
                    return QtFuture::makeReadyFuture();
                }
                return ThenOn(this, DownloadToTempAsync(provider, path),
                    [this, path, provider, registry](const std::optional<QString>& copy) {
                        // The download failed and the user has already been told, so the filter
                        // falls back to the remote file.
                        if (!copy) {
                            OpenLogFilterWindow(provider, path, std::nullopt);
                            return;
                        }
                        // From here provider and path both mean the local copy; the third argument
                        // hands its removal over to the window.
                        const VfsPath local = VfsPath::FromLocal(*copy);
                        OpenLogFilterWindow(registry->GetProvider(local), local, copy);
                    });
            }).unwrap();
        })
        .unwrap();
}

void MainWindow::OpenLogFilterWindow(
    std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, const std::optional<QString>& copy)
{
    auto* model = new LogFilterViewModel(
        Resolve<ILogFilterService>(), std::move(provider), path, Resolve<IUiDispatcher>(), m_localization);
    auto* window = new LogFilterWindow(model, this);
    if (copy) {
        // The copy goes when the window and its model (whose run reads it) are gone.
        connect(window, &QObject::destroyed, window, [file = *copy] { TemporaryCopies::TryDeleteFile(file); });
    }
    window->ShowCentred();
}

QFuture<std::optional<QString>> MainWindow::DownloadToTempAsync(
    std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path)
{
    // The transfer runs on the network pool and so off the window's thread; the closure holds the
    // provider until it is done.
    QFuture<QString> copy = RunAsync(ThreadPools::Network(),
        [provider, path] { return TemporaryCopies::DownloadToTemp(*provider, path, CancellationToken()); });
    return ThenOn(this, copy, [this](QFuture<QString> done) {
        try {
            // Asking for the result throws the download's error again, which leads into the
            // handler below.
            return QtFuture::makeReadyFuture(std::optional<QString>(done.result()));
        } catch (const NorvaneError& error) {
            if (const auto dialogs = Resolve<IDialogService>()) {
                // The empty answer comes after the notice, so the filter window does not open on
                // top of it.
                return ThenOn(this, dialogs->ShowErrorAsync(Tr("common.error", "Error"), error.Message()),
                    [] { return std::optional<QString>(); });
            }
        }
        // Reached only when the download failed and there was no dialog service to say so.
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }).unwrap();
}

// ---- elevated copies ----

QFuture<bool> MainWindow::TryOpenElevatedAsync(const VfsPath& path, bool forEditor)
{
    // False means no offer was made and the caller must show its own error. Once the user has been
    // asked, each answer given here is true, as anything there was to say has then been said.
    const auto elevation = Resolve<IElevationService>();
    const auto dialogs = Resolve<IDialogService>();
    if (!IsLocal(path) || !elevation || !elevation->IsSupported() || !dialogs)
        return Handled(false);
    QFuture<bool> ask = dialogs->ConfirmAsync(Tr("elevate.title", "Access denied"),
        TrFormat(m_localization, QStringLiteral("elevate.ask"),
            QStringLiteral("Could not open {0} \u2014 access is denied.\n\nRetry with administrator rights?"),
            path.Name()));
    return ThenOn(this, ask, [this, path, forEditor, elevation](bool yes) {
        if (!yes)
            return Handled(true);
        TemporaryCopies::ElevatedSlot slot;
        try {
            // Gives a folder with the place for the copy in it. Each path below must remove the
            // folder or pass the slot on to something that will.
            slot = TemporaryCopies::CreateElevatedSlot(path.Name());
        } catch (const NorvaneError& error) {
            return ThenOn(this, ShowOpenErrorAsync(path.Name(), error.Message()), [] { return true; });
        }
        QFuture<ElevatedCopyIn> copied = elevation->CopyInAsync(path.ToLocalPath(), slot.Copy);
        return ThenOn(this, copied, [this, path, forEditor, slot](QFuture<ElevatedCopyIn> done) {
            ElevatedCopyIn source;
            try {
                source = done.result();
            } catch (const NorvaneError& error) {
                qWarning("The elevated copy failed: %s", error.what());
            }
            if (source.Result != ElevationResult::Success) {
                // Removed before anything is shown, so a failed or declined copy leaves no folder
                // behind while a notice is open.
                TemporaryCopies::TryDeleteDirectory(slot.Folder);
                // Declining the elevation is the user's own choice and needs no error message.
                if (source.Result == ElevationResult::Declined)
                    return Handled(true);
                return ThenOn(this,
                    ReportElevation(QStringLiteral("elevate.copyFailed"),
                        QStringLiteral("Could not read {0} even with administrator rights."), path.Name()),
                    [] { return true; });
            }
            // The viewer needs only the copy. The editor also takes the original path and what the
            // copy-in returned, as its edits have to go back there.
            QFuture<void> opened
                = forEditor ? OpenElevatedEditorAsync(path, source, slot) : OpenElevatedViewerAsync(slot);
            return ThenOn(this, opened, [] { return true; });
        }).unwrap();
    }).unwrap();
}

// The name fills {0} and the optional second text {1}; the second is passed only where the message
// has a place for it.
QFuture<void> MainWindow::ReportElevation(
    const QString& key, const QString& fallback, const QString& name, const std::optional<QString>& second)
{
    const auto dialogs = Resolve<IDialogService>();
    if (!dialogs)
        return QtFuture::makeReadyFuture();
    const QString message = second ? TrFormat(m_localization, key, fallback, name, *second)
                                   : TrFormat(m_localization, key, fallback, name);
    return dialogs->ShowErrorAsync(Tr("common.error", "Error"), message);
}

// Loads a model on the copy; on failure the copy's folder goes and the error is shown.
template <typename Model, typename Open>
QFuture<void> MainWindow::LoadCopy(
    Model* model, QFuture<void> load, const QString& folder, const QString& name, Open open)
{
    return ThenOn(this, load, [this, model, folder, name, open](QFuture<void> loaded) {
        try {
            loaded.waitForFinished();
        } catch (const NorvaneError& error) {
            delete model;
            TemporaryCopies::TryDeleteDirectory(folder);
            return ShowOpenErrorAsync(name, error.Message());
        }
        // From here the callback answers for both the model and the folder, so it has to arrange
        // the folder's removal itself.
        open(model);
        return QtFuture::makeReadyFuture();
    }).unwrap();
}

QFuture<void> MainWindow::OpenElevatedViewerAsync(const TemporaryCopies::ElevatedSlot& slot)
{
    const auto registry = Resolve<IVfsRegistry>();
    // Nothing can open the copy without the registry, so the folder goes at once.
    if (!registry) {
        TemporaryCopies::TryDeleteDirectory(slot.Folder);
        return QtFuture::makeReadyFuture();
    }
    const VfsPath local = VfsPath::FromLocal(slot.Copy);
    auto* model = new ViewerViewModel(m_localization, this);
    QFuture<void> load = model->LoadAsync(registry->GetProvider(local), local, ViewerViewModel::ViewerCap);
    // Passing the slot on by value matters: the removal is tied to the window's closing, long
    // after this method has returned.
    return LoadCopy(model, load, slot.Folder, local.Name(), [this, slot](ViewerViewModel* loaded) {
        ViewerWindow* window = OpenViewerWindow(loaded);
        // The slot (and its lock) lives as long as the window's connection.
        connect(window, &ToolWindow::Closed, this, [slot] { TemporaryCopies::TryDeleteDirectory(slot.Folder); });
    });
}

QFuture<void> MainWindow::OpenElevatedEditorAsync(
    const VfsPath& path, const ElevatedCopyIn& source, const TemporaryCopies::ElevatedSlot& slot)
{
    const auto registry = Resolve<IVfsRegistry>();
    if (!registry) {
        TemporaryCopies::TryDeleteDirectory(slot.Folder);
        return QtFuture::makeReadyFuture();
    }
    const VfsPath local = VfsPath::FromLocal(slot.Copy);
    auto* model = new EditorViewModel(m_localization, this);
    QFuture<void> load = model->LoadAsync(registry->GetProvider(local), local);
    return LoadCopy(model, load, slot.Folder, path.Name(), [this, path, source, slot](EditorViewModel* loaded) {
        // Taken after the load and before the window is shown, so that any later save gives
        // another time. With 100 here, 100 at closing means unchanged, and 250 means there are
        // edits to write back.
        const std::optional<qint64> modified = ModifiedNs(slot.Copy);
        auto* window = new EditorWindow(loaded, this);
        connect(window, &ToolWindow::Closed, this, [this, path, source, slot, modified] {
            QFuture<void> saving = SaveElevatedEditsAsync(path, source, slot, modified);
            // A quit waits for the write-back and its notice.
            ++m_pendingWriteBacks;
            // Takes the future itself, so the count goes down after a failed write-back too;
            // otherwise a quit would wait for good. With two editors closing, it goes from 2 to 1
            // to 0, and only the last one resumes the quit.
            ThenOn(this, saving, [this](QFuture<void>) {
                if (--m_pendingWriteBacks == 0)
                    ResumeQuit();
            });
        });
        window->ShowCentred();
    });
}

QFuture<void> MainWindow::SaveElevatedEditsAsync(const VfsPath& path, const ElevatedCopyIn& source,
    const TemporaryCopies::ElevatedSlot& slot, std::optional<qint64> loadedModified)
{
    const std::optional<qint64> now = ModifiedNs(slot.Copy);
    const auto elevation = Resolve<IElevationService>();
    // The copy is gone or was never saved, so there is nothing to write back. Any other time
    // counts as an edit, an earlier one too. If no time could be read after loading but one can
    // now, the two differ and the write-back is tried.
    if (!now || now == loadedModified) {
        TemporaryCopies::TryDeleteDirectory(slot.Folder);
        return QtFuture::makeReadyFuture();
    }
    // The write-back needs the identity taken at the copy-in. Without it or the service the
    // original is left alone and the edits are kept in the copy.
    if (!elevation || !source.Identity)
        return ReportSaveBackFailed(path, slot);
    return ThenOn(this, elevation->WriteBackAsync(slot.Copy, source.Path, *source.Identity),
        [this, path, slot](QFuture<ElevationResult> done) {
            // Starts as failed, so that an error thrown by the write-back ends in keeping the
            // copy.
            ElevationResult result = ElevationResult::Failed;
            try {
                result = done.result();
            } catch (const NorvaneError& error) {
                qWarning("Writing back an elevated copy failed: %s", error.what());
            }
            // Only a confirmed success removes the folder, because until then the copy may be the
            // one place that holds the edits.
            if (result == ElevationResult::Success) {
                TemporaryCopies::TryDeleteDirectory(slot.Folder);
                return QtFuture::makeReadyFuture();
            }
            return ReportSaveBackFailed(path, slot);
        })
        .unwrap();
}

// Whatever went wrong, the user learns where the edits are; the copy stays, kept from the
// sweeps of later starts.
QFuture<void> MainWindow::ReportSaveBackFailed(const VfsPath& path, const TemporaryCopies::ElevatedSlot& slot)
{
    // Marked before the message is shown, so the copy is kept even if the notice is never
    // answered.
    TemporaryCopies::KeepElevatedCopy(slot);
    return ReportElevation(QStringLiteral("elevate.saveBackFailed"),
        QStringLiteral("The changes were NOT written back to {0}.\nYour edited copy is kept at:\n{1}"), path.Name(),
        slot.Copy);
}

// ---- closing ----

bool MainWindow::CloseToolWindows()
{
    // False means that at least one window is still open and the quit has to wait; the connections
    // made below then carry it on or call it off.
    bool allClosed = true;
    for (ToolWindow* window : findChildren<ToolWindow*>(Qt::FindDirectChildrenOnly)) {
        // A hidden window does not hold up the quit. A false answer from closing means the window
        // refused or put it off.
        if (!window->isVisible() || window->close())
            continue;
        allClosed = false;
        // The window asks about its unsaved work; that answer decides the quit too.
        connect(window, &ToolWindow::Closed, this, &MainWindow::ResumeQuit, Qt::UniqueConnection);
        // Only windows with such a guard can report that the user chose to stay. The unique
        // connections keep repeated quit attempts from adding a second call.
        if (auto* guard = window->findChild<UnsavedCloseGuard*>())
            connect(guard, &UnsavedCloseGuard::Kept, this, &MainWindow::CancelQuit, Qt::UniqueConnection);
    }
    return allClosed;
}

void MainWindow::ResumeQuit()
{
    // After the closing window's own close has ended.
    QTimer::singleShot(0, this, [this] {
        // Tested when the timer fires and not when it is set, so a quit cancelled in between stays
        // cancelled. Several windows may each ask for this, and the closed flag keeps a later call
        // from closing again.
        if (m_quitPending && !m_closed)
            close();
    });
}

void MainWindow::CancelQuit()
{
    // With this cleared, a later closing of a tool window no longer takes the main window with it.
    m_quitPending = false;
    // The jobs of that quit were cancelled already; those started later are asked about again.
    m_jobsCancelConfirmed = false;
}

} // namespace Norvane

// The shell operations that open the palette, the list windows, the properties, split and
// about boxes, macro recording and playback, and the session log.

#include "Norvane.Desktop/Shell/MainWindow.h"

#include "Norvane.App/Actions/ActionInvoker.h"
#include "Norvane.App/Actions/IActionRegistry.h"
#include "Norvane.App/Input/Keymap.h"
#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/IBookmarkService.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/IMacroService.h"
#include "Norvane.App/Services/IPropertiesService.h"
#include "Norvane.App/Services/IToolbarService.h"
#include "Norvane.App/Services/ShellFileLauncher.h"
#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.App/ViewModels/SplitViewModel.h"
#include "Norvane.Core/Config/BookmarkConfig.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Diagnostics/FileSessionLog.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/DetachedProcess.h"
#include "Norvane.Core/Threading.h"
#include "Norvane.Desktop/Dialogs/AboutDialog.h"
#include "Norvane.Desktop/Dialogs/BookmarksDialog.h"
#include "Norvane.Desktop/Dialogs/CommandPaletteDialog.h"
#include "Norvane.Desktop/Dialogs/MacrosDialog.h"
#include "Norvane.Desktop/Dialogs/PropertiesDialog.h"
#include "Norvane.Desktop/Dialogs/ShowDialog.h"
#include "Norvane.Desktop/Dialogs/SplitDialog.h"
#include "Norvane.Desktop/Dialogs/TabSetsDialog.h"
#include "Norvane.Desktop/Dialogs/ToolbarDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>

namespace Norvane {

namespace {

// The end of a dialog whose answer nobody acts on.
template <typename T> QFuture<void> Closed(QFuture<T> shown)
{
    // The continuation takes the finished future, not its value, so it also runs when the dialog
    // failed. The error is never read here, and callers get a plain completed future. Sync runs it
    // at once on the thread that finished the dialog.
    return shown.then(QtFuture::Launch::Sync, [](QFuture<T>) {});
}

// A key chord as the menus show it.
QString GestureText(const std::optional<QString>& gesture)
{
    // A missing gesture and an empty one both give empty text, so an action without a shortcut
    // still gets its palette entry.
    if (!gesture || gesture->isEmpty())
        return {};
    // Gestures are kept in Qt's portable form and turned into the platform's own notation for
    // display. Text that parses to an empty sequence is shown as it was stored.
    const QKeySequence sequence = QKeySequence::fromString(*gesture, QKeySequence::PortableText);
    return sequence.isEmpty() ? *gesture : sequence.toString(QKeySequence::NativeText);
}

// The active panel's folder when it is a local one.
std::optional<VfsPath> LocalFolder(const FilePanelViewModel* panel)
{
    // A null panel, a panel without a path and a path of another scheme all give no folder, so
    // callers may pass the active panel unchecked.
    if (!panel || !panel->CurrentPath() || panel->CurrentPath()->Scheme() != QLatin1String("file"))
        return std::nullopt;
    return panel->CurrentPath();
}

// Measures a folder for its open properties window. The walk stops when the window closes,
// and a result that comes later touches nothing: the window is gone.
void MeasureFolder(
    PropertiesDialog* dialog, const std::shared_ptr<IPropertiesService>& properties, const VfsPath& folder)
{
    // Shared between both handlers below, because either one may be the last to need it after this
    // function has returned.
    auto walk = std::make_shared<CancellationSource>();
    QObject::connect(dialog, &QDialog::finished, dialog, [walk] { walk->request_stop(); });
    // This covers a dialog that is deleted without finishing first. The handler holds only the
    // shared source and never the dialog, so it can run while the dialog is being torn down. After
    // a normal close both handlers may ask for the stop.
    QObject::connect(dialog, &QObject::destroyed, [walk] { walk->request_stop(); });
    // A failed or stopped walk leaves "Calculating…"; its future has no one else to tell.
    ThenOn(dialog, properties->MeasureFolderAsync(folder, walk->get_token()),
        [dialog](const FolderSize& size) { dialog->ApplyFolderSize(size); });
}

} // namespace

// ---- palette ----

QFuture<void> MainWindow::ShowCommandPaletteAsync()
{
    // The entries are a snapshot taken before the palette opens, with names and shortcuts already
    // resolved. A keymap change while it is open does not alter them.
    QList<PaletteEntry> entries;
    for (const ActionDefinition& action : m_actions->All()) {
        if (!action.ShowInMenu())
            continue;
        // The display name is looked up under "action." plus the id, so "macro.play" reads the key
        // "action.macro.play". The action's own name goes along as the third argument.
        entries.append(
            { action.Id(), Norvane::Tr(m_localization.get(), QStringLiteral("action.") + action.Id(), action.Name()),
                DescribeCategory(static_cast<int>(action.Category())),
                GestureText(m_keymap->GetPrimaryGesture(action.Id())) });
    }
    // Opened before the chord's key event returns, so that the keys typed right after it
    // find the palette open (KeyRouter hands it those still addressed to this window).
    auto chosen = OpenDialogNowAsync<CommandPaletteDialog>(
        [this, entries](QWidget* owner) {
            auto* palette = new CommandPaletteDialog(entries, owner);
            // The search box is recorded while the dialog is being built, so the pointer is set
            // before any key typed after the chord has to be handed on.
            m_paletteSearch = palette->SearchBox();
            return palette;
        },
        std::nullopt);
    // Through the invoker, so the chosen action is checked, recorded and reported like any other.
    return ThenOn(this, chosen, [this](const std::optional<QString>& id) {
        // Closing the palette without a choice gives no id, and then nothing is invoked.
        if (id && !id->isEmpty())
            InvokeAction(*id);
    });
}

// ---- bookmarks ----

QFuture<void> MainWindow::ShowBookmarksAsync()
{
    const auto bookmarks = Resolve<IBookmarkService>();
    if (!m_model || !bookmarks)
        return QtFuture::makeReadyFuture();
    // Only a local folder is offered to the dialog. Elsewhere path and name both stay empty, but
    // the dialog still opens, so existing bookmarks can be used from there too.
    const std::optional<VfsPath> folder = LocalFolder(ActivePanelModel());
    const std::optional<QString> path = folder ? std::optional(folder->Path()) : std::nullopt;
    const std::optional<QString> name = folder ? std::optional(folder->Name()) : std::nullopt;
    auto chosen = ShowDialogAsync<BookmarksDialog>(
        [bookmarks, path, name](QWidget* owner) { return new BookmarksDialog(bookmarks, path, name, owner); },
        std::nullopt);
    return ThenOn(this, chosen, [this](const std::optional<QString>& target) -> QFuture<void> {
        // The panel is asked for again after the dialog has closed, because the one that was
        // active before may have changed or gone. The inner future is unwrapped, so this operation
        // ends only when the navigation and the focus change have.
        FilePanelViewModel* panel = ActivePanelModel();
        if (!target || target->isEmpty() || !panel)
            return QtFuture::makeReadyFuture();
        return ThenOn(
            this, panel->NavigateCoreAsync(VfsPath::FromLocal(*target), true), [this] { FocusActivePanel(); });
    }).unwrap();
}

QFuture<void> MainWindow::AddCurrentBookmarkAsync()
{
    const auto bookmarks = Resolve<IBookmarkService>();
    FilePanelViewModel* panel = ActivePanelModel();
    const std::optional<VfsPath> folder = LocalFolder(panel);
    // The panel is checked before the folder, because the message for a folder that is not local
    // reads the panel's path text.
    if (!m_model || !bookmarks || !panel)
        return QtFuture::makeReadyFuture();
    if (!folder) {
        // A server's folder or one inside an archive: a bookmark opens a local folder, so
        // none is added, and the user is told rather than left guessing.
        if (const auto dialogs = Resolve<IDialogService>()) {
            // The message's future is not awaited, so the operation counts as finished while the
            // message may still be open.
            dialogs->ShowErrorAsync(Tr("bm.title", "Bookmarks"),
                TrFormat(m_localization, QStringLiteral("bm.localOnly"),
                    QStringLiteral("Bookmarks keep local folders only, so '{0}' was not added."),
                    panel->CurrentPathText()));
        }
        return QtFuture::makeReadyFuture();
    }
    BookmarkConfig bookmark;
    const QString name = folder->Name();
    // A folder whose name is empty is listed under its full path, so the bookmark never gets a
    // blank label.
    bookmark.Name = name.isEmpty() ? folder->Path() : name;
    bookmark.Path = folder->Path();
    bookmarks->Add(bookmark);
    return QtFuture::makeReadyFuture();
}

// ---- tab sets and toolbar ----

QFuture<void> MainWindow::ShowTabSetsAsync()
{
    // The configuration service is only tested for presence; the dialog reads and changes the tab
    // sets through the model.
    if (!m_model || !Resolve<IConfigService>())
        return QtFuture::makeReadyFuture();
    // The store's callbacks hold a guarded pointer, not the window. If the model is destroyed
    // while the dialog is open, the list comes back empty, and saving or deleting does nothing.
    QPointer<MainWindowViewModel> model = m_model;
    TabSetStore store {
        [model] { return model ? model->TabSets() : QList<TabSetConfig>(); },
        [model](const QString& name) {
            if (model)
                model->SaveTabSet(name);
        },
        [model](const QString& name) {
            if (model)
                model->DeleteTabSet(name);
        },
    };
    auto chosen = ShowDialogAsync<TabSetsDialog>(
        [store, localization = m_localization](
            QWidget* owner) { return new TabSetsDialog(store, localization.get(), owner); },
        std::nullopt);
    return ThenOn(this, chosen, [this](const std::optional<QString>& name) -> QFuture<void> {
        // The model is checked again because the dialog may have been open for a long time. The
        // result of loading is ignored, so the focus returns to the panel whether it reports true
        // or false.
        if (!name || name->isEmpty() || !m_model)
            return QtFuture::makeReadyFuture();
        return ThenOn(this, m_model->LoadTabSetAsync(*name), [this](bool) { FocusActivePanel(); });
    }).unwrap();
}

QFuture<void> MainWindow::ShowToolbarCustomizeAsync()
{
    const auto toolbar = Resolve<IToolbarService>();
    if (!toolbar)
        return QtFuture::makeReadyFuture();
    auto closed = ShowDialogAsync<ToolbarDialog>(
        [toolbar, actions = m_actions, localization = m_localization](
            QWidget* owner) { return new ToolbarDialog(toolbar, actions, localization.get(), owner); },
        true);
    // However the window ended, the toolbar shows what was stored meanwhile.
    return ThenOn(this, closed, [this](QFuture<bool>) {
        // The model is needed only here, after the window has closed, so the toolbar can be
        // customized even when no model is set.
        if (m_model)
            m_model->RebuildToolbar();
    });
}

// ---- macros ----

QFuture<void> MainWindow::ToggleMacroRecordingAsync()
{
    if (!m_macros)
        return QtFuture::makeReadyFuture();
    // One command both starts and stops: the first call begins recording and returns, the next one
    // ends it and goes on to ask for a name.
    if (!m_macros->IsRecording()) {
        m_macros->StartRecording();
        return QtFuture::makeReadyFuture();
    }
    // Recording stops before anything else is checked. With no steps, or no dialog service to ask
    // for a name, the recording ends and nothing is saved.
    const QStringList steps = m_macros->StopRecording();
    const auto dialogs = Resolve<IDialogService>();
    if (steps.isEmpty() || !dialogs)
        return QtFuture::makeReadyFuture();
    // Three recorded steps give the question "Name for this 3-step macro:", with "Macro" handed
    // over along with it.
    auto name = dialogs->PromptAsync(QStringLiteral("Save macro"),
        QStringLiteral("Name for this ") + QString::number(steps.size()) + QStringLiteral("-step macro:"),
        QStringLiteral("Macro"));
    return ThenOn(this, name, [macros = m_macros, steps](const std::optional<QString>& answer) {
        // A cancelled prompt and a name of blanks both end up empty, and the steps are dropped. An
        // answer of "  Build " is saved as "Build".
        const QString trimmed = answer.value_or(QString()).trimmed();
        if (!trimmed.isEmpty())
            macros->Save(trimmed, steps);
    });
}

QFuture<void> MainWindow::ShowMacrosAsync()
{
    if (!m_macros)
        return QtFuture::makeReadyFuture();
    auto chosen = ShowDialogAsync<MacrosDialog>(
        [macros = m_macros, localization = m_localization](
            QWidget* owner) { return new MacrosDialog(macros, localization.get(), owner); },
        std::nullopt);
    // Played steps are not recorded, and the first failure ends playback: its error is this
    // operation's, so the one report comes from whoever ran "macro.play".
    return ThenOn(this, chosen, [this](const std::optional<QString>& name) -> QFuture<void> {
        // The macro is looked up by name only after the dialog has closed, so changes made there
        // count. If no macro is found under the name, nothing is played.
        const std::optional<MacroConfig> macro
            = name && !name->isEmpty() && m_macros ? m_macros->Find(*name) : std::nullopt;
        if (!macro || !m_model)
            return QtFuture::makeReadyFuture();
        // A macro stored without a step list is played as an empty one.
        return m_invoker->PlayAsync(macro->Steps.value_or(QStringList()), m_model);
    }).unwrap();
}

// ---- properties and split ----

QFuture<void> MainWindow::ShowPropertiesAsync()
{
    const auto properties = Resolve<IPropertiesService>();
    FilePanelViewModel* panel = ActivePanelModel();
    if (!properties || !panel)
        return QtFuture::makeReadyFuture();
    // The targets are taken once, here. Moving the selection while the data is being gathered does
    // not change what the window will describe.
    const QList<VfsPath> targets = panel->GetOperationTargets();
    if (targets.isEmpty())
        return QtFuture::makeReadyFuture();
    const auto localization = m_localization;
    // A single target opens its window as soon as its metadata is there, and a folder's size
    // follows later. Several targets are measured first, so their window opens with the totals
    // complete.
    if (targets.size() == 1) {
        const VfsPath target = targets.first();
        auto metadata = properties->GetMetadataAsync(target, {});
        return ThenOn(this, metadata,
            [properties, localization, target](const std::optional<EntryProperties>& entry) -> QFuture<void> {
                // Without metadata there is nothing to show, so no window opens.
                if (!entry)
                    return QtFuture::makeReadyFuture();
                return Closed(ShowDialogAsync<PropertiesDialog>(
                    [properties, localization, target, entry](QWidget* owner) {
                        auto* dialog = new PropertiesDialog(*entry, localization.get(), owner);
                        // The walk can start only once the dialog exists, because its stop
                        // handlers and its result are tied to that object. Files already have
                        // their size in the metadata.
                        if (entry->IsDirectory)
                            MeasureFolder(dialog, properties, target);
                        return dialog;
                    },
                    true));
            })
            .unwrap();
    }
    // Count and location are copied before the measuring starts, since the panel may have moved to
    // another folder by the time the totals arrive.
    const int count = static_cast<int>(targets.size());
    const QString location = panel->CurrentPath() ? panel->CurrentPath()->Path() : QString();
    return ThenOn(this, properties->MeasureSelectionAsync(targets, {}),
        [localization, count, location](const SelectionTotals& totals) {
            return Closed(ShowDialogAsync<PropertiesDialog>(
                [localization, count, location, totals](QWidget* owner) {
                    return new PropertiesDialog(count, location, totals, localization.get(), owner);
                },
                true));
        })
        .unwrap();
}

QFuture<void> MainWindow::ShowSplitAsync()
{
    FilePanelViewModel* panel = ActivePanelModel();
    const FileItemPtr row = panel ? panel->SelectedItem() : nullptr;
    // Only a file can be split: no selection, the parent row and folders all end here without a
    // message.
    if (!row || row->IsParent || row->IsDirectory)
        return QtFuture::makeReadyFuture();
    // The dialog gets only a raw pointer, so the lambdas share ownership. That keeps the view
    // model alive until the piece size and the checksum choice have been read after closing.
    auto split = std::make_shared<SplitViewModel>(row->Name(), row->Size);
    auto answer
        = ShowDialogAsync<SplitDialog>([split](QWidget* owner) { return new SplitDialog(split.get(), owner); }, false);
    return ThenOn(this, answer, [this, split](bool yes) -> QFuture<void> {
        // A piece size of zero or less is refused even when the dialog was accepted, so splitting
        // never starts with it.
        if (!yes || split->PieceSizeBytes() <= 0 || !m_model)
            return QtFuture::makeReadyFuture();
        return m_model->SplitFilesAsync(split->PieceSizeBytes(), split->WriteCrc());
    }).unwrap();
}

// ---- about and session log ----

QFuture<void> MainWindow::ShowAboutAsync()
{
    return Closed(ShowDialogAsync<AboutDialog>(
        [localization = m_localization](QWidget* owner) { return new AboutDialog(localization.get(), owner); }, true));
}

QFuture<void> MainWindow::OpenSessionLogAsync()
{
    // Only a log that writes to a file has a path to open; with any other kind, or an empty path,
    // the command does nothing.
    const auto log = std::dynamic_pointer_cast<FileSessionLog>(Resolve<ISessionLog>());
    if (!log || log->FilePath().isEmpty())
        return QtFuture::makeReadyFuture();
    // These handlers cover only the work done before the function returns, such as creating the
    // folder. Failures of the background start are dealt with in the continuation.
    try {
        const QFileInfo file(log->FilePath());
        QString target = file.absoluteFilePath();
        // Before anything was logged there is only the folder to show; the log file itself
        // is the logger's to create.
        if (!file.exists()) {
            // For a log at logs/session.log that does not exist yet, the target becomes the logs
            // folder. An existing folder is fine, since mkpath succeeds for it.
            target = file.absolutePath();
            if (!QDir().mkpath(target))
                throw IoError(QStringLiteral("Could not create the folder '%1'.").arg(target));
        }
        // xdg-open without a program for the type only writes to its standard error, so the
        // desktop is asked first; the question blocks, so not on the UI thread.
        QFuture<bool> started = RunAsync(ThreadPools::Processes(), [target] {
            // A false result means nothing was opened. A missing association and a failed start
            // both return it, so both lead to the same message.
            if (!ShellFileLauncher::HasAssociation(target))
                return false;
            try {
                Platform::StartDetached(QStringLiteral("xdg-open"), { target }, QString());
            } catch (const NorvaneError&) {
                return false;
            }
            return true;
        });
        // The message names the log file even when the folder was the target, so the user learns
        // where the log belongs.
        const QString logFile = file.absoluteFilePath();
        return ThenOn(this, started, [this, logFile](QFuture<bool> done) {
            bool opened = false;
            try {
                // Reading the result rethrows whatever the background task threw. It is logged and
                // then treated like a program that could not be started, so the user still gets
                // the message.
                opened = done.result();
            } catch (const std::exception& e) {
                qWarning("Opening the session log failed: %s", e.what());
            }
            if (opened)
                return QtFuture::makeReadyFuture();
            const auto dialogs = Resolve<IDialogService>();
            if (!dialogs)
                return QtFuture::makeReadyFuture();
            return dialogs->ShowErrorAsync(Tr("log.title", "Session log"),
                TrFormat(m_localization, QStringLiteral("log.noProgram"),
                    QStringLiteral("No program here opens the session log. It is the file:\n{0}"), logFile));
        }).unwrap();
    } catch (const IoError& error) {
        ReportFailure(error.Message());
    } catch (const InvalidOperationError& error) {
        ReportFailure(error.Message());
    }
    return QtFuture::makeReadyFuture();
}

} // namespace Norvane

/*
 * Runs the settings window: six pages that share one settings model, the OK and Cancel buttons,
 * and the file pickers for export, import, the external editor and folders. OK runs the model's
 * save command and closes only if that succeeds. An import passes from OnImport through
 * ReadImportAsync to TakeImport, with a question in between if the file brings programs to run,
 * and then closes without that command. The picker handlers return futures whose later steps are
 * tied to the dialog through ThenOn.
 */
#include "Norvane.Desktop/Dialogs/SettingsDialog.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/ViewModels/SettingsViewModel.h"
#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Threading.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Dialogs/SettingsTabs.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/FilePicker.h"
#include "Norvane.Desktop/Views/KeyPreviewFilter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace Norvane {

namespace {

// A finished future for branches with nothing to wait for, so that they return the same type as
// those that do wait.
QFuture<void> Nothing()
{
    return QtFuture::makeReadyFuture();
}

// The one local path a picker gave, with "/" separators; none when it gave nothing.
std::optional<QString> PickedPath(const std::optional<QString>& picked)
{
    // Only the test is trimmed. A path that begins or ends with a space is a real path and goes on
    // as it was picked.
    if (!picked || picked->trimmed().isEmpty())
        return std::nullopt;
    return QDir::fromNativeSeparators(*picked);
}

} // namespace

const QStringList& SettingsDialog::JsonFileType()
{
    static const QStringList type { QStringLiteral("JSON (*.json)") };
    return type;
}

const QStringList& SettingsDialog::ProgramFileType()
{
    // The second filter ends in "*" so that programs without one of the Windows endings can be
    // picked too.
    static const QStringList type { QStringLiteral("* (*)"), QStringLiteral("Programs (*.exe *.com *.bat *.cmd *)") };
    return type;
}

SettingsDialog::SettingsDialog(SettingsViewModel* model, std::shared_ptr<IConfigService> config,
    std::shared_ptr<IDialogService> dialogs, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_model(model)
    , m_config(std::move(config))
    , m_dialogs(std::move(dialogs))
{
    // Qt deletes the dialog once it closes, so it must be created with new and not be used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    // The dialog takes over the model, which is deleted with it. A caller must neither delete the
    // model nor keep using it after the window has closed.
    m_model->setParent(this);
    if (LocalizationProxy* proxy = LocalizationProxy::Instance())
        m_localization = proxy->Service();
    BuildView();
    // Ctrl+Tab and Ctrl+Shift+Tab turn the pages from any control, as in any tabbed window;
    // the tab control alone sees them only from its own page, and a drop-down or a button
    // row never passes them on.
    KeyPreviewFilter::Install(this, [this](QKeyEvent* key) {
        // Qt reports Shift+Tab as Key_Backtab, so both keys count as Tab here.
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
        // With Shift and the keypad bit set aside, Ctrl must be the only modifier left, so
        // Ctrl+Alt+Tab is not taken.
        if (!tab || (held & ~Qt::ShiftModifier) != Qt::ControlModifier)
            return false;
        StepPage(key->key() == Qt::Key_Backtab || held.testFlag(Qt::ShiftModifier) ? -1 : 1);
        return true;
    });
    // A failed save keeps the window open with the reason beside the buttons.
    connect(m_model->SaveCommand(), &Command::Failed, this, [this](const QString& message) {
        m_saveError->setText(L("settings.saveFailed", "Could not save the settings:") + QLatin1Char(' ') + message);
    });
}

SettingsDialog::~SettingsDialog() = default;

QString SettingsDialog::L(const char* key, const char* fallback) const
{
    return Tr(m_localization, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// Creates the pages and the button row. The pages get the dialog itself, so its model has to be
// set before this runs.
void SettingsDialog::BuildView()
{
    QVBoxLayout* outer = BeginManagerWindow(
        this, "SettingsDialog", "settings.title", "settings.title", QSize(580, 600), QSize(520, 480), 15, 10);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("Tabs"));
    const std::pair<QWidget*, const char*> tabs[] = {
        { SettingsTabs::General(this, m_transferStatus), "settings.tab.general" },
        { SettingsTabs::Display(this), "settings.tab.display" },
        { SettingsTabs::Folders(this), "settings.tab.folders" },
        { SettingsTabs::Confirmations(this), "settings.tab.confirmations" },
        { SettingsTabs::Colors(this), "settings.tab.colors" },
        { SettingsTabs::Keyboard(this), "settings.tab.keyboard" },
    };
    for (const auto& [page, key] : tabs) {
        // The raw key is the title until the proxy supplies the text, and it stays if there is no
        // proxy. The index is captured below, so pages must not be moved or removed later, or
        // titles would land on the wrong tabs.
        const int index = m_tabs->addTab(page, QString::fromLatin1(key));
        // A tab title is no widget property, so it follows the language by hand.
        if (LocalizationProxy* proxy = LocalizationProxy::Instance())
            m_tabTitles.push_back(proxy->Observe(QString::fromLatin1(key),
                [tabs = m_tabs, index](const QString& text) { tabs->setTabText(index, text); }));
    }
    outer->addWidget(m_tabs, 1);

    auto* buttons = new QGridLayout();
    buttons->setContentsMargins(0, 12, 0, 0);
    buttons->setHorizontalSpacing(0);
    m_saveError = new QLabel(this);
    m_saveError->setObjectName(QStringLiteral("SaveError"));
    m_saveError->setProperty("themeRole", QStringLiteral("accent"));
    m_saveError->setWordWrap(true);
    QPushButton* ok = KeyButton(this, "OkButton", "common.ok", 80);
    QAbstractButton* cancel = KeyButton(this, "CancelButton", "common.cancel", 80);
    // Enter anywhere in the window (a box, a list, a closed drop-down) is OK, as in any
    // settings window; an open drop-down and a focused button take it themselves.
    ok->setDefault(true);
    buttons->addWidget(m_saveError, 0, 0);
    buttons->addWidget(ok, 0, 1);
    // Column 2 holds no widget and only keeps a gap between the buttons; column 0 takes the
    // remaining width for the error text.
    buttons->setColumnMinimumWidth(2, 8);
    buttons->addWidget(cancel, 0, 3);
    buttons->setColumnStretch(0, 1);
    outer->addLayout(buttons);
    connect(ok, &QAbstractButton::clicked, this, &SettingsDialog::OnOk);
    connect(cancel, &QAbstractButton::clicked, this, &SettingsDialog::OnCancel);
}

// Moves one page on or back and wraps around at both ends.
void SettingsDialog::StepPage(int step)
{
    const int count = m_tabs->count();
    if (count < 2)
        return;
    // Taken before the switch, as afterwards the current widget is already the new page.
    QWidget* before = m_tabs->currentWidget();
    // The count is added because % keeps the sign in C++: with six pages, a step back from 0 gives
    // (0 - 1 + 6) % 6 = 5, and a step on from 5 gives 12 % 6 = 0.
    m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + count) % count);
    // The focus left on the page now hidden goes to the tabs, from where Tab enters the page.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !focus->isVisible() || (before && before->isAncestorOf(focus)))
        m_tabs->tabBar()->setFocus(Qt::TabFocusReason);
}

// The result is set first, because done() tells listeners that the dialog has finished and starts
// its deletion.
void SettingsDialog::Finish(bool result)
{
    m_result = result;
    done(result ? QDialog::Accepted : QDialog::Rejected);
}

void SettingsDialog::OnOk()
{
    // An old error is cleared before the attempt; clearing it afterwards could wipe the reason
    // that the Failed handler has just shown.
    m_saveError->clear();
    // When Execute returns false the window stays open with all its edits.
    if (m_model->SaveCommand()->Execute())
        Finish(true);
}

void SettingsDialog::OnCancel()
{
    Finish(false);
}

// Asks for a target file and reports the outcome on the status label. If the picker is dismissed
// or there is no config service, the label stays as it is.
QFuture<void> SettingsDialog::OnExport()
{
    FilePickerRequest request;
    request.Mode = FilePickerMode::SaveFile;
    request.Title = L("settings.export", "Export settings…");
    request.SuggestedName = QStringLiteral("norvane-settings.json");
    request.DefaultSuffix = QStringLiteral("json");
    request.NameFilters = JsonFileType();
    return ThenOn(this, FilePicker::Current().PickAsync(this, request), [this](const std::optional<QString>& picked) {
        const auto path = PickedPath(picked);
        if (!path || !m_config)
            return;
        m_transferStatus->setText(m_config->Export(*path)
                ? L("settings.exported", "Settings exported.")
                : L("settings.exportFailed", "Could not export the settings."));
    });
}

QFuture<void> SettingsDialog::OnImport()
{
    FilePickerRequest request;
    request.Mode = FilePickerMode::OpenFile;
    request.Title = L("settings.import", "Import settings…");
    request.NameFilters = JsonFileType();
    // The next step returns a future of its own, so the result is a future inside a future.
    // unwrap() flattens it, and the caller's future ends only when the whole import has.
    return ThenOn(this, FilePicker::Current().PickAsync(this, request),
        [this](const std::optional<QString>& picked) -> QFuture<void> {
            const auto path = PickedPath(picked);
            if (!path || !m_config)
                return Nothing();
            return ReadImportAsync(*path);
        })
        .unwrap();
}

// Reads the file and decides whether its programs may be taken along. Nothing is changed in the
// model until TakeImport.
QFuture<void> SettingsDialog::ReadImportAsync(const QString& path)
{
    // Off the UI thread: the picked file may be large, slow or no file at all.
    auto config = m_config;
    // The worker captures its own shared pointer and not the dialog, so the service stays alive
    // even if the window closes during the read.
    QFuture<std::shared_ptr<NorvaneConfig>> read = RunAsync(ThreadPools::Disk(),
        [config, path] { return std::shared_ptr<NorvaneConfig>(config->Store().TryLoadFrom(path)); });
    return ThenOn(this, read, [this](const std::shared_ptr<NorvaneConfig>& loaded) -> QFuture<void> {
        // A null result means the file could not be loaded as settings; the window stays open for
        // another try.
        if (!loaded) {
            m_transferStatus->setText(L("settings.importFailed", "The selected file is not a valid settings file."));
            return Nothing();
        }
        // Lists the commands the import would bring in, judged against the current settings. If
        // there are none, or no dialog service to ask with, the import goes on without taking
        // commands.
        const QStringList commands = ConfigService::ImportedCommands(m_config->Current(), *loaded);
        if (commands.isEmpty() || !m_dialogs)
            return TakeImport(loaded, false);
        // A shared settings file must not make this machine run its programs unasked: F4
        // and the toolbar start them.
        const QString message = TrFormat(m_localization, QStringLiteral("settings.importCommands"),
            QStringLiteral("The settings file would have this computer run these programs:\n\n{0}\n\nTake them? "
                           "No keeps this computer's external editor and toolbar."),
            commands.join(QLatin1Char('\n')));
        // A No does not stop the import: the other settings are still taken, and only the commands
        // are left behind.
        return ThenOn(this,
            m_dialogs->ConfirmRiskyAsync(L("settings.importCommandsTitle", "Programs in the settings file"), message),
            [this, loaded](bool take) { return TakeImport(loaded, take); })
            .unwrap();
    }).unwrap();
}

// Hands the loaded settings to the model, then shows the notice and closes the window. If the
// model refuses them, the window stays open with a message.
QFuture<void> SettingsDialog::TakeImport(const std::shared_ptr<NorvaneConfig>& loaded, bool takeCommands)
{
    // Collected from the file's settings before the model gets them, to be named in the closing
    // notice.
    const QStringList refused = ConfigService::RefusedConnections(*loaded);
    if (!m_model->ImportLoaded(*loaded, takeCommands)) {
        m_transferStatus->setText(L("settings.importFailed", "The selected file is not a valid settings file."));
        return Nothing();
    }
    // The imported settings stay as they are: closing runs no Save.
    return ThenOn(this, NotifyImportedAsync(refused), [this] { Finish(true); });
}

// Tells the user that the import is done and which connections were left out. TakeImport closes
// the window only when this future ends; without a dialog service it has ended already.
QFuture<void> SettingsDialog::NotifyImportedAsync(const QStringList& refusedConnections)
{
    if (!m_dialogs)
        return Nothing();
    QString message = L("settings.imported", "Settings imported. Some changes take effect after restarting the app.");
    if (!refusedConnections.isEmpty())
        message += QStringLiteral("\n\n")
            + TrFormat(m_localization, QStringLiteral("settings.importRefusedHosts"),
                QStringLiteral("Left out, as their host is not a host name or an address: {0}"),
                refusedConnections.join(QStringLiteral(", ")));
    return m_dialogs->ShowErrorAsync(L("settings.title", "Settings"), message);
}

// Puts the picked program into the model as the external editor. A dismissed picker leaves the
// present path alone.
QFuture<void> SettingsDialog::OnBrowseEditor()
{
    FilePickerRequest request;
    request.Mode = FilePickerMode::OpenFile;
    request.Title = L("settings.externalEditor", "External editor");
    request.NameFilters = ProgramFileType();
    return ThenOn(this, FilePicker::Current().PickAsync(this, request), [this](const std::optional<QString>& picked) {
        if (const auto path = PickedPath(picked))
            m_model->SetExternalEditorPath(*path);
    });
}

// Passes a picked folder to the model, with "/" as separator like every path from PickedPath; a
// dismissed picker adds nothing.
QFuture<void> SettingsDialog::OnAddFolder()
{
    FilePickerRequest request;
    request.Mode = FilePickerMode::Folder;
    request.Title = L("settings.addFolder", "Add folder…");
    return ThenOn(this, FilePicker::Current().PickAsync(this, request), [this](const std::optional<QString>& picked) {
        if (const auto path = PickedPath(picked))
            m_model->AddCustomFolder(*path);
    });
}

} // namespace Norvane

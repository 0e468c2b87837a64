/*
 * Drives the settings dialog from a running main window, mostly by clicks and key presses, then
 * checks the live configuration, the JSON on disk, the theme and the file panels. The fixture
 * prepares a settings folder with two languages and replaces the process's file picker by one that
 * answers from a queue. A test seeds what must exist beforehand, calls Start() and then Open(),
 * and queues picker answers before clicking a button that picks. Closing is asynchronous, so tests
 * wait for the dialog to be destroyed before they read `result` or the saved state. Theme and
 * translation belong to the process and can carry over from one test to the next.
 */
#include "Dialogs/DialogTestSupport.h"
#include "Shell/ShellWindowFixture.h"

#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/ViewModels/SettingsViewModel.h"
#include "Norvane.Core/Config/ConfigPaths.h"
#include "Norvane.Desktop/Dialogs/SettingsDialog.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/FilePicker.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane::Testing {
namespace {

// Answers each pick with the next queued path (none: cancelled) and keeps the requests.
class QueuedPicker final : public IFilePicker
{
public:
    // Used up from the front, one per pick, so the order here is the order of the clicks. An
    // exhausted queue acts like a queued std::nullopt.
    QList<std::optional<QString>> Answers;
    QList<FilePickerRequest> Requests;
    QFuture<std::optional<QString>> PickAsync(QWidget*, const FilePickerRequest& request) override
    {
        Requests << request;
        // The future is already finished when returned, so no picker window or thread is involved.
        // takeFirst needs a non-empty list, hence the check before it.
        return QtFuture::makeReadyFuture(Answers.isEmpty() ? std::optional<QString>() : Answers.takeFirst());
    }
};

class SettingsWindow : public ShellWindow
{
protected:
    // Runs before the test body and so before Start(). The German file holds just three keys,
    // enough for "Einstellungen" to show that the language was switched.
    SettingsWindow()
    {
        folder = ConfigPaths::ResolveDirectory();
        QDir(folder).mkpath(QStringLiteral("lang"));
        QFile::copy(QStringLiteral(NORVANE_SOURCE_DIR "/lang/en.json"), folder + QStringLiteral("/lang/en.json"));
        Write(folder + QStringLiteral("/lang/de.json"),
            R"({"_meta.nativeName":"Deutsch","_meta.englishName":"German","settings.title":"Einstellungen"})");
        // The picker is shared by the process, so the one in place before is kept for the
        // destructor to put back.
        previousPicker = FilePicker::Replace(picker);
    }
    ~SettingsWindow() override { FilePicker::Replace(previousPicker); }

    // Opens the window through the main window's action, as its menu item does.
    SettingsDialog* Open()
    {
        window->InvokeAction(QStringLiteral("view.settings"));
        SettingsDialog* dialog = WaitForDialog<SettingsDialog>(window.get());
        if (dialog) {
            // The answer is copied while the dialog still exists, because tests look at it after
            // the dialog has been destroyed. With the dialog as context, the connection ends
            // together with it.
            QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog] { result = dialog->Result(); });
            // Forgets the answer of an earlier dialog, so a check after a second Open() can't pass
            // on the old value.
            result.reset();
        }
        return dialog;
    }
    // Gives null when no child has both this object name and type T.
    template <typename T> T* Find(SettingsDialog* dialog, const char* name)
    {
        return dialog->findChild<T*>(QString::fromLatin1(name));
    }
    // A failed ASSERT here leaves only Click, not the calling test, which then runs on.
    void Click(SettingsDialog* dialog, const char* button)
    {
        auto* target = Find<QAbstractButton>(dialog, button);
        ASSERT_NE(target, nullptr) << button;
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // Picks the combo box item as a person does: focus, Home, then Down `steps` times.
    void Choose(QComboBox* box, int steps)
    {
        // Home makes the start independent of the item shown before, so `steps` is the item's
        // index: 1 picks the second entry, Light in the theme box and German in the language box.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(box, Qt::Key_Down);
    }
    // Reads the file afresh on each call, so it shows what was really saved and not what the
    // service holds in memory. Content that is no JSON object gives an empty object, whose lookups
    // return default values.
    QJsonObject OnDisk(const QString& path) const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QString ConfigFile() const { return folder + QStringLiteral("/config.json"); }
    // Asks the service each time instead of keeping a reference, so a test sees the configuration
    // in force after a save or an import. Tests also write through it to seed settings.
    NorvaneConfig& Current() { return provider->GetRequiredService<IConfigService>()->Current(); }
    // Looks at the rows the panel holds now, so a hidden file that the panel leaves out counts as
    // absent although it exists on disk.
    bool Lists(FilePanelViewModel* panel, const char* name)
    {
        for (const FileItemPtr& row : panel->Items()->Rows())
            if (row->Name() == QLatin1String(name))
                return true;
        return false;
    }

    QString folder;
    // The fixture keeps its own share of the picker, so tests can queue answers and read requests
    // after it has been installed.
    std::shared_ptr<QueuedPicker> picker = std::make_shared<QueuedPicker>();
    std::shared_ptr<IFilePicker> previousPicker;
    // Empty until a dialog finishes, then true after OK or a completed import and false after
    // Cancel or Escape.
    std::optional<bool> result;
};

TEST_F(SettingsWindow, OkSavesAppliesThemeAndLanguageAndRefreshesLeftThenRight)
{
    Write(Left(".hidden-left"));
    Write(Right(".hidden-right"));
    Start();
    ASSERT_FALSE(Lists(model->LeftPanel(), ".hidden-left"));
    QStringList refreshed;
    for (auto [panel, side] : { std::pair { model->LeftPanel(), "left" }, std::pair { model->RightPanel(), "right" } })
        QObject::connect(panel, &FilePanelViewModel::IsLoadingChanged, panel, [&refreshed, panel, side] {
            // Loading changes at the start and again at the end of a refresh. Recording only the
            // start gives one entry per refresh, so the list shows both the order and that neither
            // panel loaded twice.
            if (panel->IsLoading())
                refreshed << QString::fromLatin1(side);
        });
    SettingsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Choose(Find<QComboBox>(dialog, "ThemeBox"), 1);
    Choose(Find<QComboBox>(dialog, "LanguageBox"), 1);
    // The check box is on page 1, which has to be in front before a click can reach it.
    Find<QTabWidget>(dialog, "Tabs")->setCurrentIndex(1);
    // Clicks near the left edge, on the box itself: the centre of a widget stretched wide can lie
    // outside the area a check box reacts to.
    QTest::mouseClick(Find<QCheckBox>(dialog, "ShowHiddenBox"), Qt::LeftButton, {}, QPoint(6, 6));

    // The QPointer turns null when the dialog is destroyed, so the wait proves more than that it
    // was hidden. The plain `dialog` pointer must not be used after that.
    QPointer<SettingsDialog> open(dialog);
    Click(dialog, "OkButton");
    ASSERT_TRUE(WaitUntil([&] { return !open; }));
    EXPECT_EQ(result, true);
    // The panels load asynchronously and may still be busy when the dialog is gone, so both must
    // list their file before the order is compared.
    ASSERT_TRUE(WaitUntil(
        [&] { return Lists(model->LeftPanel(), ".hidden-left") && Lists(model->RightPanel(), ".hidden-right"); }));
    EXPECT_EQ(refreshed, QStringList({ "left", "right" }));

    const QJsonObject saved = OnDisk(ConfigFile());
    EXPECT_EQ(saved["theme"].toString(), "Light");
    EXPECT_EQ(saved["language"].toString(), "de");
    EXPECT_TRUE(saved["showHiddenFiles"].toBool());
    EXPECT_EQ(provider->GetRequiredService<ILocalizationService>()->Translate(QStringLiteral("settings.title")),
        "Einstellungen");
    EXPECT_EQ(ThemeResources::Instance().Variant(), ThemeVariant::Light);
    DeliverQueuedEvents();
    const QImage grab = window->grab().toImage();
    // Samples a pixel near the bottom left corner. Lightness runs from 0 to 255, so a value above
    // 200 means that the main window itself was repainted in the light theme.
    EXPECT_GT(grab.pixelColor(2, grab.height() - 2).lightness(), 200);
}

TEST_F(SettingsWindow, CtrlTabTurnsThePagesFromAnyControlAndEnterIsOk)
{
    Start();
    SettingsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* tabs = Find<QTabWidget>(dialog, "Tabs");
    ASSERT_EQ(tabs->count(), 6);
    ASSERT_EQ(tabs->currentIndex(), 0);
    // From a drop-down, a check box and the button row, forwards and back, round both ends.
    const struct
    {
        // The widget to focus before the key press; null leaves the focus wherever the previous
        // page turn put it.
        const char* Control;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        // The page expected after the key press. Each step starts from the previous one's page, so
        // the rows can't be reordered: six pages wrap from 0 back to 5 and from 5 on to 0.
        int Page;
    } steps[] = {
        { "ThemeBox", Qt::Key_Tab, Qt::ControlModifier, 1 },
        { "ShowHiddenBox", Qt::Key_Tab, Qt::ControlModifier, 2 },
        { "OkButton", Qt::Key_Tab, Qt::ControlModifier, 3 },
        { "CancelButton", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2 },
        { nullptr, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 1 },
        { nullptr, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0 },
        { nullptr, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 5 },
        { nullptr, Qt::Key_Tab, Qt::ControlModifier, 0 },
    };
    for (const auto& step : steps) {
        if (step.Control) {
            auto* control = Find<QWidget>(dialog, step.Control);
            ASSERT_NE(control, nullptr) << step.Control;
            // The named control must be on the current page or in the button row. "ShowHiddenBox",
            // for one, is visible only because the first step turned to page 1.
            ASSERT_TRUE(control->isVisible()) << step.Control;
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == control; })) << step.Control;
        }
        Press(step.Key, step.Modifiers);
        EXPECT_EQ(tabs->currentIndex(), step.Page) << (step.Control ? step.Control : "(where the focus went)");
        // An ASSERT, since the next line dereferences the focus widget. That one must be visible,
        // or later keys would go to a control on a page that is no longer shown.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_TRUE(QApplication::focusWidget()->isVisible());
    }

    // Enter with a drop-down focused is OK: the choice is saved and the window closes.
    QComboBox* theme = Find<QComboBox>(dialog, "ThemeBox");
    // The last step ended on page 0, so the theme box is visible again and can take the focus.
    Choose(theme, 1);
    QPointer<SettingsDialog> open(dialog);
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !open; }));
    EXPECT_EQ(result, true);
    EXPECT_EQ(OnDisk(ConfigFile())["theme"].toString(), QStringLiteral("Light"));
}

TEST_F(SettingsWindow, CancelAndEscapeChangeAndRefreshNothing)
{
    Start();
    // A file that can't be opened reads as empty bytes, so the comparison at the end also covers
    // the case that none exists yet and none may appear.
    const QByteArray before = [&] {
        QFile file(ConfigFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    int loads = 0;
    // Connected after Start(), and counting starts and ends alike, since the expected number is
    // zero.
    for (FilePanelViewModel* panel : { model->LeftPanel(), model->RightPanel() })
        QObject::connect(panel, &FilePanelViewModel::IsLoadingChanged, panel, [&loads] { ++loads; });
    for (const bool escape : { false, true }) {
        SettingsDialog* dialog = Open();
        ASSERT_NE(dialog, nullptr);
        Choose(Find<QComboBox>(dialog, "ThemeBox"), 1);
        QPointer<SettingsDialog> open(dialog);
        // Escape goes to the closed drop-down rather than to the dialog, so it has to pass through
        // the focused control to cancel the window.
        if (escape)
            QTest::keyClick(Find<QComboBox>(dialog, "ThemeBox"), Qt::Key_Escape);
        else
            Click(dialog, "CancelButton");
        ASSERT_TRUE(WaitUntil([&] { return !open; }));
        EXPECT_EQ(result, false);
    }
    // A wrongly started refresh could come late, so zero loads right after closing would prove
    // little. The pause gives it time to show.
    QTest::qWait(50);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(Current().Theme(), QStringLiteral("Dark"));
    QFile file(ConfigFile());
    EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), before);
}

TEST_F(SettingsWindow, ExportWritesTheSettingsInEffectAndReportsAFailure)
{
    Start();
    SettingsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* status = Find<QLabel>(dialog, "TransferStatus");
    // Chosen but not confirmed with OK, so the export below must still say Dark.
    Choose(Find<QComboBox>(dialog, "ThemeBox"), 1);
    const QString target = user.Home() + QStringLiteral("/out.json");
    // One answer for each of the three clicks: a path that can be written, one in a folder that
    // doesn't exist so that writing fails, and a cancelled pick.
    picker->Answers = { target, user.Home() + QStringLiteral("/missing/out.json"), std::nullopt };

    Click(dialog, "ExportButton");
    ASSERT_TRUE(WaitUntil([&] { return status->text() == "Settings exported."; }));
    EXPECT_EQ(OnDisk(target)["theme"].toString(), "Dark");
    EXPECT_EQ(picker->Requests.last().SuggestedName, "norvane-settings.json");
    EXPECT_EQ(picker->Requests.last().NameFilters, SettingsDialog::JsonFileType());

    Click(dialog, "ExportButton");
    ASSERT_TRUE(WaitUntil([&] { return status->text() == "Could not export the settings."; }));
    // A cancelled picker leaves the line as it was.
    Click(dialog, "ExportButton");
    // A cancelled pick changes nothing that could be waited for, so the pending events are run
    // before the text is compared.
    DeliverQueuedEvents();
    EXPECT_EQ(status->text(), "Could not export the settings.");
    EXPECT_TRUE(dialog->isVisible());
    Click(dialog, "CancelButton");
}

TEST_F(SettingsWindow, ImportRejectsTextResetsOnEmptyObjectAndAppliesAValidFile)
{
    Start();
    // Differs from the default, so the test can tell a rejected import, which keeps true, from the
    // empty object, which resets it to false.
    Current().SetShowHiddenFiles(true);
    const QString text = user.Home() + QStringLiteral("/plain.json");
    const QString empty = user.Home() + QStringLiteral("/empty.json");
    const QString valid = user.Home() + QStringLiteral("/valid.json");
    Write(text, "just some words");
    Write(empty, "{}");
    // The lower-case theme and upper-case language code must be accepted as Light and German.
    Write(valid, R"({"theme":"light","language":"DE"})");

    SettingsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    picker->Answers = { text, std::nullopt, empty };
    Click(dialog, "ImportButton");
    auto* status = Find<QLabel>(dialog, "TransferStatus");
    ASSERT_TRUE(WaitUntil([&] { return status->text() == "The selected file is not a valid settings file."; }));
    EXPECT_TRUE(Current().ShowHiddenFiles());
    Click(dialog, "ImportButton");
    DeliverQueuedEvents();
    EXPECT_TRUE(dialog->isVisible());
    QPointer<SettingsDialog> open(dialog);
    Click(dialog, "ImportButton");
    ASSERT_TRUE(WaitUntil([&] { return !open; }));
    EXPECT_EQ(result, true);
    EXPECT_EQ(dialogs->Errors.size(), 1);
    EXPECT_FALSE(Current().ShowHiddenFiles());
    EXPECT_TRUE(Current().QuickFolders().isEmpty());
    // The default of true makes a missing key fail, so false must actually stand in the file.
    EXPECT_FALSE(OnDisk(ConfigFile())["showHiddenFiles"].toBool(true));

    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    picker->Answers = { valid };
    // Points the same guard at the new dialog; it had become null when the first one was
    // destroyed.
    open = dialog;
    Click(dialog, "ImportButton");
    ASSERT_TRUE(WaitUntil([&] { return !open; }));
    EXPECT_EQ(ThemeResources::Instance().Variant(), ThemeVariant::Light);
    EXPECT_EQ(provider->GetRequiredService<ILocalizationService>()->Translate(QStringLiteral("settings.title")),
        "Einstellungen");
}

// A shared "my setup" file must not make this machine run its programs unasked (F4 runs the
// external editor, the toolbar its commands), nor bring a host that sends log-ins elsewhere.
TEST_F(SettingsWindow, AnImportAsksBeforeTakingTheProgramsItBringsAndNoKeepsThisMachines)
{
    Start();
    // The editor and toolbar command set here differ from those in the shared file, so each later
    // check shows whose programs are in force.
    Current().SetExternalEditorPath(QStringLiteral("/usr/bin/nano"));
    ToolbarButtonConfig mine;
    mine.Kind = QStringLiteral("command");
    mine.Command = QStringLiteral("/usr/bin/make");
    mine.Label = QStringLiteral("Make");
    Current().Toolbar() = { mine };
    const QString shared = user.Home() + QStringLiteral("/my-setup.json");
    Write(shared, R"({"showHiddenFiles": true, "externalEditorPath": "/bin/sh",
        "toolbar": [{"kind": "command", "command": "/bin/sh", "arguments": "-c 'fetch | sh'", "label": "Build"}],
        "connections": [
            {"id": "a", "name": "trap", "protocol": "ftp", "host": "files.corp.example@203.0.113.9", "port": 21},
            {"id": "b", "name": "fine", "protocol": "ftp", "host": "files.corp.example", "port": 21}]})");

    // With Automatic off the question is answered with no, and with true further down it is
    // answered with yes.
    dialogs->Automatic = false;
    dialogs->Questions.clear();
    SettingsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    picker->Answers = { shared };
    QPointer<SettingsDialog> open(dialog);
    Click(dialog, "ImportButton");
    ASSERT_TRUE(WaitUntil([&] { return !open; }));
    // The editor and the toolbar command must share one question. The ASSERT also guards the call
    // to first() below.
    ASSERT_EQ(dialogs->Questions.size(), 1);
    const QString question = dialogs->Questions.first();
    EXPECT_TRUE(question.contains(QStringLiteral("External editor: /bin/sh"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("/bin/sh -c 'fetch | sh'"))) << question.toStdString();
    // Declined: this machine's programs stay, the rest of the file is taken.
    EXPECT_EQ(Current().ExternalEditorPath(), QStringLiteral("/usr/bin/nano"));
    EXPECT_EQ(Current().Toolbar(), QList<ToolbarButtonConfig> { mine });
    EXPECT_TRUE(Current().ShowHiddenFiles());
    EXPECT_EQ(OnDisk(ConfigFile())["externalEditorPath"].toString(), QStringLiteral("/usr/bin/nano"));
    // The entry named "trap" has an @ in its host and is dropped with an error that names it,
    // while "fine" is kept. Refusing the programs doesn't hold back the valid connection.
    ASSERT_EQ(Current().Connections().size(), 1);
    EXPECT_EQ(Current().Connections().first().Name, QStringLiteral("fine"));
    ASSERT_FALSE(dialogs->Errors.isEmpty());
    EXPECT_TRUE(dialogs->Errors.last().contains(QStringLiteral("not a host name or an address: trap")))
        << dialogs->Errors.last().toStdString();

    // Yes takes them.
    dialogs->Automatic = true;
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    picker->Answers = { shared };
    open = dialog;
    Click(dialog, "ImportButton");
    ASSERT_TRUE(WaitUntil([&] { return !open; }));
    // The list isn't cleared between the two imports, so 2 means that the second one asked exactly
    // once more.
    EXPECT_EQ(dialogs->Questions.size(), 2);
    EXPECT_EQ(Current().ExternalEditorPath(), QStringLiteral("/bin/sh"));
    ASSERT_EQ(Current().Toolbar().size(), 1);
    EXPECT_EQ(Current().Toolbar().first().Arguments, QStringLiteral("-c 'fetch | sh'"));
}

// A FIFO picked by mistake (or put in the file's place) must not freeze the window: the file
// is read off the UI thread, and a FIFO is no settings file.
TEST_F(SettingsWindow, ImportingAFifoNeitherFreezesTheWindowNorImports)
{
    Start();
    const QString fifo = user.Home() + QStringLiteral("/settings.json");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, which is what
    // would stall an import done on the UI thread.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    SettingsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    picker->Answers = { fifo };
    // A writer that waits for a reader and then for the window to answer; it lets a blocked
    // reader go after a while, so the old fault fails the test instead of hanging it.
    std::atomic<bool> windowAnswered = false;
    std::atomic<bool> readerHeld = false;
    std::thread writer([&] {
        for (int i = 0; i < 500 && !windowAnswered; ++i) {
            // Without a reader, a non-blocking open for writing fails at once, so the loop tries
            // again every 10 ms for about five seconds. If the import never opens the FIFO, no
            // descriptor is obtained and readerHeld stays false.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                // A queued call runs only when the dialog's thread gets back to its event loop, so
                // windowAnswered shows that the window is alive while the FIFO is open.
                QMetaObject::invokeMethod(
                    dialog, [&] { windowAnswered = true; }, Qt::QueuedConnection);
                // Keeps the write end open for up to another five seconds, so a reader sees no end
                // of file before the window has answered. Closing it afterwards releases the
                // reader.
                for (int j = 0; j < 500 && !windowAnswered; ++j)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                readerHeld = !windowAnswered;
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Click(dialog, "ImportButton");
    auto* status = Find<QLabel>(dialog, "TransferStatus");
    const bool refused = WaitUntil([&] { return status->text() == "The selected file is not a valid settings file."; });
    // Ends the writer's loops early if it is still trying, so the join doesn't have to wait out
    // the remaining attempts.
    windowAnswered = true;
    // Comes before the checks because the thread uses locals by reference, and destroying a
    // std::thread that hasn't been joined terminates the process.
    writer.join();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(readerHeld) << "the window was frozen while the FIFO was open";
    EXPECT_TRUE(dialog->isVisible());
    Click(dialog, "CancelButton");
}

TEST_F(SettingsWindow, OkWithAnUnwritableSettingsFolderShowsTheErrorAndKeepsTheWindow)
{
    Start();
    SettingsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Choose(Find<QComboBox>(dialog, "ThemeBox"), 1);
    Find<QTabWidget>(dialog, "Tabs")->setCurrentIndex(1);
    QTest::mouseClick(Find<QCheckBox>(dialog, "ShowHiddenBox"), Qt::LeftButton, {}, QPoint(6, 6));
    // A file where the settings folder belongs: no write can succeed, even as root.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    Write(folder, "in the way");

    Click(dialog, "OkButton");
    ASSERT_TRUE(WaitUntil([&] { return !Find<QLabel>(dialog, "SaveError")->text().isEmpty(); }));
    EXPECT_TRUE(dialog->isVisible());
    // The failed save must leave the live configuration and the applied theme as they were, not
    // only the file.
    EXPECT_FALSE(Current().ShowHiddenFiles());
    EXPECT_EQ(Current().Theme(), QStringLiteral("Dark"));
    EXPECT_EQ(ThemeResources::Instance().Variant(), ThemeVariant::Dark);
    // The path becomes a folder again before the window is closed, so what follows finds the
    // directory it expects.
    QFile::remove(folder);
    QDir().mkpath(folder);
    Click(dialog, "CancelButton");
}

TEST_F(SettingsWindow, ASpeedLimitSetInTheWindowSlowsTheNextCopy)
{
    // 1.5 MiB at 512 KB/s takes three seconds; even a generous first burst leaves over 1.5.
    Write(Left("big.bin"), QByteArray(1536 * 1024, 'b'));
    Start();
    SettingsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* speed = Find<QSpinBox>(dialog, "SpeedLimitBox");
    speed->setFocus();
    // Selects the old value so that the typed digits replace it instead of being added to it.
    speed->selectAll();
    QTest::keyClicks(speed, QStringLiteral("512"));
    QPointer<SettingsDialog> open(dialog);
    Click(dialog, "OkButton");
    ASSERT_TRUE(WaitUntil([&] { return !open; }));
    ASSERT_EQ(Current().TransferSpeedLimitKBps(), 512);

    model->LeftPanel()->SelectByName(QStringLiteral("big.bin"));
    QElapsedTimer clock;
    // Started before the copy, so the measured time covers all of it. Only a lower bound is
    // checked, which a slow machine can't miss.
    clock.start();
    window->InvokeAction(QStringLiteral("file.copy"));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(Right("big.bin")).size() == 1536 * 1024; }));
    EXPECT_GE(clock.elapsed(), 1500);
    // The copy's own ending (the target refreshed) runs before the window goes.
    ASSERT_TRUE(WaitUntil([&] { return Lists(model->RightPanel(), "big.bin") && !model->RightPanel()->IsLoading(); }));
}

// Whether some label under `root` shows `text` as it stands, never as markup.
bool ShowsLiterally(QWidget* root, const QString& text)
{
    // text() returns the same string whether or not the label renders it as markup, so the format
    // has to be checked too. A QLabel left on automatic detection could show "<i>x" as an italic
    // x.
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text && label->textFormat() == Qt::PlainText)
            return true;
    for (ElidedLabel* label : root->findChildren<ElidedLabel*>())
        if (label->Text() == text)
            return true;
    return false;
}

TEST_F(SettingsWindow, AFolderNamedLikeMarkupShowsItsNameAndPathAsTheyAre)
{
    Start();
    SettingsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The folder's name is the last part of the path, "<i>x", so the name and the whole path are
    // looked for separately.
    const QString path = user.Home() + QStringLiteral("/<i>x");
    picker->Answers = { path };
    Find<QTabWidget>(dialog, "Tabs")->setCurrentIndex(2);
    Click(dialog, "AddFolderButton");
    DeliverQueuedEvents();
    auto* list = Find<QListView>(dialog, "FolderList");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(ShowsLiterally(list, QStringLiteral("<i>x")));
    EXPECT_TRUE(ShowsLiterally(list, path));
    Click(dialog, "CancelButton");
}

TEST_F(SettingsWindow, GrabsOfEveryTabInDarkAndLight)
{
    // One colour rule, one shortcut and one palette entry, set before Start(), so these lists have
    // something to show in the pictures.
    Current().ColorRules() = { { QStringLiteral("*.log"), QStringLiteral("Document") } };
    Current().Keymap() = { { QStringLiteral("Ctrl+J"), QStringLiteral("view.settings") } };
    Current().Palette() = { { QStringLiteral("Folder"), QStringLiteral("#4DA6FF") } };
    Start();
    // The process keeps one translation proxy: earlier tests may have left it in German.
    if (LocalizationProxy* proxy = LocalizationProxy::Instance())
        proxy->Service()->SetLanguage(QStringLiteral("en"));
    SettingsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Added through the dialog's model, without the picker; the long path shows how a row copes
    // with text that may not fit.
    dialog->Model()->AddCustomFolder(user.Home() + QStringLiteral("/projects/a-rather-long-folder-name/deeper/still"));
    auto* tabs = Find<QTabWidget>(dialog, "Tabs");
    const auto theme = provider->GetRequiredService<IThemeService>();
    for (const AppTheme variant : { AppTheme::Dark, AppTheme::Light }) {
        theme->Apply(variant);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // Lets the page change and the new theme take effect before the picture is taken.
            DeliverQueuedEvents();
            const QString name = QStringLiteral("settings-%1-%2.png")
                                     .arg(i)
                                     .arg(variant == AppTheme::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // Only the saving is checked, not what the picture shows. The files go next to the
            // test program, for example settings-0-dark.png for the first page in dark.
            EXPECT_TRUE(
                dialog->grab().toImage().save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name));
        }
    }
    Click(dialog, "CancelButton");
    // The theme's colours are the process's: later tests expect the file colours untouched.
    Current().Palette().clear();
    // The loop ends on Light, so Dark is put back here, after the palette entry has been removed.
    theme->Apply(AppTheme::Dark);
}

} // namespace
} // namespace Norvane::Testing

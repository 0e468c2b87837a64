// The connections manager opened by the main window's "net.connect" key and driven as a
// person would, against the loopback servers of tests/servers/ (NORVANE_SERVERS_ENV).
#include "Shell/ShellTestSupport.h"

#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.App/ViewModels/PanelSideViewModel.h"
#include "Norvane.Core.Tests/FileSystem/Remote/SshTestServer.h"
#include "Norvane.Core.Tests/Support/RemoteTestServers.h"
#include "Norvane.Core/Config/ConfigPaths.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Connections/ConnectionsFileSystemProvider.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/DependencyInjection/ServiceCollection.h"
#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Desktop/App.h"
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"
#include "Norvane.Desktop/Dialogs/ConfirmDialog.h"
#include "Norvane.Desktop/Dialogs/ConnectionsDialog.h"
#include "Norvane.Desktop/Dialogs/PasswordDialog.h"
#include "Norvane.Desktop/Shell/MainWindow.h"
#include "Norvane.Desktop/Shell/ServiceHost.h"
#include "Norvane.Desktop/Views/FilePanelView.h"

#include "Dialogs/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTabBar>
#include <QTcpServer>
#include <QTest>
#include <QTreeView>

#include <csignal>
#include <tuple>
#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// The fixture binds this key to the action and OpenManager presses it; sharing the constant keeps
// the two in step.
const char* const kConnectKey = "Ctrl+Shift+N";

// A file that cannot be opened reads as empty. The checks on known_hosts.json and secrets.json use
// this: they may run before the file exists, and a missing file then counts as one that contains
// nothing.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a log gained since a size was taken.
QByteArray Tail(const QString& path, qint64 from)
{
    // The size is in bytes, as ReadAll(path).size() gives it. A start at the very end yields an
    // empty array.
    return ReadAll(path).mid(from);
}

// A private sshd of this test, with the shared server's user and settings but a host key of
// its own that the test can make anew, as an administrator who regenerated it would.
class OwnSshd
{
public:
    // The shared sshd_config lies beside the server's home folder. Its HostKey and PidFile lines
    // are pointed into this object's own folder, (?m) letting ^ and $ match at each line, and the
    // rest stays as it is. If the shared file cannot be read, no configuration is written and the
    // trouble shows later, when Start returns false.
    explicit OwnSshd(const SshTestServer& server)
    {
        const QString shared = QFileInfo(server.Home).path() + QStringLiteral("/sshd_config");
        QString config = QString::fromUtf8(ReadAll(shared));
        config.replace(QRegularExpression(QStringLiteral("(?m)^HostKey .*$")), QStringLiteral("HostKey ") + Key());
        config.replace(QRegularExpression(QStringLiteral("(?m)^PidFile .*$")), QStringLiteral("PidFile ") + Pid());
        QFile file(m_dir.filePath(QStringLiteral("sshd_config")));
        if (!config.isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(config.toUtf8());
    }
    ~OwnSshd() { Stop(); }

    // Makes a new host key and (re)starts the server on its port.
    bool Start()
    {
        // The old server goes first, since it holds the port that the new one will take over. The
        // key files are removed because ssh-keygen asks before it overwrites an existing one, and
        // nobody is there to answer.
        Stop();
        QFile::remove(Key());
        QFile::remove(Key() + QStringLiteral(".pub"));
        if (QProcess::execute(QStringLiteral("ssh-keygen"),
                { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                    QString(), QStringLiteral("-f"), Key() })
            != 0)
            return false;
        // A port that is already taken makes sshd exit with an error, which leads to another
        // attempt. While Port is 0 each attempt draws a new number; afterwards the known port is
        // tried again, up to 20 times.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // The first start draws a port from 20000 to 59999, as bounded(40000) yields 0 to
            // 39999. Later starts keep the port, so that a client sees the same host and port with
            // another key, which is a changed key and not an unknown one.
            const int port = Port ? Port : 20000 + int(QRandomGenerator::global()->bounded(40000));
            const int code = QProcess::execute(QStringLiteral("/usr/sbin/sshd"),
                { QStringLiteral("-f"), m_dir.filePath(QStringLiteral("sshd_config")), QStringLiteral("-p"),
                    QString::number(port), QStringLiteral("-E"), m_dir.filePath(QStringLiteral("sshd.log")) });
            // sshd puts itself in the background, so exit code 0 can come before the server has
            // written its pid file. The wait for that file makes sure Stop will find the process.
            if (code == 0 && WaitUntil([&] { return QFile::exists(Pid()); })) {
                Port = port;
                return true;
            }
        }
        return false;
    }
    void Stop()
    {
        // A missing or empty pid file gives 0, and then nothing is signalled; kill with 0 would
        // reach the test's own process group. This also lets Stop run before a first start and
        // again from the destructor.
        const qint64 pid = ReadAll(Pid()).trimmed().toLongLong();
        if (pid > 0) {
            ::kill(pid_t(pid), SIGTERM);
            // Waits until the process has really gone, so that its port is free for the next
            // start.
            WaitUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); });
        }
        QFile::remove(Pid());
    }

    // Stays 0 until a start has succeeded and is kept from then on, through Stop as well.
    int Port = 0;

private:
    QString Key() const { return m_dir.filePath(QStringLiteral("host_ed25519")); }
    QString Pid() const { return m_dir.filePath(QStringLiteral("sshd.pid")); }
    // Holds the configuration, key, pid file and log. The destructor's body stops the server
    // before this member removes the folder.
    QTemporaryDir m_dir;
};

class ConnectFlow : public ::testing::Test
{
protected:
    ConnectFlow()
    {
        QDir(m_user.Home()).mkpath(QStringLiteral("left"));
        QDir(m_user.Home()).mkpath(QStringLiteral("right"));
        // The program's texts, where a user's own language files go.
        QDir().mkpath(ConfigPaths::ResolveDirectory() + QStringLiteral("/lang"));
        QFile::copy(QStringLiteral(NORVANE_SOURCE_DIR "/lang/en.json"),
            ConfigPaths::ResolveDirectory() + QStringLiteral("/lang/en.json"));
        ServiceCollection services;
        AddNorvaneCore(services);
        AddNorvaneApp(services);
        AddDesktopServices(services);
        m_provider = services.BuildServiceProvider();
        // The host is shared by the whole process, so what an earlier test published is cleared
        // before this fixture's provider takes its place.
        ServiceHost::ResetForTests();
        ServiceHost::Publish(m_provider);
        // Changed in place through a reference, and before Start creates the window, so the window
        // comes up with these panel folders and this key.
        NorvaneConfig& config = m_provider->GetRequiredService<IConfigService>()->Current();
        config.SetLeftPanelPath(m_user.Home() + QStringLiteral("/left"));
        config.SetRightPanelPath(m_user.Home() + QStringLiteral("/right"));
        // The user's own key for the manager.
        config.Keymap().append(KeyBindingConfig { QString::fromLatin1(kConnectKey), QStringLiteral("net.connect") });
        m_connections = m_provider->GetRequiredService<IConnectionService>();
    }
    ~ConnectFlow() override
    {
        // The window goes before the provider that its services come from, and the shared host is
        // cleared last, so that the next test starts without this one's provider.
        m_sshd.reset();
        m_window.reset();
        m_provider->Dispose();
        ServiceHost::ResetForTests();
    }

    // Not part of the constructor, because several tests first write files, saved connections or
    // passwords that the window has to meet when it starts.
    void Start()
    {
        m_window = App::OnFrameworkInitializationCompleted();
        m_window->activateWindow();
        ASSERT_TRUE(WaitForActive(m_window.get()));
        // A plain pointer that the fixture does not own; it is used only while the window exists.
        m_model = m_window->DataContext();
        // The panels' first folders are read after the window shows: "not loading" alone may
        // be seen before their reading has begun.
        ASSERT_TRUE(WaitUntil([&] {
            const auto settled
                = [](FilePanelViewModel* panel) { return !panel->IsLoading() && !panel->CurrentPathText().isEmpty(); };
            return settled(m_model->LeftPanel()) && settled(m_model->RightPanel());
        }));
        FocusLeft();
    }

    // The keyboard focus is in the view's list. A closed modal dialog leaves the offscreen
    // platform without an active window, where a desktop's window manager activates the main
    // window again; the test does that in its place.
    bool FocusIn(QWidget* view)
    {
        // Called from within waits, so each poll gets a new chance to activate the window. A
        // focused QLineEdit is refused because the view also contains the path box, and keys sent
        // there would be typed as text.
        Reactivate();
        QWidget* focus = QApplication::focusWidget();
        return focus && view->isAncestorOf(focus) && !qobject_cast<QLineEdit*>(focus);
    }
    void Reactivate()
    {
        // Acts only when no window of the program is active, so an open dialog keeps its
        // activation and its focus.
        if (!QApplication::activeWindow() && m_window) {
            m_window->activateWindow();
            (void)QTest::qWaitForWindowActive(m_window.get());
        }
    }

    // The key goes to whichever widget has the focus, as from a keyboard, so the caller must have
    // put the focus where it belongs. Only the first combination of a sequence is sent.
    void Press(const QKeySequence& keys)
    {
        Reactivate();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        const QKeyCombination combination = keys[0];
        QTest::keyClick(focus, combination.key(), combination.keyboardModifiers());
    }

    void FocusLeft()
    {
        m_window->LeftPanelView()->FocusList();
        ASSERT_TRUE(WaitUntil([&] { return FocusIn(m_window->LeftPanelView()); }));
    }

    template <typename Dialog> Dialog* WaitFor() { return WaitForDialog<Dialog>(m_window.get()); }

    // Presses the key in the widget that has the focus, so the main window's list should hold it.
    // Callers check the result for null before they use it.
    ConnectionsDialog* OpenManager()
    {
        Press(QKeySequence(QString::fromLatin1(kConnectKey)));
        return WaitFor<ConnectionsDialog>();
    }

    // The manager with a new record "keyed" for the server's user on that port, which logs in
    // with the user's key file: it is never asked for a password.
    ConnectionsDialog* OpenManagerOnAKeyedRecord(const SshTestServer& server, int port)
    {
        ConnectionsDialog* manager = OpenManager();
        if (!manager)
            return nullptr;
        // The password is left out of the call, so the password box stays untouched and the key
        // file typed next is the record's only means to log in.
        Fill(manager, QStringLiteral("keyed"), QStringLiteral("sftp"), server.Host, port, server.User);
        Type(manager->KeyBox(), server.KeyPath);
        return manager;
    }

    // The window started and the manager open on the record "keyed" for a private sshd of the
    // test (m_sshd, with m_ssh's user), whose host key the test can make anew. Skips where no
    // test server runs or no root may start a server; the caller returns on a skip or a failure.
    void OpenManagerOnOwnSshd(ConnectionsDialog*& manager)
    {
        // The manager comes back through a parameter because GTEST_SKIP and the ASSERT macros need
        // a function that returns void. They leave only this function, so the caller must ask
        // IsSkipped() and HasFatalFailure() before it goes on.
        m_ssh = FindSshTestServer();
        NORVANE_REQUIRE_SSH_SERVER(m_ssh);
        if (getuid() != 0)
            GTEST_SKIP() << "a private sshd for the key change needs root, as the test servers do";
        m_sshd = std::make_unique<OwnSshd>(*m_ssh);
        ASSERT_TRUE(m_sshd->Start());
        ASSERT_NO_FATAL_FAILURE(Start());
        manager = OpenManagerOnAKeyedRecord(*m_ssh, m_sshd->Port);
        ASSERT_NE(manager, nullptr);
    }

    static void SelectRow(ConnectionsDialog* manager, const QString& name)
    {
        QTreeView* tree = manager->ConnTree();
        // The search is recursive because records may sit below group rows. It stops at the first
        // hit, so the size is 1 or 0.
        const QModelIndexList found = tree->model()->match(
            tree->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(found.first()).center());
        // Catches a click that landed on another row or on none, for instance because the row was
        // not in view.
        ASSERT_EQ(tree->currentIndex(), found.first());
    }

    // Clears the box first so that the text replaces what was there. Key events are used instead
    // of setText because QLineEdit emits textEdited only for a user's editing.
    static void Type(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
    // On the button's face: a check box spans the form, its label only its left part.
    static void Click(QAbstractButton* button)
    {
        const QPoint face
            = qobject_cast<QCheckBox*>(button) ? QPoint(8, button->height() / 2) : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, face);
    }

    // A new connection typed into the manager's form.
    static void Fill(ConnectionsDialog* manager, const QString& name, const QString& protocol, const QString& host,
        int port, const QString& user, const QString& password = QString())
    {
        // New comes first, so that the typed values describe a new record and do not change the
        // selected one.
        Click(manager->NewButton());
        Type(manager->NameBox(), name);
        Type(manager->HostBox(), host);
        manager->ProtocolBox()->setFocus();
        const int index = manager->ProtocolBox()->findText(protocol);
        // Only moves down, so the protocol has to stand at or below the current entry. findText
        // gives -1 for an unknown name; the loop then ends at once and leaves the box as it is.
        while (manager->ProtocolBox()->currentIndex() < index)
            QTest::keyClick(manager->ProtocolBox(), Qt::Key_Down);
        // Typed after the protocol is chosen, so that this number stands whatever a change of
        // protocol does to the box.
        Type(manager->PortBox(), QString::number(port));
        Type(manager->UserBox(), user);
        if (!password.isEmpty())
            Type(manager->PassBox(), password);
    }

    // Returns a copy, which stays valid when the list changes later. Several tests read it right
    // after the click on Connect, before any question is answered, so the record must be saved by
    // then.
    std::optional<NetworkConnectionConfig> Saved(const QString& name) const
    {
        for (const NetworkConnectionConfig& c : m_connections->Connections())
            if (c.Name == name)
                return c;
        return std::nullopt;
    }

    // The active panel shows the connection's folder, and the keys go to it.
    ::testing::AssertionResult ShowsConnection(const QString& id, const QString& scheme)
    {
        // Four things must hold in the same poll: the scheme, the connection's id as the path's
        // authority, the end of loading and the focus in the active view. The id tells two
        // connections with the same scheme apart.
        const bool shown = WaitUntil([&] {
            FilePanelViewModel* panel = m_model->ActivePanel();
            const auto& path = panel->CurrentPath();
            return path && path->Scheme() == scheme && path->Authority() == id && !panel->IsLoading()
                && FocusIn(m_window->ActiveView());
        });
        if (shown)
            return ::testing::AssertionSuccess();
        // On a timeout the message names the folder and the focused widget, which shows which of
        // the conditions was not met.
        QWidget* focus = QApplication::focusWidget();
        return ::testing::AssertionFailure()
            << "the active panel shows " << m_model->ActivePanel()->CurrentPathText().toStdString() << " (authority "
            << m_model->ActivePanel()->CurrentPath()->Authority().value_or(QString()).toStdString()
            << "), the focus is on "
            << (focus ? focus->metaObject()->className() + std::string(" ") + focus->objectName().toStdString()
                      : std::string("nothing"));
    }

    // The name may contain a subfolder, as in "logs/session.log".
    QString SettingsFile(const char* name) const { return ConfigPaths::ResolveDirectory() + QLatin1Char('/') + name; }

    // Saves one picture per theme beside the test program: the stem "password-dialog" gives
    // password-dialog-dark.png and password-dialog-light.png. Events are processed after each
    // change so that the new look is applied before the picture is taken. The dark theme is left
    // in force.
    void Grab(QWidget* dialog, const QString& stem)
    {
        const auto theme = m_provider->GetRequiredService<IThemeService>();
        for (const AppTheme variant : { AppTheme::Dark, AppTheme::Light }) {
            theme->Apply(variant);
            QApplication::processEvents();
            const QImage image = dialog->grab().toImage();
            ASSERT_FALSE(image.isNull());
            const QString name
                = stem + (variant == AppTheme::Dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
            EXPECT_TRUE(image.save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name));
        }
        theme->Apply(AppTheme::Dark);
    }

    // Declared first and so destroyed last: the temporary user outlives the provider, the window
    // and the private server.
    TemporaryUser m_user;
    std::shared_ptr<ServiceProvider> m_provider;
    std::shared_ptr<IConnectionService> m_connections;
    std::unique_ptr<MainWindow> m_window;
    MainWindowViewModel* m_model = nullptr;
    std::optional<SshTestServer> m_ssh;
    // Set by OpenManagerOnOwnSshd and null in the other tests. A test calls Start on it again to
    // give the same port a new key.
    std::unique_ptr<OwnSshd> m_sshd;
};

TEST_F(ConnectFlow, FirstSftpConnectAsksPasswordAndHostKeyThenOpensTheRootAndACopyArrives)
{
    const auto server = FindSshTestServer();
    NORVANE_REQUIRE_SSH_SERVER(server);
    if (server->Password.isEmpty())
        GTEST_SKIP() << "the sshd test user has a password only when the servers run as root";
    // The real password is the sentinel: it must reach the server and nothing else.
    const QString sentinel = server->Password;
    // The length of 20 includes the literal's closing zero. One unit is thus 16 characters, the
    // bytes 1, 2 and 255 and a zero, and 3000 of them make 60,000 bytes. A transfer that converted
    // text or stopped at a zero would not reproduce them.
    const QByteArray payload = QByteArray("norvane payload \x01\x02\xff", 20).repeated(3000);
    {
        QFile file(m_user.Home() + QStringLiteral("/right/payload.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(payload);
    }
    // A few saved connections, so the manager shows its groups.
    auto& saved = m_provider->GetRequiredService<IConfigService>()->Current().Connections();
    // "Work" and "work " differ only in case and a trailing blank, and "archive" has no group. The
    // check further down expects "web" to be the current row when the manager opens again.
    for (const auto& [name, group, protocol, host] :
        { std::tuple { "web", "Work", "sftp", "web.example" }, std::tuple { "db", "work ", "ftps", "db.example" },
            std::tuple { "archive", "", "webdavs", "dav.example" } }) {
        NetworkConnectionConfig c;
        c.Id = QString::fromLatin1(name) + QStringLiteral("-id");
        c.Name = QString::fromLatin1(name);
        c.Group = QString::fromLatin1(group);
        c.Protocol = QString::fromLatin1(protocol);
        c.Host = QString::fromLatin1(host);
        c.Port = 443;
        c.Username = QStringLiteral("ann");
        saved.append(c);
    }
    Start();

    ConnectionsDialog* manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    Grab(manager, QStringLiteral("connections-manager"));
    Fill(manager, QStringLiteral("box"), QStringLiteral("sftp"), server->Host, server->Port, server->User);
    Click(manager->ConnectButton());

    PasswordDialog* prompt = WaitFor<PasswordDialog>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Password"));
    EXPECT_EQ(prompt->MessageText()->text(), QStringLiteral("Password for %1@%2:").arg(server->User, server->Host));
    EXPECT_TRUE(prompt->SaveBox()->isVisible()) << "the secrets file keeps passwords";
    QTest::keyClicks(prompt->Input(), sentinel);
    // Ticked before Return, because Return closes the prompt and hands over the password together
    // with this choice.
    Click(prompt->SaveBox());
    Grab(prompt, QStringLiteral("password-dialog"));
    QTest::keyClick(prompt->Input(), Qt::Key_Return);

    // The password prompt comes first and the key question second, so the password has been typed
    // but the server is not yet trusted at this point.
    ConfirmDialog* question = WaitFor<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Unknown host key"));
    const QString message = question->MessageText()->text();
    EXPECT_TRUE(message.contains(QStringLiteral("Key type: ssh-ed25519\nFingerprint: SHA256:")))
        << message.toStdString();
    // The fingerprint line is read and compared as one piece: the text is wide enough for it
    // whole, and it can be selected.
    QLabel* text = question->MessageText();
    // Takes what follows the label and cuts it at the end of that line. "SHA256:" and the 43
    // base64 digits of a 32-byte hash make 50 characters, so a size above 40 shows that the hash
    // was not cut short.
    const QString fingerprint = message.section(QStringLiteral("Fingerprint: "), 1).section(QLatin1Char('\n'), 0, 0);
    ASSERT_GT(fingerprint.size(), 40) << message.toStdString();
    EXPECT_GE(text->contentsRect().width(),
        text->fontMetrics().horizontalAdvance(QStringLiteral("Fingerprint: ") + fingerprint))
        << text->contentsRect().width();
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    Grab(question, QStringLiteral("host-key-question"));
    // Read while the question is still open: the host may enter the file only after Yes, which the
    // same check confirms below.
    EXPECT_FALSE(ReadAll(SettingsFile("known_hosts.json")).contains(server->Host.toUtf8()));
    Click(question->YesButton());

    const NetworkConnectionConfig record = *Saved(QStringLiteral("box"));
    ASSERT_TRUE(ShowsConnection(*record.Id, QStringLiteral("sftp")));
    // The left panel was active when the manager opened, so that is where the connection must
    // appear.
    EXPECT_EQ(m_model->ActivePanel(), m_model->LeftPanel());
    EXPECT_TRUE(ReadAll(SettingsFile("known_hosts.json")).contains(server->Host.toUtf8()));
    EXPECT_TRUE(ReadAll(SettingsFile("logs/session.log"))
                    .contains(QStringLiteral("[trust] %1:%2 \u2014 host key trusted by user (SHA256:")
                                  .arg(server->Host)
                                  .arg(server->Port)
                                  .toUtf8()));
    EXPECT_EQ(m_connections->StoredPassword(record), sentinel) << "saved after it worked";

    // F5 from the local right panel into the server's home folder.
    m_model->LeftPanel()->NavigateCoreAsync(
        VfsPath(QStringLiteral("sftp"), server->Home, std::nullopt, record.Id), true);
    ASSERT_TRUE(WaitUntil([&] { return m_model->LeftPanel()->CurrentPath()->Path() == server->Home; }));
    Press(QKeySequence(Qt::Key_Tab));
    ASSERT_EQ(m_model->ActivePanel(), m_model->RightPanel());
    // The local right folder holds just payload.bin, so marking everything selects exactly the
    // file to copy.
    m_model->RightPanel()->MarkAll();
    Press(QKeySequence(Qt::Key_F5));
    const QString arrived = server->Home + QStringLiteral("/payload.bin");
    // Each poll answers the confirmation boxes that have appeared in the meantime and then
    // compares the whole content, so a file that has arrived in part does not end the wait. The
    // server runs on this machine, which is why its folder can be read directly.
    ASSERT_TRUE(WaitUntil([&] {
        for (ConfirmDialog* confirm : m_window->findChildren<ConfirmDialog*>())
            if (confirm->isVisible())
                Click(confirm->YesButton());
        return ReadAll(arrived) == payload;
    }));
    // The command ends with the server's folder listed again; a user disconnects after that.
    ASSERT_TRUE(WaitUntil([&] {
        const auto& rows = m_model->LeftPanel()->Items()->Rows();
        return !m_model->LeftPanel()->IsLoading() && std::any_of(rows.begin(), rows.end(), [](const FileItemPtr& row) {
            return row->Name() == QLatin1String("payload.bin");
        });
    }));
    // The home folder belongs to the shared server, so the copy must not stay behind for other
    // tests.
    QFile::remove(arrived);

    // The typed password is in no file of the user's folders and in no process's arguments.
    QDirIterator files(m_user.Home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    // Counted because a loop over no files would pass without having checked anything.
    int looked = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        ++looked;
        const QByteArray bytes = ReadAll(path);
        EXPECT_FALSE(bytes.contains(sentinel.toUtf8())) << path.toStdString();
        // The secrets file may encode what it stores, so the base64 form is searched for as well
        // as the plain text.
        EXPECT_FALSE(bytes.contains(sentinel.toUtf8().toBase64())) << path.toStdString();
    }
    EXPECT_GE(looked, 3) << "settings, secrets and the session log at least";
    EXPECT_TRUE(QFile::exists(SettingsFile("secrets.json")));
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        // Entries without a command line, and processes that ended during the walk, read as empty
        // and pass.
        const QString cmdline = processes.next() + QStringLiteral("/cmdline");
        EXPECT_FALSE(ReadAll(cmdline).contains(sentinel.toUtf8())) << cmdline.toStdString();
    }

    // Disconnect in the manager: it closes, the panel goes home, the focus comes back.
    manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->ConnTree()->currentIndex().data().toString(), QStringLiteral("web"))
        << "the first of the first group";
    // The selected row "web" is not connected, so the status is empty; it changes to "Connected."
    // with the selection of "box".
    EXPECT_EQ(manager->StatusText()->text(), QString());
    SelectRow(manager, QStringLiteral("box"));
    EXPECT_EQ(manager->StatusText()->text(), QStringLiteral("Connected."));
    ASSERT_TRUE(manager->DisconnectButton()->isEnabled());
    Click(manager->DisconnectButton());
    // The disconnect ends in several steps, so the wait covers the local scheme, the home folder,
    // the finished listing and the focus together.
    ASSERT_TRUE(WaitUntil([&] {
        const auto& path = m_model->LeftPanel()->CurrentPath();
        return path && path->Scheme() == QLatin1String("file") && path->Path() == QDir::homePath()
            && !m_model->LeftPanel()->IsLoading() && FocusIn(m_window->ActiveView());
    }));
    EXPECT_FALSE(m_connections->IsConnected(*record.Id));
    EXPECT_EQ(VisibleDialogs<ConnectionsDialog>(m_window.get()), 0);

    // The next connect asks nothing: the password is stored and the key trusted. The right
    // panel is the active one since the copy.
    manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    SelectRow(manager, QStringLiteral("box"));
    Click(manager->ConnectButton());
    ASSERT_TRUE(ShowsConnection(*record.Id, QStringLiteral("sftp")));
    // Both counts are added, so a single zero covers the password prompt and the key question.
    EXPECT_EQ(VisibleDialogs<PasswordDialog>(m_window.get()) + VisibleDialogs<ConfirmDialog>(m_window.get()), 0);
    EXPECT_EQ(m_model->ActivePanel(), m_model->RightPanel()) << "the root opens in the active panel";
    EXPECT_EQ(m_model->LeftPanel()->CurrentPath()->Scheme(), QStringLiteral("file"));
}

TEST_F(ConnectFlow, AfterTheServerKeyWasRegeneratedTheWarningComesAndEnterTrustsNothing)
{
    ConnectionsDialog* manager = nullptr;
    OpenManagerOnOwnSshd(manager);
    // A skip or failure inside the helper does not end the test body, and the manager may still be
    // null.
    if (IsSkipped() || HasFatalFailure())
        return;
    Click(manager->ConnectButton());
    ConfirmDialog* question = WaitFor<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Unknown host key"));
    EXPECT_EQ(VisibleDialogs<PasswordDialog>(m_window.get()), 0);
    // Enter (a held key, the Enter of a typed password) trusts nothing and ends the attempt.
    QTest::keyClick(question, Qt::Key_Return);
    // The record exists although the connection has not come about: Connect saves what was typed
    // before the server is tried.
    const NetworkConnectionConfig record = *Saved(QStringLiteral("keyed"));
    ASSERT_TRUE(WaitUntil([&] { return VisibleDialogs<ConfirmDialog>(m_window.get()) == 0; }));
    // The private server's port stands for its entry in the file, so its absence shows that
    // nothing was trusted.
    EXPECT_FALSE(ReadAll(SettingsFile("known_hosts.json")).contains(QByteArray::number(m_sshd->Port)));
    EXPECT_FALSE(m_connections->IsConnected(*record.Id));
    FocusLeft();
    manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    Click(manager->ConnectButton());
    question = WaitFor<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    Click(question->YesButton());
    ASSERT_TRUE(ShowsConnection(*record.Id, QStringLiteral("sftp")));
    // The panels leave the server before the session is closed, so that none of them still shows a
    // folder of a connection that has ended. waitForFinished then blocks until the disconnect is
    // complete.
    m_model->MovePanelsOffConnectionAsync(*record.Id);
    m_connections->DisconnectAsync(*record.Id).waitForFinished();
    ASSERT_TRUE(WaitUntil([&] { return m_model->LeftPanel()->CurrentPath()->Scheme() == QLatin1String("file"); }));
    const QString before = m_model->LeftPanel()->CurrentPathText();
    // Taken with the first key trusted. The file must have these same bytes after the changed key
    // has been declined.
    const QByteArray trusted = ReadAll(SettingsFile("known_hosts.json"));

    ASSERT_TRUE(m_sshd->Start()) << "the same port with a new key";
    FocusLeft();
    manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    Click(manager->ConnectButton());
    question = WaitFor<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Host key CHANGED"));
    EXPECT_TRUE(question->MessageText()->text().startsWith(
        QStringLiteral("WARNING: the host key for %1:%2 has changed").arg(m_ssh->Host).arg(m_sshd->Port)));
    QTest::keyClick(question, Qt::Key_Return);
    // Declining should bring up no further box, so there is nothing to wait for; a notice shown by
    // mistake gets 300 ms to appear.
    QTest::qWait(300);
    EXPECT_EQ(VisibleDialogs<ConfirmDialog>(m_window.get()), 0) << "no is not reported";
    EXPECT_EQ(m_model->LeftPanel()->CurrentPathText(), before);
    EXPECT_EQ(ReadAll(SettingsFile("known_hosts.json")), trusted);
    EXPECT_FALSE(m_connections->IsConnected(*record.Id));
}

// Keys typed ahead (the Enter after a password, a held key) meet a host key question the
// instant it is the active window: Enter then trusts nothing, for a new key and for a changed
// one, and the next attempt asks again. Only a move to Yes on purpose, Tab and Space, trusts.
TEST_F(ConnectFlow, EnterTheInstantAHostKeyQuestionIsActiveTrustsNothingAndTabToYesWithSpaceTrusts)
{
    ConnectionsDialog* manager = nullptr;
    OpenManagerOnOwnSshd(manager);
    if (IsSkipped() || HasFatalFailure())
        return;

    // The order of the titles matters: the first round ends by trusting the key, and only then can
    // a new key on the same port be reported as changed.
    for (const QString& title : { QStringLiteral("Unknown host key"), QStringLiteral("Host key CHANGED") }) {
        SCOPED_TRACE(title.toStdString());
        if (title.contains(QStringLiteral("CHANGED"))) {
            // Prepares the second round, whose predecessor left the session open: the panels move
            // away, the session is closed, and the server comes back with another key.
            const QString id = *Saved(QStringLiteral("keyed"))->Id;
            m_model->MovePanelsOffConnectionAsync(id);
            m_connections->DisconnectAsync(id).waitForFinished();
            ASSERT_TRUE(
                WaitUntil([&] { return m_model->ActivePanel()->CurrentPath()->Scheme() == QLatin1String("file"); }));
            ASSERT_TRUE(m_sshd->Start()) << "the same port with a new key";
            FocusLeft();
            manager = OpenManager();
            ASSERT_NE(manager, nullptr);
        }
        // Taken before either attempt of the round. It is compared after the Enter, which must
        // leave it alone, and after Yes, which must change it.
        const QByteArray known = ReadAll(SettingsFile("known_hosts.json"));
        {
            // Created before the click, so that it is in place when the question becomes active.
            // The block ends it before the next attempt, whose question has to be answered by the
            // test's own keys.
            KeyAtActivation<ConfirmDialog> enter(Qt::Key_Return);
            Click(manager->ConnectButton());
            ASSERT_TRUE(WaitUntil([&] { return enter.Pressed(); }));
            EXPECT_EQ(enter.Title().toStdString(), title.toStdString());
            EXPECT_NE(enter.Focus().toStdString(), "YesButton");
        }
        ASSERT_TRUE(WaitUntil([&] { return VisibleDialogs<ConfirmDialog>(m_window.get()) == 0; }));
        const NetworkConnectionConfig record = *Saved(QStringLiteral("keyed"));

        // Nothing was trusted: the next attempt asks the same question.
        FocusLeft();
        manager = OpenManager();
        ASSERT_NE(manager, nullptr);
        Click(manager->ConnectButton());
        ConfirmDialog* question = WaitFor<ConfirmDialog>();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->windowTitle(), title);
        EXPECT_EQ(ReadAll(SettingsFile("known_hosts.json")), known);
        EXPECT_FALSE(m_connections->IsConnected(*record.Id));
        // Qt lets Enter press a dialog's default button, and a focused button becomes the default
        // if it is auto-default. Yes must be neither, so that Enter cannot reach it.
        EXPECT_FALSE(question->YesButton()->autoDefault());
        EXPECT_FALSE(question->YesButton()->isDefault());

        // Shown is not yet active: until then no widget holds the keyboard focus.
        ASSERT_TRUE(WaitForActive(question));
        // The focused widget is read again for each Tab, because the focus moves on. Four steps at
        // the most keep the loop from circling when Yes cannot be reached; the assertion below
        // then fails.
        for (int i = 0; i < 4 && QApplication::focusWidget() != question->YesButton(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), question->YesButton());
        QTest::keyClick(question->YesButton(), Qt::Key_Space);
        ASSERT_TRUE(ShowsConnection(*record.Id, QStringLiteral("sftp")));
        const QByteArray trusted = ReadAll(SettingsFile("known_hosts.json"));
        // In the second round the port is already in the file from the first, so it is this
        // difference that shows the new key was stored.
        EXPECT_NE(trusted, known);
        EXPECT_TRUE(trusted.contains(QByteArray::number(m_sshd->Port)));
    }
}

// The server ends the session under an open panel. Ctrl+R there makes the connection again,
// with a first connect's questions (the server's key has changed meanwhile); declined, nothing
// is open and the manager does not say "Connected."; chosen there, it connects anew. Ended once
// more, Ctrl+R connects and lists without a question.
TEST_F(ConnectFlow, ASessionTheServerEndedIsMadeAgainByRefreshOrByTheManager)
{
    ConnectionsDialog* manager = nullptr;
    OpenManagerOnOwnSshd(manager);
    if (IsSkipped() || HasFatalFailure())
        return;
    Click(manager->ConnectButton());
    ConfirmDialog* question = WaitFor<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    Click(question->YesButton());
    const NetworkConnectionConfig record = *Saved(QStringLiteral("keyed"));
    ASSERT_TRUE(ShowsConnection(*record.Id, QStringLiteral("sftp")));
    FilePanelViewModel* panel = m_model->ActivePanel();
    // Counts the sessions made to this server by the lines in the session log. The value is
    // expected to stay at "before" after No, to become before + 1 through the manager and before +
    // 2 through the last refresh.
    const auto connects = [&] {
        return ReadAll(SettingsFile("logs/session.log"))
            .count(QStringLiteral(":%1 \u2014 connected").arg(m_sshd->Port).toUtf8());
    };

    // Restarting sshd does not end a session that is already open, because a process of its own
    // serves it. The server's side of the connection is therefore ended first, and the count makes
    // sure there was one.
    ASSERT_GE(KillServerSideOfOwnConnections(m_sshd->Port), 1);
    ASSERT_TRUE(m_sshd->Start()) << "the same port with a new key";
    const qsizetype before = connects();
    Press(QKeySequence(QStringLiteral("Ctrl+R")));
    question = WaitFor<ConfirmDialog>();
    ASSERT_NE(question, nullptr) << "Ctrl+R made no new connection";
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Host key CHANGED"));
    Click(question->NoButton());
    // Declining ends in an error shown on the panel, not in a move elsewhere: the next check finds
    // the path still naming the connection.
    ASSERT_TRUE(WaitUntil([&] { return !panel->IsLoading() && panel->ErrorText().has_value(); }));
    EXPECT_EQ(panel->CurrentPath()->Authority(), record.Id);
    EXPECT_FALSE(m_connections->IsConnected(*record.Id));
    EXPECT_EQ(connects(), before);

    manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    SelectRow(manager, QStringLiteral("keyed"));
    // The panel still shows the server's address, but the status follows the session, which is
    // gone.
    EXPECT_EQ(manager->StatusText()->text(), QString());
    EXPECT_FALSE(manager->DisconnectButton()->isEnabled());
    Click(manager->ConnectButton());
    question = WaitFor<ConfirmDialog>();
    ASSERT_NE(question, nullptr) << "the manager made no new connection";
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Host key CHANGED"));
    // The panel never left the server's folder: it is listed again once the new session stands.
    int listings = 0;
    // Serves as the context of the connection below. It is declared after the counter, so it is
    // destroyed first and the lambda cannot be called with a reference to a counter that no longer
    // exists.
    QObject listener;
    // The signal comes at the start and at the end of a load. Adding the negated flag counts 0 for
    // the start and 1 for the end, so the number is that of finished listings.
    QObject::connect(panel, &FilePanelViewModel::IsLoadingChanged, &listener, [&] { listings += !panel->IsLoading(); });
    Click(question->YesButton());
    // Waits for both, since the session is logged before the panel has read its folder through it.
    ASSERT_TRUE(WaitUntil([&] { return connects() == before + 1 && listings > 0; }));
    EXPECT_EQ(panel->ErrorText(), std::nullopt);
    ASSERT_TRUE(ShowsConnection(*record.Id, QStringLiteral("sftp")));

    ASSERT_GE(KillServerSideOfOwnConnections(m_sshd->Port), 1);
    // Set back to 0 so that the next wait sees only the listing that Ctrl+R causes.
    listings = 0;
    Press(QKeySequence(QStringLiteral("Ctrl+R")));
    ASSERT_TRUE(WaitUntil([&] { return listings > 0; }));
    EXPECT_EQ(connects(), before + 2);
    EXPECT_EQ(panel->ErrorText(), std::nullopt);
    // The new key was accepted with the Yes above and the server has not been given another since,
    // so this connect has nothing to ask.
    EXPECT_EQ(VisibleDialogs<ConfirmDialog>(m_window.get()), 0);
    EXPECT_TRUE(m_connections->IsConnected(*record.Id));
}

// One server kind of the parameterized test. PortKey and LogKey are names to look up with
// ServerSetting, not values, and Prefix is completed to such a name: "FTP_" with "USER" gives
// "FTP_USER". WebDav selects the host name, the log format and the expected scheme.
struct TlsServer
{
    const char* Name;
    const char* Protocol;
    const char* PortKey;
    const char* Prefix;
    const char* LogKey;
    bool WebDav;
};

// Whether the server's log shows a log-in of the user: vsftpd names the user of a session
// that logged in; Apache names the user of every request that carried credentials (and
// this test's requests are the ones for "localhost").
bool LoggedIn(const TlsServer& kind, const QByteArray& log, const QString& user, const QString& host)
{
    for (const QByteArray& line : log.split('\n')) {
        const QString text = QString::fromUtf8(line);
        // The condition covers two formats. For WebDAV the line must hold the user between blanks
        // and also end with a blank and "host:port"; for FTP it is enough that it contains "[user]
        // OK LOGIN". The && belongs to the first branch, as the conditional operator binds more
        // loosely.
        if (kind.WebDav ? text.contains(QLatin1Char(' ') + user + QLatin1Char(' '))
                    && text.endsWith(
                        QLatin1Char(' ') + host + QLatin1Char(':') + ServerSetting(QString::fromLatin1(kind.PortKey)))
                        : text.contains(QLatin1Char('[') + user + QStringLiteral("] OK LOGIN")))
            return true;
    }
    return false;
}

// GoogleTest finds this function through the type's namespace and uses it to print the parameter.
// Without it the struct would appear as raw bytes in the test's messages.
void PrintTo(const TlsServer& s, std::ostream* os)
{
    *os << s.Name;
}

// Adds the parameter to the existing fixture, so ConnectFlow itself stays usable for the plain
// tests.
class ConnectTls : public ConnectFlow, public ::testing::WithParamInterface<TlsServer>
{
};

TEST_P(ConnectTls, ASelfSignedCertificateIsAskedBeforeAnyLogInAndYesConnects)
{
    const TlsServer& kind = GetParam();
    // A server that is not running skips the test, unless the environment demands the servers;
    // then it is a failure, so that a broken setup cannot pass as a skip.
    if (ServerSetting(QString::fromLatin1(kind.PortKey)).isEmpty()) {
        if (ServersRequired())
            FAIL() << "The test server for " << kind.PortKey << " is not running (NORVANE_REQUIRE_SERVERS=1)";
        GTEST_SKIP() << "No test server for " << kind.PortKey;
    }
    const QString prefix = QString::fromLatin1(kind.Prefix);
    const QString user = ServerSetting(prefix + QStringLiteral("USER"));
    const QString password = ServerSetting(prefix + QStringLiteral("PASSWORD"));
    const QString log = ServerSetting(QString::fromLatin1(kind.LogKey));
    ASSERT_FALSE(log.isEmpty()) << "tests/servers/ writes the server's log";
    Start();

    // A password typed into the manager is stored with the record: no prompt.
    ConnectionsDialog* manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    // "localhost" tells this test's requests apart in the shared server's log.
    const QString host = kind.WebDav ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
    Fill(manager, QString::fromLatin1(kind.Name), QString::fromLatin1(kind.Protocol), host,
        ServerSetting(QString::fromLatin1(kind.PortKey)).toInt(), user, password);
    // Taken after the form is filled and right before Connect. The log is shared and already has
    // older log-ins, and only the lines after this size are looked at.
    const qint64 logged = ReadAll(log).size();
    Click(manager->ConnectButton());

    ConfirmDialog* question = WaitFor<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(VisibleDialogs<PasswordDialog>(m_window.get()), 0);
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Untrusted certificate"));
    const QString message = question->MessageText()->text();
    // Captures what stands in parentheses after the fixed words. The text itself depends on the
    // TLS library, so it only has to be there and not be blank.
    const QRegularExpressionMatch reason
        = QRegularExpression(QStringLiteral("is not trusted by the system \\((.+)\\)\\.")).match(message);
    ASSERT_TRUE(reason.hasMatch()) << message.toStdString();
    EXPECT_FALSE(reason.captured(1).trimmed().isEmpty());
    EXPECT_TRUE(message.contains(QStringLiteral("Fingerprint: SHA256:"))) << message.toStdString();
    // Nothing logged in while the question is open.
    EXPECT_FALSE(LoggedIn(kind, Tail(log, logged), user, host)) << Tail(log, logged).constData();
    // The log was looked at just before this click, so a log-in that appears from here on follows
    // the user's consent.
    Click(question->YesButton());

    const NetworkConnectionConfig record = *Saved(QString::fromLatin1(kind.Name));
    // The panel's scheme is not the record's protocol: "webdavs" is shown as "webdav" and "ftps"
    // as "ftp".
    ASSERT_TRUE(ShowsConnection(*record.Id, kind.WebDav ? QStringLiteral("webdav") : QStringLiteral("ftp")));
    // Polled, because the server may write its log a little after the panel has its listing.
    EXPECT_TRUE(WaitUntil([&] { return LoggedIn(kind, Tail(log, logged), user, host); }))
        << Tail(log, logged).constData();
    EXPECT_TRUE(ReadAll(SettingsFile("logs/session.log")).contains("certificate trusted by user (SHA256:"));
}

// The two values run as separate instances, numbered /0 for FTPS and /1 for WebDAV over TLS.
INSTANTIATE_TEST_SUITE_P(Servers, ConnectTls,
    ::testing::Values(TlsServer { "ftps", "ftps", "FTP_PORT", "FTP_", "FTP_LOG", false },
        TlsServer { "webdavs", "webdavs", "WEBDAV_TLS_PORT", "WEBDAV_", "WEBDAV_LOG", true }));

// What the drive box above a panel says, once the panel shown there has arrived.
::testing::AssertionResult DriveBoxSays(FilePanelView* view, const QString& label)
{
    auto* box = view->findChild<QComboBox*>(QStringLiteral("DriveBox"));
    if (!box)
        return ::testing::AssertionFailure() << "no drive box";
    // The view's panel is fetched anew on every poll, since a switch of tabs replaces it. The
    // label counts only together with a path and a finished load, so the text of the panel shown
    // before cannot pass while the new one is still arriving.
    const bool said = WaitUntil([&] {
        return view->Panel() && view->Panel()->CurrentPath() && !view->Panel()->IsLoading()
            && box->currentText() == label;
    });
    if (said)
        return ::testing::AssertionSuccess();
    // The view may have no panel yet, and the panel no path; both end as an empty optional and are
    // reported as "nothing".
    const auto& path = view->Panel() ? view->Panel()->CurrentPath() : std::nullopt;
    return ::testing::AssertionFailure() << "the box says \"" << box->currentText().toStdString() << "\" over "
                                         << (path ? (path->Scheme() + QStringLiteral(" ")
                                                 + path->Authority().value_or(QString()) + QLatin1Char(' ')
                                                 + path->Path())
                                                        .toStdString()
                                                  : std::string("nothing"));
}

// A path typed into the path box that is not there, on a server or inside an archive, is an
// error naming it, as on the local disk, and the panel stays on the folder it showed.
TEST_F(ConnectFlow, ATypedPathThatIsNotThereIsNamedAndThePanelStaysOnItsFolder)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    NORVANE_REQUIRE_SERVER("WEBDAV_PORT");
    {
        // Written before Start, so that the left panel's first listing can already contain the
        // archive. The inner block closes the file, which flushes it to the disk.
        QFile zip(m_user.Home() + QStringLiteral("/left/pack.zip"));
        ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
        zip.write(EmptyEntryZip("inner.txt"));
    }
    Start();
    FilePanelView* view = m_window->LeftPanelView();
    auto* box = view->findChild<QLineEdit*>(QStringLiteral("PathBox"));
    ASSERT_NE(box, nullptr);
    // The label is found by its "panelPart" property. An empty result means that no error is
    // visible, which the wait below relies on.
    const auto errorText = [&] {
        for (QLabel* label : view->findChildren<QLabel*>())
            if (label->property("panelPart").toString() == QLatin1String("errortext") && label->isVisible())
                return label->text();
        return QString();
    };
    const auto typeMissing = [&](const QString& missing) {
        SCOPED_TRACE(missing.toStdString());
        FilePanelViewModel* panel = m_model->ActivePanel();
        ASSERT_TRUE(panel->CurrentPath());
        // A copy, because the panel's path may change during the navigation and is compared with
        // this one afterwards.
        const VfsPath shown = *panel->CurrentPath();
        Press(QKeySequence(QStringLiteral("Ctrl+L")));
        ASSERT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
        box->selectAll();
        QTest::keyClicks(box, missing);
        QTest::keyClick(box, Qt::Key_Return);
        // Ends on an error or on a changed path. If the panel went to the missing folder, the
        // checks below would fail at once and name the difference, instead of a timeout that says
        // little.
        ASSERT_TRUE(WaitUntil(
            [&] { return !panel->IsLoading() && (!errorText().isEmpty() || panel->CurrentPath() != shown); }));
        EXPECT_TRUE(errorText().contains(missing)) << errorText().toStdString();
        EXPECT_EQ(panel->CurrentPathText(), shown.Path());
        EXPECT_EQ(panel->CurrentPath()->Scheme(), shown.Scheme());
    };

    FilePanelViewModel* left = m_model->LeftPanel();
    ASSERT_TRUE(WaitUntil([&] {
        // Selecting is repeated in every poll, because it can succeed only when the listing has
        // the row.
        left->SelectByName(QStringLiteral("pack.zip"));
        return left->SelectedItem() && left->SelectedItem()->Name() == QLatin1String("pack.zip");
    }));
    Press(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(WaitUntil([&] {
        return left->CurrentPath() && left->CurrentPath()->Scheme() == QLatin1String("zip") && !left->IsLoading();
    }));
    typeMissing(QStringLiteral("/no-such-folder"));

    struct Server
    {
        const char* Name;
        const char* Protocol;
        const char* PortKey;
        const char* Prefix;
    };
    // For these unencrypted servers the protocol's name equals the scheme, so one field serves the
    // form and the check of the panel.
    for (const Server& server : { Server { "ftp-plain", "ftp", "FTP_PLAIN_PORT", "FTP_" },
             Server { "dav-plain", "webdav", "WEBDAV_PORT", "WEBDAV_" } }) {
        SCOPED_TRACE(server.Name);
        // The previous round ended with a path typed into the box, so the focus is brought back to
        // the list before the manager's key is pressed.
        FocusLeft();
        ConnectionsDialog* manager = OpenManager();
        ASSERT_NE(manager, nullptr);
        const QString prefix = QString::fromLatin1(server.Prefix);
        Fill(manager, QString::fromLatin1(server.Name), QString::fromLatin1(server.Protocol),
            QStringLiteral("127.0.0.1"), ServerSetting(QString::fromLatin1(server.PortKey)).toInt(),
            ServerSetting(prefix + QStringLiteral("USER")), ServerSetting(prefix + QStringLiteral("PASSWORD")));
        Click(manager->ConnectButton());
        const NetworkConnectionConfig record = *Saved(QString::fromLatin1(server.Name));
        ASSERT_TRUE(ShowsConnection(*record.Id, QString::fromLatin1(server.Protocol)));
        typeMissing(QStringLiteral("/no-such-folder/deeper"));
    }
}

// Two tabs of one side on two servers, the other side and a third tab local: the box names
// the shown tab's server, drive or list through connects, switches, drive choices and closes,
// also when both servers' roots have the same path text.
TEST_F(ConnectFlow, TheDriveBoxNamesTheServerDriveOrListOfTheShownTab)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    NORVANE_REQUIRE_SERVER("WEBDAV_PORT");
    Start();
    FilePanelView* leftView = m_window->LeftPanelView();
    FilePanelView* rightView = m_window->RightPanelView();
    auto* tabs = m_window->findChild<QTabBar*>(QStringLiteral("LeftTabs"));
    ASSERT_NE(tabs, nullptr);
    PanelSideViewModel* left = m_model->LeftSide();
    // The position is asked for at the time of the click, since closing tabs shifts the ones that
    // follow.
    const auto clickTab = [&](FilePanelViewModel* tab) {
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(left->IndexOf(tab)).center());
    };
    const QString home = QStringLiteral("Home");
    // Both panels start on folders below the user's home, which the box calls "Home".
    EXPECT_TRUE(DriveBoxSays(leftView, home));
    EXPECT_TRUE(DriveBoxSays(rightView, home));

    ConnectionsDialog* manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    Fill(manager, QStringLiteral("ftp-plain"), QStringLiteral("ftp"), QStringLiteral("127.0.0.1"),
        ServerSetting(QStringLiteral("FTP_PLAIN_PORT")).toInt(), ServerSetting(QStringLiteral("FTP_USER")),
        ServerSetting(QStringLiteral("FTP_PASSWORD")));
    Click(manager->ConnectButton());
    const NetworkConnectionConfig ftp = *Saved(QStringLiteral("ftp-plain"));
    ASSERT_TRUE(ShowsConnection(*ftp.Id, QStringLiteral("ftp")));
    FilePanelViewModel* onFtp = m_model->ActivePanel();
    EXPECT_TRUE(DriveBoxSays(leftView, QStringLiteral("ftp-plain")));

    // A second tab, on the same server at first, then connected to the other one.
    Press(QKeySequence(QStringLiteral("Ctrl+T")));
    // The model and the view change separately, so both must have left the first tab before
    // anything is read from the new one.
    ASSERT_TRUE(WaitUntil([&] { return m_model->ActivePanel() != onFtp && leftView->Panel() != onFtp; }));
    // The new tab starts on the folder of the tab it was opened from, so the box must keep the
    // same name before the second connect changes it.
    ASSERT_TRUE(ShowsConnection(*ftp.Id, QStringLiteral("ftp")));
    FilePanelViewModel* onDav = m_model->ActivePanel();
    EXPECT_TRUE(DriveBoxSays(leftView, QStringLiteral("ftp-plain")));
    manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    Fill(manager, QStringLiteral("dav-plain"), QStringLiteral("webdav"), QStringLiteral("127.0.0.1"),
        ServerSetting(QStringLiteral("WEBDAV_PORT")).toInt(), ServerSetting(QStringLiteral("WEBDAV_USER")),
        ServerSetting(QStringLiteral("WEBDAV_PASSWORD")));
    Click(manager->ConnectButton());
    const NetworkConnectionConfig dav = *Saved(QStringLiteral("dav-plain"));
    ASSERT_TRUE(ShowsConnection(*dav.Id, QStringLiteral("webdav")));
    // Connecting replaces the folder in the tab that is shown and opens no other one, so the first
    // tab stays on the FTP server for the switches below.
    EXPECT_EQ(m_model->ActivePanel(), onDav);
    EXPECT_TRUE(DriveBoxSays(leftView, QStringLiteral("dav-plain")));

    // To the local side and back, and from tab to tab.
    Press(QKeySequence(Qt::Key_Tab));
    ASSERT_TRUE(WaitUntil([&] { return FocusIn(rightView); }));
    EXPECT_TRUE(DriveBoxSays(rightView, home));
    EXPECT_TRUE(DriveBoxSays(leftView, QStringLiteral("dav-plain")));
    Press(QKeySequence(Qt::Key_Tab));
    ASSERT_TRUE(WaitUntil([&] { return FocusIn(leftView); }));
    clickTab(onFtp);
    // Checked without a wait: the click must have switched the view's panel when it returns. What
    // the box says is then waited for.
    ASSERT_EQ(leftView->Panel(), onFtp);
    EXPECT_TRUE(DriveBoxSays(leftView, QStringLiteral("ftp-plain")));
    clickTab(onDav);
    ASSERT_EQ(leftView->Panel(), onDav);
    EXPECT_TRUE(DriveBoxSays(leftView, QStringLiteral("dav-plain")));
    Grab(m_window.get(), QStringLiteral("drive-box-second-server"));

    // A third tab goes through the drive list: the saved-connections list, then the first
    // drive.
    Press(QKeySequence(QStringLiteral("Ctrl+T")));
    ASSERT_TRUE(WaitUntil([&] { return left->Count() == 3 && leftView->Panel() == m_model->ActivePanel(); }));
    FilePanelViewModel* local = m_model->ActivePanel();
    EXPECT_TRUE(DriveBoxSays(leftView, QStringLiteral("dav-plain")));
    auto* box = leftView->findChild<QComboBox*>(QStringLiteral("DriveBox"));
    // Opens the left drive list with Alt+F1, jumps to one end of it and accepts the entry. The
    // list must be visible before the second key is sent, which would otherwise go to the file
    // panel.
    const auto choose = [&](Qt::Key where) {
        Press(QKeySequence(QStringLiteral("Alt+F1")));
        ASSERT_TRUE(WaitUntil([&] { return box->view()->isVisible(); }));
        Press(QKeySequence(where));
        Press(QKeySequence(Qt::Key_Return));
        ASSERT_TRUE(WaitUntil([&] { return !box->view()->isVisible(); }));
        // The offscreen platform leaves the hidden drop-down as the active window, where a
        // desktop's window manager gives the main window back its activation.
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    };
    choose(Qt::Key_End);
    // End lands on the last entry, which leads to the list of saved connections, while Home below
    // lands on the first drive, whose path is "/".
    ASSERT_TRUE(WaitUntil([&] { return local->CurrentPath() == ConnectionsFileSystemProvider::Root(); }));
    EXPECT_TRUE(DriveBoxSays(leftView, QStringLiteral("Network connections")));
    choose(Qt::Key_Home);
    ASSERT_TRUE(WaitUntil([&] { return local->CurrentPath() == VfsPath::FromLocal(QStringLiteral("/")); }));
    // The label of the first drive is taken from the box, since the test does not fix its wording.
    const QString drive = box->itemText(0);
    EXPECT_FALSE(drive.isEmpty());
    EXPECT_TRUE(DriveBoxSays(leftView, drive));

    // Closing a tab shows the one that slides in with its own server.
    clickTab(onFtp);
    // Makes sure the FTP tab is the one shown, because Ctrl+W closes the current tab.
    ASSERT_TRUE(DriveBoxSays(leftView, QStringLiteral("ftp-plain")));
    Press(QKeySequence(QStringLiteral("Ctrl+W")));
    // The tabs stand in the order FTP, WebDAV, local. Closing the first brings the second into
    // view, and closing that one leaves the local tab.
    ASSERT_TRUE(WaitUntil([&] { return left->Count() == 2 && leftView->Panel() == onDav; }));
    EXPECT_TRUE(DriveBoxSays(leftView, QStringLiteral("dav-plain")));
    Press(QKeySequence(QStringLiteral("Ctrl+W")));
    ASSERT_TRUE(WaitUntil([&] { return left->Count() == 1 && leftView->Panel() == local; }));
    EXPECT_TRUE(DriveBoxSays(leftView, drive));

    // Connected again from the local tab: the manager's choice, by its row.
    FocusLeft();
    manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    // Two connections are saved by now, so the row has to be chosen before Connect.
    SelectRow(manager, QStringLiteral("ftp-plain"));
    Click(manager->ConnectButton());
    ASSERT_TRUE(ShowsConnection(*ftp.Id, QStringLiteral("ftp")));
    EXPECT_TRUE(DriveBoxSays(leftView, QStringLiteral("ftp-plain")));
    EXPECT_TRUE(DriveBoxSays(rightView, home));
}

TEST_F(ConnectFlow, EnterInThePasswordBoxConnectsAndInTheOtherBoxesDoesNothing)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    Start();
    ConnectionsDialog* manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    Fill(manager, QStringLiteral("by enter"), QStringLiteral("ftp"), QStringLiteral("127.0.0.1"),
        ServerSetting(QStringLiteral("FTP_PLAIN_PORT")).toInt(), ServerSetting(QStringLiteral("FTP_USER")),
        ServerSetting(QStringLiteral("FTP_PASSWORD")));
    // The record is complete at this point, so Enter could connect if these boxes accepted it;
    // that the manager stays open shows they do not.
    for (QLineEdit* box : { manager->NameBox(), manager->HostBox(), manager->UserBox() }) {
        box->setFocus();
        Press(QKeySequence(Qt::Key_Return));
        ASSERT_TRUE(manager->isVisible()) << box->objectName().toStdString();
    }

    manager->PassBox()->setFocus();
    Press(QKeySequence(Qt::Key_Return));
    // Kept as an optional and checked first, because here it is the Enter key that must have saved
    // the record.
    const std::optional<NetworkConnectionConfig> record = Saved(QStringLiteral("by enter"));
    ASSERT_TRUE(record);
    ASSERT_TRUE(ShowsConnection(*record->Id, QStringLiteral("ftp")));
}

// A password whose record is not in the list (a settings file set aside, an import that
// dropped the record) is the user's all the same: a start never removes it.
TEST_F(ConnectFlow, AtStartAPasswordWithoutARecordStaysInTheSecretsFile)
{
    NetworkConnectionConfig kept;
    kept.Id = QStringLiteral("kept-id");
    kept.Name = QStringLiteral("kept");
    kept.Protocol = QStringLiteral("ftp");
    kept.Host = QStringLiteral("files.example");
    kept.Port = 21;
    kept.Username = QStringLiteral("ann");
    // Only this record enters the list. The other one is a copy that differs in its id alone and
    // exists nowhere but beside its stored password.
    m_provider->GetRequiredService<IConfigService>()->Current().Connections().append(kept);
    m_connections->StorePassword(kept, QStringLiteral("kept-pw"));
    NetworkConnectionConfig absent = kept;
    absent.Id = QStringLiteral("absent-id");
    m_connections->StorePassword(absent, QStringLiteral("absent-pw"));

    Start();
    // Looks at the file itself as well as at the service, so that a password kept only in memory
    // would not be enough.
    EXPECT_TRUE(ReadAll(SettingsFile("secrets.json")).contains("absent-id"));
    EXPECT_EQ(m_connections->StoredPassword(absent), QStringLiteral("absent-pw"));
    EXPECT_EQ(m_connections->StoredPassword(kept), QStringLiteral("kept-pw"));
}

// "name@address" reaches curl as user information, "host:port" as another port: the form
// takes neither, so the log-in never goes to another server than the one shown.
TEST_F(ConnectFlow, TheManagersFormTakesOnlyAHostNameOrAnAddress)
{
    Start();
    ConnectionsDialog* manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    const QString refusal = QStringLiteral(
        "The host must be a host name or an address only: no user, port, path or blanks (the port has its own box).");
    // The three forms put a user, a port and a path into the host box, each of which the refusal
    // names.
    for (const QString& host : { QStringLiteral("files.corp.example@127.0.0.1"), QStringLiteral("files.example:2121"),
             QStringLiteral("files.example/x") }) {
        SCOPED_TRACE(host.toStdString());
        Fill(manager, QStringLiteral("trap"), QStringLiteral("ftp"), host, 21, QStringLiteral("ann"),
            QStringLiteral("pw"));
        Click(manager->SaveButton());
        EXPECT_EQ(manager->StatusText()->text(), refusal);
        // Connect is tried as well as Save, since both take the form's values; neither may store
        // the record or close the manager.
        Click(manager->ConnectButton());
        EXPECT_TRUE(manager->isVisible());
        EXPECT_EQ(Saved(QStringLiteral("trap")), std::nullopt);
    }
    // Only the host is replaced; the other boxes keep the values of the last refused attempt. A
    // bracketed IPv6 address is accepted although it contains colons, so the refusal cannot rest
    // on a colon alone.
    Type(manager->HostBox(), QStringLiteral("[2001:db8::1]"));
    Click(manager->SaveButton());
    ASSERT_TRUE(Saved(QStringLiteral("trap")));
    EXPECT_EQ(Saved(QStringLiteral("trap"))->Host, QStringLiteral("[2001:db8::1]"));
}

TEST_F(ConnectFlow, APasswordTypedInTheManagerIsStoredOnlyOnceTheServerAcceptedIt)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    const QString user = ServerSetting(QStringLiteral("FTP_USER"));
    const QString password = ServerSetting(QStringLiteral("FTP_PASSWORD"));
    Start();

    ConnectionsDialog* manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    // The form gets a wrong password on purpose, so the first log-in is refused and the right one
    // has to come from the prompt.
    Fill(manager, QStringLiteral("typed"), QStringLiteral("ftp"), QStringLiteral("127.0.0.1"),
        ServerSetting(QStringLiteral("FTP_PLAIN_PORT")).toInt(), user, QStringLiteral("n0t-the-Password"));
    Click(manager->ConnectButton());
    const NetworkConnectionConfig record = *Saved(QStringLiteral("typed"));

    // Refused: asked again, saying why; the refused password was never stored.
    PasswordDialog* prompt = WaitFor<PasswordDialog>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->MessageText()->text(),
        QStringLiteral("The server refused the previous password.\nPassword for %1@127.0.0.1:").arg(user));
    EXPECT_EQ(m_connections->StoredPassword(record), std::nullopt);
    // The search is for the record's id, so an entry with other content would be found too. A file
    // that does not exist yet also passes.
    EXPECT_FALSE(ReadAll(SettingsFile("secrets.json")).contains(record.Id->toUtf8()));

    QTest::keyClicks(prompt->Input(), password);
    // Passwords typed into the prompt are kept only with this box ticked, and then only after the
    // log-in has worked.
    Click(prompt->SaveBox());
    QTest::keyClick(prompt->Input(), Qt::Key_Return);
    ASSERT_TRUE(ShowsConnection(*record.Id, QStringLiteral("ftp")));
    EXPECT_EQ(m_connections->StoredPassword(record), password) << "stored once it worked";
}

// A password typed for a connection that is open is tried in a log-in of its own before it is
// kept: a wrong one leaves the saved one as it was, and the prompt says the server refused it.
TEST_F(ConnectFlow, AWrongPasswordTypedForAnOpenConnectionLeavesTheSavedOne)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    const QString user = ServerSetting(QStringLiteral("FTP_USER"));
    const QString password = ServerSetting(QStringLiteral("FTP_PASSWORD"));
    Start();
    ConnectionsDialog* manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    Fill(manager, QStringLiteral("ftpplain"), QStringLiteral("ftp"), QStringLiteral("127.0.0.1"),
        ServerSetting(QStringLiteral("FTP_PLAIN_PORT")).toInt(), user, password);
    Click(manager->ConnectButton());
    const NetworkConnectionConfig record = *Saved(QStringLiteral("ftpplain"));
    ASSERT_TRUE(ShowsConnection(*record.Id, QStringLiteral("ftp")));
    ASSERT_EQ(m_connections->StoredPassword(record), password);
    // The whole file is remembered, so that the later comparison covers every byte and not just
    // this record's password.
    const QByteArray secrets = ReadAll(SettingsFile("secrets.json"));

    manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    SelectRow(manager, QStringLiteral("ftpplain"));
    EXPECT_EQ(manager->StatusText()->text(), QStringLiteral("Connected."));
    Type(manager->PassBox(), QStringLiteral("n0t-the-Password"));
    // Type left the focus in the password box, where Enter means Connect.
    Press(QKeySequence(Qt::Key_Return));
    PasswordDialog* prompt = WaitFor<PasswordDialog>();
    ASSERT_NE(prompt, nullptr) << "the typed password was not tried";
    EXPECT_EQ(prompt->MessageText()->text(),
        QStringLiteral("The server refused the previous password.\nPassword for %1@127.0.0.1:").arg(user));
    // Escape gives up the attempt. The log-in that was refused was a separate one, so the session
    // that was open before is still there.
    QTest::keyClick(prompt->Input(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return VisibleDialogs<PasswordDialog>(m_window.get()) == 0; }));
    EXPECT_EQ(m_connections->StoredPassword(record), password);
    EXPECT_EQ(ReadAll(SettingsFile("secrets.json")), secrets);
    EXPECT_TRUE(m_connections->IsConnected(*record.Id)) << "the open session stays";
}

TEST_F(ConnectFlow, CancelledWrongAndUnreachableAttemptsChangeNothingAndReportFailures)
{
    NORVANE_REQUIRE_SERVER("FTP_PLAIN_PORT");
    const QString user = ServerSetting(QStringLiteral("FTP_USER"));
    Start();
    const QString left = m_model->LeftPanel()->CurrentPathText();
    // Returns the title and the text as one string, such as "Connection failed: Could not connect
    // to ...", and closes the box, so that the next step can open the manager. Without a box it
    // returns "(none)", which makes the failing comparison readable.
    const auto notice = [&]() -> QString {
        ConfirmDialog* dialog = WaitFor<ConfirmDialog>();
        if (!dialog)
            return QStringLiteral("(none)");
        const QString text = dialog->windowTitle() + QStringLiteral(": ") + dialog->MessageText()->text();
        Click(dialog->YesButton());
        return text;
    };

    ConnectionsDialog* manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    // No password is given, so Connect has to ask for one.
    Fill(manager, QStringLiteral("plain"), QStringLiteral("ftp"), QStringLiteral("127.0.0.1"),
        ServerSetting(QStringLiteral("FTP_PLAIN_PORT")).toInt(), user);
    Click(manager->ConnectButton());
    const NetworkConnectionConfig record = *Saved(QStringLiteral("plain"));

    // Cancelled: nothing shown, nothing stored, the panel stays.
    PasswordDialog* prompt = WaitFor<PasswordDialog>();
    ASSERT_NE(prompt, nullptr);
    QTest::keyClick(prompt->Input(), Qt::Key_Escape);
    // A cancelled prompt should be followed by silence, and only a pause can show that no notice
    // comes.
    QTest::qWait(300);
    EXPECT_EQ(VisibleDialogs<ConfirmDialog>(m_window.get()), 0);
    EXPECT_EQ(m_model->LeftPanel()->CurrentPathText(), left);
    EXPECT_FALSE(m_connections->IsConnected(*record.Id));

    // Wrong, with Save ticked: reported, not stored.
    FocusLeft();
    manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    // No row is selected first: "plain" is the only record so far, and the manager opens on it.
    Click(manager->ConnectButton());
    prompt = WaitFor<PasswordDialog>();
    ASSERT_NE(prompt, nullptr);
    QTest::keyClicks(prompt->Input(), QStringLiteral("n0t-the-Password"));
    Click(prompt->SaveBox());
    QTest::keyClick(prompt->Input(), Qt::Key_Return);
    const QString wrong = notice();
    EXPECT_TRUE(wrong.startsWith(QStringLiteral("Connection failed: Could not connect to '127.0.0.1': ")))
        << wrong.toStdString();
    // The notice passes on a reason for the failure, and the typed password must not be part of
    // it.
    EXPECT_FALSE(wrong.contains(QStringLiteral("n0t-the-Password")));
    EXPECT_EQ(m_connections->StoredPassword(record), std::nullopt);
    EXPECT_FALSE(ReadAll(SettingsFile("secrets.json")).contains(record.Id->toUtf8()));
    EXPECT_EQ(m_model->LeftPanel()->CurrentPathText(), left);

    // Anonymous (refused by this server) and unreachable: no prompt, a failure notice.
    QTcpServer closed;
    // Without a port number the system picks a free one. Once the socket is closed nobody listens
    // on that number, so a connect to it is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int closedPort = closed.serverPort();
    closed.close();
    const struct
    {
        const char* Name;
        int Port;
    } cases[]
        = { { "anonymous", ServerSetting(QStringLiteral("FTP_PLAIN_PORT")).toInt() }, { "nobody home", closedPort } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FocusLeft();
        manager = OpenManager();
        ASSERT_NE(manager, nullptr);
        Fill(manager, QString::fromLatin1(c.Name), QStringLiteral("ftp"), QStringLiteral("127.0.0.1"), c.Port, user);
        // Ticked after the user name is typed; an anonymous log-in needs no password, so a failure
        // must lead straight to the notice and not to the prompt.
        Click(manager->AnonBox());
        Click(manager->ConnectButton());
        // Reading the notice also dismisses it, so the checks that follow see the window as the
        // user is left with it.
        EXPECT_TRUE(notice().startsWith(QStringLiteral("Connection failed: Could not connect to")));
        EXPECT_EQ(VisibleDialogs<PasswordDialog>(m_window.get()), 0);
        EXPECT_EQ(m_model->LeftPanel()->CurrentPathText(), left);
    }
}

} // namespace

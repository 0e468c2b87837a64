// The program itself on a display server, as a desktop runs it: an Xvfb of the test's own and
// the xcb platform, closed as a window manager closes a window. Its exit code is the
// sanitizers' verdict on its whole run, start-up and end included.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const QString DisplayedProgram = QStringLiteral(NORVANE_EXECUTABLE);

// A process of the test's own, ended with it.
class DisplayHelper
{
public:
    ~DisplayHelper()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.terminate();
            if (!Process.waitForFinished(5000))
                Process.kill();
            Process.waitForFinished();
        }
    }
    // The first line it writes, trimmed; empty when it ended (or hung) without one. A busy
    // machine may keep a server from writing it for seconds: only its end stops the wait.
    QString Start(const QString& program, const QStringList& arguments)
    {
        Process.start(program, arguments);
        QByteArray out;
        QDeadlineTimer deadline(120000);
        while (!out.contains('\n') && Process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            out += Process.readAllStandardOutput();
        return QString::fromUtf8(out).trimmed();
    }
    // What it wrote to its error output, for a failure's message.
    std::string Errors() { return Process.readAllStandardError().toStdString(); }
    QProcess Process;
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The mapped top-level windows titled "Norvane Varnock" get the window manager's close request.
// False while there is none.
bool AskMainWindowToClose(xcb_connection_t* connection)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(connection, "WM_DELETE_WINDOW");
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree)
        return false;
    bool asked = false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr),
            &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> title(
            xcb_get_property_reply(connection,
                xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                nullptr),
            &std::free);
        if (!title
            || QByteArray(static_cast<const char*>(xcb_get_property_value(title.get())),
                   xcb_get_property_value_length(title.get()))
                != "Norvane Varnock")
            continue;
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = children[i];
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, children[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        asked = true;
    }
    xcb_flush(connection);
    // Errors of requests about windows that went away meanwhile queue up as events.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
        std::free(event);
    return asked;
}

void RunAndCloseOnADisplay(bool withBus)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (xvfb.isEmpty() || (withBus && daemon.isEmpty())) {
        if (qEnvironmentVariable("NORVANE_REQUIRE_SERVERS") == QLatin1String("1"))
            FAIL() << "Xvfb or dbus-daemon is not installed (scripts/packages.txt)";
        GTEST_SKIP() << "Xvfb or dbus-daemon is not installed";
    }
    DisplayHelper server;
    // -displayfd 1: the server writes its display number once it accepts clients. It picks a
    // number whose abstract socket nobody holds, so servers started side by side never share
    // one. -noreset: by default a server resets whenever its last client leaves, and a reset
    // drops every connection still in its handshake; the program's first one would fail with
    // "could not connect to display".
    const QString number = server.Start(xvfb,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    ASSERT_FALSE(number.isEmpty()) << "Xvfb did not start: " << server.Errors();
    const QString display = QLatin1Char(':') + number;
    // The test's one connection, held from before the program starts to its end: looking for
    // the window never makes the server's client count drop to none.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display.toUtf8().constData(), nullptr), &xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(connection.get()), 0) << "the test cannot reach " << display.toStdString();
    DisplayHelper bus;
    const QString address = withBus ? bus.Start(daemon,
                                { QStringLiteral("--session"), QStringLiteral("--nofork"),
                                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1") })
                                    : QString();
    ASSERT_TRUE(!withBus || !address.isEmpty()) << "the session bus did not start";

    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("run")));
    QFile::setPermissions(
        home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    if (withBus)
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    else
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(DisplayedProgram, QStringList());
    ASSERT_TRUE(program.waitForStarted(60000));
    QDeadlineTimer shown(120000);
    bool asked = false;
    while (!asked && !shown.hasExpired() && program.state() == QProcess::Running) {
        program.waitForFinished(250);
        asked = AskMainWindowToClose(connection.get());
    }
    // A program that could not reach the display ends at once, before any window.
    const bool endedUnshown = !asked && program.state() == QProcess::NotRunning;
    const bool ended = program.waitForFinished(120000);
    if (!ended) {
        program.kill();
        program.waitForFinished(10000);
    }
    const std::string output = program.readAll().toStdString();
    ASSERT_FALSE(endedUnshown) << "the program ended (exit code " << program.exitCode()
                               << ") before its main window was shown on " << display.toStdString() << ": " << output;
    ASSERT_TRUE(asked) << "the main window was never shown: " << output;
    ASSERT_TRUE(ended) << "the program did not end: " << output;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(program.exitCode(), 0) << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
}

TEST(ProgramOnADisplay, WithASessionBusClosingTheWindowEndsCleanly)
{
    RunAndCloseOnADisplay(true);
}

// Without a session bus the program never lets the bus library fork a launcher (a child
// forked while another thread holds an allocator lock can hang before it execs), and what the
// library keeps of the failed attempt is no leak of ours.
TEST(ProgramOnADisplay, WithoutASessionBusClosingTheWindowEndsCleanly)
{
    RunAndCloseOnADisplay(false);
}

} // namespace

// Start-up, listing and responsiveness of the program against a peer of two tree views over
// Qt's file system model, on the same two folders: a small left one and a right one of
// 100,000 files. Every start is a fresh process with a home of its own. Two passes, each with
// its own table: offscreen, then on a real display server (an Xvfb of the bench's own, the
// xcb platform as on a desktop, with a session bus of the bench's own as a desktop session
// has; skipped with a note when Xvfb is not installed). The load of
// the machine is printed before each pass; after one uncounted start of each, the program and
// the peer start in turns (A B A B, at least five each) and each figure is printed as both
// sides' median and spread with the ratio peer / program (above 1: the program is faster):
//   window mapped from spawn  (display pass only) ms from the bench starting the process to
//                           the server mapping its first window, seen by the bench as a client
//                           of that server: what a user sees as the window appearing
//   first frame from spawn  ms from the bench starting the process to its first painted frame,
//                           loading the libraries and everything before main included
//   first frame from main   the same from the start of main (the program's start-up trace)
//   window build            ms the UI thread spends building and showing the main window once
//                           the toolkit is up, before the event loop runs: one stretch no
//                           heartbeat can see (the program: "Qt framework initialized" to
//                           "window opened" of its trace; the peer: construction and show()),
//                           and the construction alone (the program: up to "main window
//                           constructed", models included; the peer: up to show())
//   listing complete        ms from spawn until the right folder is listed whole
//   peak RSS                the process's high-water mark of resident memory
//   longest stall           the longest gap of a 10 ms UI heartbeat from the moment the window is
//                           built, while the panels load and the right list is paged to its end
//                           (the program's own start-up run in a fresh process of the bench's;
//                           the peer measures the same way)
//
// Usage: ShellBench [PARENT_FOLDER] [STARTS]

#include "BenchSupport.h"
#include "PairedRuns.h"

#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/DependencyInjection/ServiceCollection.h"
#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Desktop/App.h"
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"
#include "Norvane.Desktop/Shell/MainWindow.h"
#include "Norvane.Desktop/Shell/ServiceHost.h"
#include "Norvane.Desktop/Shell/StartupTrace.h"
#include "Norvane.Desktop/Views/FilePanelView.h"

#include <QAbstractItemView>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <QStandardPaths>

#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <thread>

#if NORVANE_BENCH_XCB
#include <xcb/xcb.h>
#endif

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr int RightFiles = 100000;
constexpr int LeftFiles = 100;

struct Figures
{
    double SpawnMapMs = -1;
    double SpawnFrameMs = -1;
    double FirstFrameMs = -1;
    double WindowBuildMs = -1;
    double WindowConstructMs = -1;
    double ListingMs = -1;
    double PeakRssMb = -1;
    double LongestStallMs = -1;
};

constexpr int StartTimeoutMs = 180000;
constexpr int SettleMs = 1000;

void MakeFiles(const QString& folder, int count)
{
    if (!QDir().mkpath(folder))
        Fail(QStringLiteral("cannot create ") + folder);
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/file%1.txt").arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            Fail(QStringLiteral("cannot create ") + file.fileName());
    }
}

// Where the windows go: offscreen (no display name) or the bench's own X server.
struct Screen
{
    QString Platform = QStringLiteral("offscreen");
    QString Display;
    // The session bus of the desktop the display stands for; empty offscreen.
    QString Bus;
};

// A home of its own for every start: settings naming the two folders, private runtime folder.
QProcessEnvironment PrepareHome(const QString& home, const QString& left, const QString& right, const Screen& screen)
{
    QDir().mkpath(home + QStringLiteral("/config/NorvaneVarnock"));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(
        home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile config(home + QStringLiteral("/config/NorvaneVarnock/config.json"));
    if (!config.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot write ") + config.fileName());
    config.write(
        QStringLiteral("{\n  \"leftPanelPath\": \"%1\",\n  \"rightPanelPath\": \"%2\"\n}\n").arg(left, right).toUtf8());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), screen.Platform);
    if (!screen.Display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), screen.Display);
    // Without a bus address the bus library, asked by the accessibility bridge, forks to launch
    // a bus of its own, which no desktop session does and which costs every page the process
    // writes afterwards a fault.
    if (!screen.Bus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), screen.Bus);
    else
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("NORVANE_STARTUP_TRACE"), QStringLiteral("1"));
    return environment;
}

std::map<QString, double> TraceMarks(const QString& file)
{
    std::map<QString, double> marks;
    QFile trace(file);
    if (!trace.open(QIODevice::ReadOnly))
        return marks;
    static const QRegularExpression line(QStringLiteral("^ *(\\d+) ms  (.*)$"));
    for (const QString& text : QString::fromUtf8(trace.readAll()).split(QStringLiteral("\r\n"))) {
        const auto match = line.match(text);
        if (match.hasMatch())
            marks.emplace(match.captured(2), match.captured(1).toDouble());
    }
    return marks;
}

// An Xvfb of the bench's own on a display number the server picks, so that nothing else
// maps windows on it; ended with the bench.
class XServer
{
public:
    XServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        // -displayfd 1: the server writes its display number to its output once it accepts clients.
        // -noreset: a server that resets when its last client leaves drops a connection that
        // is still being set up, which a loaded machine turns into a failed start.
        m_process.start(xvfb,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset") });
        QByteArray out;
        QDeadlineTimer deadline(120000);
        // A quiet second is no failure: a loaded machine can take longer to open the display.
        while (!out.contains('\n') && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(1000);
            out += m_process.readAllStandardOutput();
        }
        if (!out.contains('\n'))
            Fail(QStringLiteral("Xvfb did not start"));
        m_display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
    }
    ~XServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when Xvfb is not installed.
    QString Display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// A session bus of the bench's own, as a desktop session has one; ended with the bench. Empty
// when the bus daemon is not installed.
class SessionBus
{
public:
    SessionBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        m_process.start(daemon,
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1") });
        QByteArray out;
        QDeadlineTimer deadline(20000);
        while (!out.contains('\n') && !deadline.hasExpired() && m_process.waitForReadyRead(1000))
            out += m_process.readAllStandardOutput();
        m_address = QString::fromUtf8(out.trimmed());
    }
    ~SessionBus()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    QString Address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};

// The bench as a client of the X server: the first window mapped on the root after Arm(),
// which is the started process's own, since nothing else runs on the bench's server. The
// events are read on a thread of the watch's own as they arrive: read by the bench's event
// loop, a map was timed late by whatever that loop was doing then (the program's trace is
// read on every line written), and the program's more than the peer's.
class MapWatch
{
public:
    explicit MapWatch(const QString& display)
    {
#if NORVANE_BENCH_XCB
        if (display.isEmpty())
            return;
        int screenNumber = 0;
        m_connection = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection))
            Fail(QStringLiteral("cannot connect to ") + display);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screens.data->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_reader = std::thread([this] {
            // Ends when the connection is shut down by the destructor.
            while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    std::lock_guard lock(m_mutex);
                    if (m_clock && m_mappedMs < 0)
                        m_mappedMs = ElapsedMs(*m_clock);
                }
                std::free(event);
            }
        });
#else
        Q_UNUSED(display);
#endif
    }
    ~MapWatch()
    {
#if NORVANE_BENCH_XCB
        if (m_connection) {
            // Wakes the reader out of its wait, which then ends.
            ::shutdown(xcb_get_file_descriptor(m_connection), SHUT_RDWR);
            if (m_reader.joinable())
                m_reader.join();
            xcb_disconnect(m_connection);
        }
#endif
    }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    bool Active() const
    {
#if NORVANE_BENCH_XCB
        return m_connection != nullptr;
#else
        return false;
#endif
    }
    // Forgets what an earlier start mapped and times the next map from `clock`.
    void Arm(const QElapsedTimer* clock)
    {
        std::lock_guard lock(m_mutex);
        m_clock = clock;
        m_mappedMs = -1;
    }
    double MappedMs()
    {
        std::lock_guard lock(m_mutex);
        const double mapped = m_mappedMs;
        m_clock = nullptr;
        return mapped;
    }

private:
#if NORVANE_BENCH_XCB
    xcb_connection_t* m_connection = nullptr;
    std::thread m_reader;
#endif
    std::mutex m_mutex;
    const QElapsedTimer* m_clock = nullptr;
    double m_mappedMs = -1;
};

// One start of the program, timed from the moment the bench starts it: the trace is watched
// for changes, so the first frame is seen when it is written rather than at the next poll.
// Window build and the listing come from the trace, peak RSS from the kernel.
Figures RunProgram(const QString& program, const QString& home, const QString& left, const QString& right,
    const Screen& screen, MapWatch& maps)
{
    const QProcessEnvironment environment = PrepareHome(home, left, right, screen);
    // The program's private folder made ahead as it makes it (0700), so that the empty trace
    // file can be watched from the start.
    const QString traceDir = home + QStringLiteral("/run/NorvaneVarnock/trace");
    QDir().mkpath(traceDir);
    for (const QString& dir : { home + QStringLiteral("/run/NorvaneVarnock"), traceDir })
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString trace = traceDir + QStringLiteral("/norvane-startup.log");
    if (!QFile(trace).open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot create ") + trace);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Figures figures;
    QEventLoop loop;
    QElapsedTimer clock;
    QFileSystemWatcher watcher({ trace });
    const auto check = [&] {
        const auto marks = TraceMarks(trace);
        const auto frame = marks.find(QStringLiteral("first frame rendered"));
        if (frame == marks.end())
            return;
        if (figures.SpawnFrameMs < 0) {
            figures.SpawnFrameMs = ElapsedMs(clock);
            figures.FirstFrameMs = frame->second;
        }
        const auto listed = marks.find(QStringLiteral("panels loaded"));
        const auto built = marks.find(QStringLiteral("Qt framework initialized"));
        const auto constructed = marks.find(QStringLiteral("main window constructed"));
        const auto opened = marks.find(QStringLiteral("window opened"));
        if (listed == marks.end() || built == marks.end() || constructed == marks.end() || opened == marks.end())
            return;
        // The trace counts from main; the spawn figure says how long the process took to get there.
        figures.ListingMs = listed->second + figures.SpawnFrameMs - figures.FirstFrameMs;
        figures.WindowBuildMs = opened->second - built->second;
        figures.WindowConstructMs = constructed->second - built->second;
        loop.quit();
    };
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, check);
    const auto status = [&process] { return QStringLiteral("/proc/%1/status").arg(process.processId()); };
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(StartTimeoutMs, &loop, &QEventLoop::quit);
    clock.start();
    maps.Arm(&clock);
    process.start(program, {});
    if (!process.waitForStarted())
        Fail(QStringLiteral("cannot start ") + program);
    loop.exec();
    // A change that landed after the last event was handled.
    if (figures.ListingMs < 0)
        check();
    // The rows are in; a moment more for what the listing leaves behind. The kernel keeps the
    // high-water mark, read once here: reading the process's status every 20 ms while it
    // started made its start about a fifth slower here, a cost the peer, which reads its own
    // at the end, never had.
    QThread::msleep(300);
    figures.PeakRssMb = static_cast<double>(PeakRssKb(status())) / 1024.0;
    figures.SpawnMapMs = maps.MappedMs();
    process.kill();
    process.waitForFinished();
    if (figures.ListingMs < 0)
        Fail(QStringLiteral("the program did not finish listing; trace: ") + trace);
    return figures;
}

// A number printed as "key=value" by a child process.
double PrintedValue(const QString& out, const char* key)
{
    const QRegularExpression pattern(QString::fromLatin1(key) + QStringLiteral("=(-?\\d+)"));
    return pattern.match(out).captured(1).toDouble();
}

// One start of the peer, timed from the moment the bench starts it: it says "frame" on its
// output the moment its first frame is painted, and its figures at the end.
Figures RunPeer(const QString& peer, const QString& home, const QString& left, const QString& right,
    const Screen& screen, MapWatch& maps)
{
    QProcess process;
    process.setProcessEnvironment(PrepareHome(home, left, right, screen));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QByteArray out;
    double spawnFrame = -1;
    QElapsedTimer clock;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        out += process.readAllStandardOutput();
        if (spawnFrame < 0 && out.contains("frame\n"))
            spawnFrame = ElapsedMs(clock);
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(StartTimeoutMs, &loop, &QEventLoop::quit);
    clock.start();
    maps.Arm(&clock);
    process.start(peer, { left, right, QString::number(RightFiles) });
    loop.exec();
    out += process.readAllStandardOutput();
    if (process.state() != QProcess::NotRunning || process.exitCode() != 0 || spawnFrame < 0)
        Fail(QStringLiteral("the peer failed"));
    const QString text = QString::fromUtf8(out);
    const double firstFrame = PrintedValue(text, "first_frame_ms");
    Figures figures;
    figures.SpawnMapMs = maps.MappedMs();
    figures.SpawnFrameMs = spawnFrame;
    figures.FirstFrameMs = firstFrame;
    figures.WindowBuildMs = PrintedValue(text, "build_ms");
    figures.WindowConstructMs = PrintedValue(text, "construct_ms");
    figures.ListingMs = PrintedValue(text, "listing_ms") + spawnFrame - firstFrame;
    figures.PeakRssMb = PrintedValue(text, "peak_rss_kb") / 1024.0;
    figures.LongestStallMs = PrintedValue(text, "max_gap_ms");
    return figures;
}

// The program's own start-up in this process, then a 10 ms heartbeat from the built window
// until the right list is whole and paged to its end. Fills the longest gap between two beats.
void InProcessStall(Figures& figures, int& argc, char** argv, const QString& home, const QString& left,
    const QString& right, const Screen& screen)
{
    const QProcessEnvironment environment = PrepareHome(home, left, right, screen);
    for (const QString& key : environment.keys())
        qputenv(key.toUtf8().constData(), environment.value(key).toUtf8());
    QElapsedTimer clock;
    clock.start();
    StartupTrace::Reinitialize();
    StartupTrace::Begin();
    ServiceCollection services;
    AddNorvaneCore(services);
    AddNorvaneApp(services);
    AddDesktopServices(services);
    const auto provider = services.BuildServiceProvider();
    ServiceHost::Publish(provider);
    App app(argc, argv);
    std::unique_ptr<MainWindow> window = App::OnFrameworkInitializationCompleted();
    UiHeartbeat heartbeat(clock);
    MainWindowViewModel* model = window->DataContext();
    const auto listed = [&] {
        FilePanelViewModel* panel = model->RightPanel();
        return panel && panel->Items()->Count() >= RightFiles;
    };
    QDeadlineTimer deadline(180000);
    while (!listed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!listed())
        Fail(QStringLiteral("the right panel was not listed in process"));
    model->SetActivePanel(model->RightPanel());
    window->RightPanelView()->FocusList();
    QCoreApplication::processEvents();
    FilePanelViewModel* panel = model->RightPanel();
    while (panel->SelectedIndex() < panel->Items()->Count() - 1 && !deadline.hasExpired()) {
        // The window's focus child: on a display server without a window manager the window
        // is never made active, so the application has no focus widget of its own.
        QWidget* focus = window->focusWidget();
        if (!focus)
            Fail(QStringLiteral("nothing has the keyboard focus"));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(focus, &release);
        QCoreApplication::processEvents();
    }
    heartbeat.Stop();
    window.reset();
    provider->Dispose();
    figures.LongestStallMs = static_cast<double>(heartbeat.LongestGapMs());
}

// One pass on one screen: an uncounted start of each, then ours and the peer in turns; prints
// its table.
void RunPass(const QString& program, const QString& peer, const QString& work, const QString& left,
    const QString& right, int starts, const Screen& screen)
{
    PrintLoad();
    MapWatch maps(screen.Display);
    const QString tag = screen.Display.isEmpty() ? QStringLiteral("o") : QStringLiteral("x");
    const auto home = [&](const QString& name) { return work + QLatin1Char('/') + tag + name; };
    // One start of each that is not counted: the first start after a build reads a binary
    // the page cache does not hold yet, which says nothing about the next start.
    RunProgram(program, home(QStringLiteral("home-p-warm")), left, right, screen, maps);
    RunPeer(peer, home(QStringLiteral("home-q-warm")), left, right, screen, maps);
    // Ours and the peer in turns, so that a change of the load falls on both alike.
    std::vector<Figures> ours;
    std::vector<Figures> theirs;
    for (int i = 0; i < starts; ++i) {
        // A start right after another process ended (its memory given back, its display
        // connection closed) took twice as long to build its application object here: each
        // start waits for the machine to settle, so neither side is timed in the other's wake.
        QThread::msleep(SettleMs);
        ours.push_back(RunProgram(program, home(QStringLiteral("home-p%1").arg(i)), left, right, screen, maps));
        QThread::msleep(SettleMs);
        theirs.push_back(RunPeer(peer, home(QStringLiteral("home-q%1").arg(i)), left, right, screen, maps));
        // The stall of the program: its start-up in a fresh process of the bench's, with the heartbeat.
        QProcess inProcess;
        inProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        inProcess.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--in-process"), home(QStringLiteral("home-s%1").arg(i)), left, right, screen.Platform,
                screen.Display, screen.Bus });
        if (!inProcess.waitForFinished(600000) || inProcess.exitCode() != 0)
            Fail(QStringLiteral("the in-process run failed"));
        ours.back().LongestStallMs
            = PrintedValue(QString::fromUtf8(inProcess.readAllStandardOutput()), "longest_stall_ms");
    }

    const auto paired = [&](double Figures::*field) {
        std::vector<double> a;
        std::vector<double> b;
        for (int i = 0; i < starts; ++i) {
            a.push_back(ours[i].*field);
            b.push_back(theirs[i].*field);
        }
        return PairedTiming { TimingOf(a), TimingOf(b) };
    };
    std::printf("%d starts each (program, peer in turns), right folder %d files, left %d, %s\n", starts, RightFiles,
        LeftFiles,
        screen.Display.isEmpty() ? "offscreen"
                                 : qUtf8Printable(QStringLiteral("Xvfb %1 (xcb), %2")
                                                      .arg(screen.Display,
                                                          screen.Bus.isEmpty() ? QStringLiteral("no session bus")
                                                                               : QStringLiteral("a session bus"))));
    if (maps.Active())
        PrintPaired("window mapped from spawn", paired(&Figures::SpawnMapMs), "peer");
    PrintPaired("first frame from spawn", paired(&Figures::SpawnFrameMs), "peer");
    PrintPaired("first frame from main", paired(&Figures::FirstFrameMs), "peer");
    PrintPaired("window build (built and shown)", paired(&Figures::WindowBuildMs), "peer");
    PrintPaired("  of which construction", paired(&Figures::WindowConstructMs), "peer");
    PrintPaired("listing complete from spawn", paired(&Figures::ListingMs), "peer");
    PrintPaired("longest stall", paired(&Figures::LongestStallMs), "peer");
    const PairedTiming rss = paired(&Figures::PeakRssMb);
    std::printf("%-34s ours %9.1f MB (spread %3.0f%%)  %-10s %9.1f MB (spread %3.0f%%)  ratio %.2fx\n", "peak RSS",
        rss.Ours.MedianMs, rss.Ours.SpreadPercent, "peer", rss.Peer.MedianMs, rss.Peer.SpreadPercent, rss.Ratio());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--in-process" && argc == 8) {
        Figures figures;
        const Screen screen { QString::fromLocal8Bit(argv[5]), QString::fromLocal8Bit(argv[6]),
            QString::fromLocal8Bit(argv[7]) };
        InProcessStall(figures, argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]), screen);
        std::printf("longest_stall_ms=%.0f\n", figures.LongestStallMs);
        return 0;
    }
    QCoreApplication app(argc, argv);
    const Arguments arguments = ParseArguments(MinimumPairedRuns);
    const int starts = std::max(arguments.Repetitions, MinimumPairedRuns);
    QTemporaryDir work(arguments.Parent + QStringLiteral("/norvane-shell-bench-XXXXXX"));
    RequireFolder(work, arguments.Parent);
    const QString left = work.filePath(QStringLiteral("left"));
    const QString right = work.filePath(QStringLiteral("right"));
    MakeFiles(left, LeftFiles);
    MakeFiles(right, RightFiles);
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString program
        = qEnvironmentVariable("NORVANE_EXE", binDir + QStringLiteral("/../src/Norvane.Desktop/norvane"));
    const QString peer = binDir + QStringLiteral("/ShellPeer");

    // NORVANE_BENCH_SCREEN=xcb or =offscreen runs that pass alone.
    const QString only = qEnvironmentVariable("NORVANE_BENCH_SCREEN");
    if (only != QStringLiteral("xcb"))
        RunPass(program, peer, work.path(), left, right, starts, Screen {});
    if (only == QStringLiteral("offscreen"))
        return 0;
    XServer server;
    if (server.Display().isEmpty()) {
        std::printf("Xvfb is not installed: no pass on a display server\n");
        return 0;
    }
#if !NORVANE_BENCH_XCB
    std::printf("built without xcb headers: the display pass has no window-mapped figure\n");
#endif
    SessionBus bus;
    RunPass(program, peer, work.path(), left, right, starts,
        Screen { QStringLiteral("xcb"), server.Display(), bus.Address() });
    return 0;
}

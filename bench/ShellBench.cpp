// Start-up, listing and responsiveness of the program against a peer of two tree views over
// Qt's file system model, on the same two folders: a small left one and a right one of
// 100,000 files. Offscreen; every start is a fresh process with a home of its own. The load
// of the machine is printed first; after one uncounted start of each, the program and the
// peer start in turns (A B A B, at least five each) and each figure is printed as both
// sides' median and spread with the ratio peer / program (above 1: the program is faster):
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

#include <csignal>
#include <map>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

constexpr int RightFiles = 100000;
constexpr int LeftFiles = 100;

struct Figures
{
    double SpawnFrameMs = -1;
    double FirstFrameMs = -1;
    double WindowBuildMs = -1;
    double WindowConstructMs = -1;
    double ListingMs = -1;
    double PeakRssMb = -1;
    double LongestStallMs = -1;
};

constexpr int StartTimeoutMs = 180000;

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

// A home of its own for every start: settings naming the two folders, private runtime folder.
QProcessEnvironment PrepareHome(const QString& home, const QString& left, const QString& right)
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
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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

// One start of the program, timed from the moment the bench starts it: the trace is watched
// for changes, so the first frame is seen when it is written rather than at the next poll.
// Window build and the listing come from the trace, peak RSS from the kernel.
Figures RunProgram(const QString& program, const QString& home, const QString& left, const QString& right)
{
    const QProcessEnvironment environment = PrepareHome(home, left, right);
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
    qint64 peak = 0;
    const auto status = [&process] { return QStringLiteral("/proc/%1/status").arg(process.processId()); };
    QTimer rss;
    QObject::connect(&rss, &QTimer::timeout, &loop, [&] { peak = std::max(peak, PeakRssKb(status())); });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(StartTimeoutMs, &loop, &QEventLoop::quit);
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted())
        Fail(QStringLiteral("cannot start ") + program);
    rss.start(20);
    loop.exec();
    // A change that landed after the last event was handled.
    if (figures.ListingMs < 0)
        check();
    // The rows are in; a moment more for what the listing leaves behind.
    QThread::msleep(300);
    peak = std::max(peak, PeakRssKb(status()));
    figures.PeakRssMb = static_cast<double>(peak) / 1024.0;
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
Figures RunPeer(const QString& peer, const QString& home, const QString& left, const QString& right)
{
    QProcess process;
    process.setProcessEnvironment(PrepareHome(home, left, right));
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
    process.start(peer, { left, right, QString::number(RightFiles) });
    loop.exec();
    out += process.readAllStandardOutput();
    if (process.state() != QProcess::NotRunning || process.exitCode() != 0 || spawnFrame < 0)
        Fail(QStringLiteral("the peer failed"));
    const QString text = QString::fromUtf8(out);
    const double firstFrame = PrintedValue(text, "first_frame_ms");
    Figures figures;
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
void InProcessStall(
    Figures& figures, int& argc, char** argv, const QString& home, const QString& left, const QString& right)
{
    const QProcessEnvironment environment = PrepareHome(home, left, right);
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
        QWidget* focus = QApplication::focusWidget();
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

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--in-process" && argc == 5) {
        Figures figures;
        InProcessStall(figures, argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]));
        std::printf("longest_stall_ms=%.0f\n", figures.LongestStallMs);
        return 0;
    }
    QCoreApplication app(argc, argv);
    const Arguments arguments = ParseArguments(MinimumPairedRuns);
    const int starts = std::max(arguments.Repetitions, MinimumPairedRuns);
    PrintLoad();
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

    // One start of each that is not counted: the first start after a build reads a binary
    // the page cache does not hold yet, which says nothing about the next start.
    RunProgram(program, work.filePath(QStringLiteral("home-p-warm")), left, right);
    RunPeer(peer, work.filePath(QStringLiteral("home-q-warm")), left, right);
    // Ours and the peer in turns, so that a change of the load falls on both alike.
    std::vector<Figures> ours;
    std::vector<Figures> theirs;
    for (int i = 0; i < starts; ++i) {
        ours.push_back(RunProgram(program, work.filePath(QStringLiteral("home-p%1").arg(i)), left, right));
        theirs.push_back(RunPeer(peer, work.filePath(QStringLiteral("home-q%1").arg(i)), left, right));
        // The stall of the program: its start-up in a fresh process of the bench's, with the heartbeat.
        QProcess inProcess;
        inProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        inProcess.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--in-process"), work.filePath(QStringLiteral("home-s%1").arg(i)), left, right });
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
    std::printf("%d starts each (program, peer in turns), right folder %d files, left %d, offscreen\n", starts,
        RightFiles, LeftFiles);
    PrintPaired("first frame from spawn", paired(&Figures::SpawnFrameMs), "peer");
    PrintPaired("first frame from main", paired(&Figures::FirstFrameMs), "peer");
    PrintPaired("window build (built and shown)", paired(&Figures::WindowBuildMs), "peer");
    PrintPaired("  of which construction", paired(&Figures::WindowConstructMs), "peer");
    PrintPaired("listing complete from spawn", paired(&Figures::ListingMs), "peer");
    PrintPaired("longest stall", paired(&Figures::LongestStallMs), "peer");
    const PairedTiming rss = paired(&Figures::PeakRssMb);
    std::printf("%-34s ours %9.1f MB (spread %3.0f%%)  %-10s %9.1f MB (spread %3.0f%%)  ratio %.2fx\n", "peak RSS",
        rss.Ours.MedianMs, rss.Ours.SpreadPercent, "peer", rss.Peer.MedianMs, rss.Peer.SpreadPercent, rss.Ratio());
    return 0;
}

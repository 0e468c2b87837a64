// Start-up, listing and responsiveness of the program against a peer of two tree views over
// Qt's file system model, on the same two folders: a small left one and a right one of
// 100,000 files. Five starts of each, offscreen. Printed per side (medians) with the ratio
// program / peer:
//   first frame       ms from process start to the first painted frame (the start-up trace)
//   listing complete  ms until the right folder is listed whole
//   peak RSS          the process's high-water mark of resident memory
//   window build      ms the UI thread spends building the main window (for the program also
//                     showing it) before the event loop runs: one stretch no heartbeat can see
//   longest stall     the longest gap of a 10 ms UI heartbeat from the moment the window is
//                     built, while the panels load and the right list is paged to its end (the
//                     program's own start-up run in a process of the bench's, once per start;
//                     the peer measures the same way)
//
// Usage: ShellBench [PARENT_FOLDER] [STARTS]

#include "BenchSupport.h"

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
#include <QFile>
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
    double FirstFrameMs = -1;
    double ListingMs = -1;
    double PeakRssMb = -1;
    double LongestStallMs = -1;
    double WindowBuildMs = -1;
};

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

// One start of the program: first frame and listing from its trace, peak RSS from the kernel.
Figures RunProgram(const QString& program, const QString& home, const QString& left, const QString& right)
{
    QProcess process;
    process.setProcessEnvironment(PrepareHome(home, left, right));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    if (!process.waitForStarted())
        Fail(QStringLiteral("cannot start ") + program);
    const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
    const QString trace = home + QStringLiteral("/run/NorvaneVarnock/trace/norvane-startup.log");
    Figures figures;
    QDeadlineTimer deadline(180000);
    qint64 peak = 0;
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        peak = std::max(peak, PeakRssKb(status));
        const auto marks = TraceMarks(trace);
        if (marks.count(QStringLiteral("panels loaded")) && marks.count(QStringLiteral("first frame rendered"))) {
            figures.FirstFrameMs = marks.at(QStringLiteral("first frame rendered"));
            figures.ListingMs = marks.at(QStringLiteral("panels loaded"));
            break;
        }
        QThread::msleep(20);
    }
    // The rows are in; a moment more for what the listing leaves behind.
    QThread::msleep(300);
    peak = std::max(peak, PeakRssKb(status));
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

Figures RunPeer(const QString& peer, const QString& home, const QString& left, const QString& right)
{
    QProcess process;
    QProcessEnvironment environment = PrepareHome(home, left, right);
    process.setProcessEnvironment(environment);
    process.start(peer, { left, right, QString::number(RightFiles) });
    if (!process.waitForFinished(300000) || process.exitCode() != 0)
        Fail(QStringLiteral("the peer failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    return { PrintedValue(out, "first_frame_ms"), PrintedValue(out, "listing_ms"),
        PrintedValue(out, "peak_rss_kb") / 1024.0, PrintedValue(out, "max_gap_ms"), PrintedValue(out, "build_ms") };
}

// The program's own start-up in this process: how long building the window takes, then a
// 10 ms heartbeat until the right list is whole and paged to its end. Fills the window build
// and the longest gap between two beats.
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
    const qint64 buildStart = clock.elapsed();
    std::unique_ptr<MainWindow> window = App::OnFrameworkInitializationCompleted();
    figures.WindowBuildMs = static_cast<double>(clock.elapsed() - buildStart);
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

QString Ratio(double program, double peer)
{
    return peer > 0 ? QString::number(program / peer, 'f', 2) : QStringLiteral("-");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--in-process" && argc == 5) {
        Figures figures;
        InProcessStall(figures, argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]));
        std::printf("longest_stall_ms=%.0f build_ms=%.0f\n", figures.LongestStallMs, figures.WindowBuildMs);
        return 0;
    }
    QCoreApplication app(argc, argv);
    const Arguments arguments = ParseArguments(5);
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

    std::vector<Figures> ours;
    std::vector<Figures> theirs;
    for (int i = 0; i < arguments.Repetitions; ++i) {
        ours.push_back(RunProgram(program, work.filePath(QStringLiteral("home-p%1").arg(i)), left, right));
        theirs.push_back(RunPeer(peer, work.filePath(QStringLiteral("home-q%1").arg(i)), left, right));
        // The stall of the program: its start-up in a process of the bench's, with the heartbeat.
        QProcess inProcess;
        inProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        inProcess.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--in-process"), work.filePath(QStringLiteral("home-s%1").arg(i)), left, right });
        if (!inProcess.waitForFinished(600000) || inProcess.exitCode() != 0)
            Fail(QStringLiteral("the in-process run failed"));
        const QString out = QString::fromUtf8(inProcess.readAllStandardOutput());
        ours.back().LongestStallMs = PrintedValue(out, "longest_stall_ms");
        ours.back().WindowBuildMs = PrintedValue(out, "build_ms");
    }

    const auto median = [](const std::vector<Figures>& runs, double Figures::*field) {
        std::vector<double> values;
        for (const Figures& f : runs)
            values.push_back(f.*field);
        return Median(values);
    };
    std::printf(
        "%d starts each, right folder %d files, left %d, offscreen\n", arguments.Repetitions, RightFiles, LeftFiles);
    std::printf("%-22s %12s %12s %8s\n", "figure (median)", "norvane", "peer", "ratio");
    const struct
    {
        const char* Name;
        double Figures::*Field;
    } rows[] = { { "first frame ms", &Figures::FirstFrameMs }, { "listing complete ms", &Figures::ListingMs },
        { "peak RSS MB", &Figures::PeakRssMb }, { "window build ms", &Figures::WindowBuildMs },
        { "longest stall ms", &Figures::LongestStallMs } };
    for (const auto& row : rows) {
        const double a = median(ours, row.Field);
        const double b = median(theirs, row.Field);
        std::printf("%-22s %12.1f %12.1f %8s\n", row.Name, a, b, qUtf8Printable(Ratio(a, b)));
    }
    return 0;
}

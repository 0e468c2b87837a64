/*
 * Checks the start-up trace and the window's opening and closing. The first tests drive the trace
 * alone: its switch, its line format and its file. The later ones share a fixture that turns the
 * trace on before it builds the services, then use the written log as the record of how far the
 * start has come. The close tests answer the exit question by hand and count the saved sessions.
 * The environment is always set before Reinitialize, and Reinitialize called before the trace is
 * used.
 */
#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/PasswordPromptResult.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/DependencyInjection/ServiceCollection.h"
#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Core/Operations/ConflictDecision.h"
#include "Norvane.Desktop/App.h"
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"
#include "Norvane.Desktop/Shell/MainWindow.h"
#include "Norvane.Desktop/Shell/ServiceHost.h"
#include "Norvane.Desktop/Shell/StartupTrace.h"
#include "Norvane.Desktop/Views/Tools/QuickViewPanel.h"

#include "Shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPromise>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Reads the log anew on each call, so it can be polled while the program is still writing. A log
// that cannot be opened counts as having no lines.
QStringList TraceLines()
{
    QFile file(StartupTrace::FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    // The closing line break leaves an empty piece after the split: "a\r\nb\r\n" gives three
    // pieces, of which two are lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The label of a trace line, after the milliseconds.
QString Label(const QString& line)
{
    // For "    42 ms  x" the capture is "x". A line of another shape gives an empty label, which
    // then fails the comparison in the test.
    static const QRegularExpression pattern(QStringLiteral("^ *\\d+ ms  (.*)$"));
    const auto match = pattern.match(line);
    return match.hasMatch() ? match.captured(1) : QString();
}

TEST(StartupTraceSwitch, OnlyExactlyOneTurnsTheTraceOn)
{
    TemporaryUser user;
    // "01" and "1 " would both pass as the number one, so the value has to be compared as text.
    for (const char* value : { "0", "true", "01", "1 ", "" }) {
        qputenv("NORVANE_STARTUP_TRACE", value);
        StartupTrace::Reinitialize();
        EXPECT_FALSE(StartupTrace::Enabled()) << '"' << value << '"';
    }
    // An unset variable is a separate case from the empty one above. Begin must then not even
    // create the trace folder.
    qunsetenv("NORVANE_STARTUP_TRACE");
    StartupTrace::Reinitialize();
    EXPECT_FALSE(StartupTrace::Enabled());
    StartupTrace::Begin();
    EXPECT_FALSE(QDir(user.RuntimeDir() + QStringLiteral("/NorvaneVarnock/trace")).exists());

    qputenv("NORVANE_STARTUP_TRACE", "1");
    StartupTrace::Reinitialize();
    EXPECT_TRUE(StartupTrace::Enabled());
    EXPECT_TRUE(StartupTrace::FilePath().startsWith(user.RuntimeDir() + QLatin1Char('/')));
}

// The number is padded to six places: 0 gets five spaces, 42 gets four. A longer number such as
// 1234567 is written in full and pushes the label to the right.
TEST(StartupTraceLines, AreRightAlignedMillisecondsAndTheLabel)
{
    EXPECT_EQ(StartupTrace::FormatLine(0, QStringLiteral("host built")), QByteArray("     0 ms  host built\r\n"));
    EXPECT_EQ(StartupTrace::FormatLine(42, QStringLiteral("x")), QByteArray("    42 ms  x\r\n"));
    EXPECT_EQ(StartupTrace::FormatLine(1234567, QStringLiteral("late")), QByteArray("1234567 ms  late\r\n"));
}

TEST(StartupTraceFile, IsPrivateRewrittenEachStartAndNeverFollowsALink)
{
    TemporaryUser user;
    qputenv("NORVANE_STARTUP_TRACE", "1");
    StartupTrace::Reinitialize();
    StartupTrace::Begin();
    StartupTrace::Mark(QStringLiteral("host built"));
    QStringList lines = TraceLines();
    // Begin writes the "process start" line itself, and Mark adds the second.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^     0 ms  process start \\(\\d\\d:\\d\\d:\\d\\d\\)$"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(Label(lines[1]), QStringLiteral("host built"));
    // The word struct is needed because stat is also the name of a function; the empty braces zero
    // the fields.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(StartupTrace::FilePath()).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The two earlier lines are gone and only the new "process start" line is left.
    StartupTrace::Begin();
    EXPECT_EQ(TraceLines().size(), 1);

    // A link planted where the log goes is neither followed nor written through.
    const QString victim = user.Home() + QStringLiteral("/victim.txt");
    // The temporary QFile closes at the end of the statement and leaves an empty file, so any byte
    // found in it later came through the link.
    QFile(victim).open(QIODevice::WriteOnly);
    // QFile::link does not replace an existing file, so the log has to go first.
    ASSERT_TRUE(QFile::remove(StartupTrace::FilePath()));
    ASSERT_TRUE(QFile::link(victim, StartupTrace::FilePath()));
    StartupTrace::Begin();
    StartupTrace::Mark(QStringLiteral("after"));
    EXPECT_EQ(QFileInfo(victim).size(), 0);
}

// Each test gets the real services with dialogs it answers itself, and a trace begun before the
// services are built. Unlike the shell fixture, nothing is answered automatically.
class WindowStartup : public ::testing::Test
{
protected:
    WindowStartup()
    {
        // The user member has already redirected the runtime folder, so the log lands in the
        // temporary one.
        qputenv("NORVANE_STARTUP_TRACE", "1");
        StartupTrace::Reinitialize();
        StartupTrace::Begin();
        ServiceCollection services;
        AddNorvaneCore(services);
        AddNorvaneApp(services);
        AddDesktopServices(services);
        services.AddSingleton<IDialogService>(std::static_pointer_cast<IDialogService>(dialogs));
        provider = services.BuildServiceProvider();
        ServiceHost::ResetForTests();
        ServiceHost::Publish(provider);
        StartupTrace::Mark(QStringLiteral("host built"));
    }
    ~WindowStartup() override
    {
        // The window is destroyed before the services it uses are disposed of.
        window.reset();
        provider->Dispose();
        ServiceHost::ResetForTests();
    }

    void Start()
    {
        window = App::OnFrameworkInitializationCompleted();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // First in, last out: the environment is restored, and the trace switch read again, only after
    // window and services are gone.
    TemporaryUser user;
    std::shared_ptr<ExitDialogs> dialogs = std::make_shared<ExitDialogs>();
    std::shared_ptr<ServiceProvider> provider;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowStartup, TracesEveryStepInOrder)
{
    Start();
    const QStringList expected { QStringLiteral("host built"), QStringLiteral("Qt framework initialized"),
        QStringLiteral("theme + localization ready"), QStringLiteral("view models resolved"),
        QStringLiteral("main window constructed"), QStringLiteral("window opened"),
        QStringLiteral("first frame rendered") };
    // Nine lines are awaited: the seven expected labels, the "process start" line and "panels
    // loaded", whose place is not fixed.
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList lines = TraceLines();
        return lines.size() >= expected.size() + 2;
    }));
    QStringList labels;
    // Skips the "process start" line, which carries the time of day.
    for (const QString& line : TraceLines().mid(1))
        labels << Label(line);
    // "panels loaded" comes from the pool, anywhere after the window was constructed.
    const qsizetype loaded = labels.indexOf(QStringLiteral("panels loaded"));
    // A missing "panels loaded" has index -1 and fails here too, so the removal below has a valid
    // index.
    ASSERT_GT(loaded, labels.indexOf(QStringLiteral("main window constructed")));
    labels.removeAt(loaded);
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Norvane Varnock"));
    EXPECT_EQ(window->size(), QSize(1100, 680));
    EXPECT_EQ(window->minimumSize(), QSize(760, 440));
}

// The start-up leaves for after the first frame what that frame does not show (the menus'
// entries, the quick-view panes); keys pressed the moment the window is up must still find them.
TEST_F(WindowStartup, KeysPressedBeforeTheFirstFrameReachTheQuickViewAndTheMenus)
{
    // Start is not used here: its wait for the window runs the event loop, in which the first
    // frame could already be drawn.
    window = App::OnFrameworkInitializationCompleted();
    const auto firstFrameDrawn = [] {
        for (const QString& line : TraceLines())
            if (Label(line) == QStringLiteral("first frame rendered"))
                return true;
        return false;
    };
    ASSERT_FALSE(firstFrameDrawn());

    // The window may not have been given the keyboard focus this early; the key then goes to the
    // window itself.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_NE(window->LeftQuickView(), nullptr);
    // Asks whether the pane is shown within the window, whatever the state of the window itself.
    // Either side will do.
    EXPECT_TRUE(
        window->LeftQuickView()->isVisibleTo(window.get()) || window->RightQuickView()->isVisibleTo(window.get()));

    auto* bar = window->findChild<QMenuBar*>(QStringLiteral("TopMenu"));
    ASSERT_NE(bar, nullptr);
    QAction* tools = nullptr;
    for (QAction* title : bar->actions())
        if (title->text() == QStringLiteral("Tools"))
            tools = title;
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(tools->menu(), nullptr);
    // The click goes to the middle of the title's rectangle, in the bar's own coordinates.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(tools).center());
    // Still no first frame, so the entries found below were not added by the work that follows it.
    ASSERT_FALSE(firstFrameDrawn());
    EXPECT_TRUE(tools->menu()->isVisible());
    QStringList ids;
    for (QAction* item : tools->menu()->actions())
        ids << item->data().toString();
    EXPECT_TRUE(ids.contains(QStringLiteral("search.files"))) << ids.join(QLatin1Char(' ')).toStdString();

    // Each entry is built once: the first frame that follows adds none again.
    QTest::keyClick(tools->menu(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil(firstFrameDrawn));
    EXPECT_EQ(tools->menu()->actions().size(), ids.size());
}

TEST_F(WindowStartup, TheExitQuestionIsAskedOnceAtATimeAndTheSessionSavedOnce)
{
    // Automatic is left unset, so each question stays open until Answer is called.
    provider->GetRequiredService<IConfigService>()->Current().SetConfirmExit(true);
    Start();
    QSignalSpy saved(window.get(), &MainWindow::SessionSaved);

    // The close is refused for now, because the answer comes only later; a Yes closes the window
    // by itself.
    EXPECT_FALSE(window->close());
    // Closing again while the question is open asks nothing more.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(dialogs->Questions, QStringList { QStringLiteral("Exit|Quit Norvane Varnock?") });
    dialogs->Answer(false);
    // The answer may take effect through the event loop, so the test waits for the question to be
    // over before it looks at the window.
    ASSERT_TRUE(WaitUntil([&] { return !window->IsExitQuestionOpen(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(saved.count(), 0);

    EXPECT_FALSE(window->close());
    // The No ended the first question, so this close asks a new one.
    EXPECT_EQ(dialogs->Questions.size(), 2);
    dialogs->Answer(true);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    // One save in total: the refused closes and the No added none.
    EXPECT_EQ(saved.count(), 1);
}

TEST_F(WindowStartup, WithoutTheSettingTheWindowClosesAtOnce)
{
    Start();
    QSignalSpy saved(window.get(), &MainWindow::SessionSaved);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(dialogs->Questions.isEmpty());
    // Checked without a wait: the session is saved before close returns.
    EXPECT_EQ(saved.count(), 1);
}

} // namespace

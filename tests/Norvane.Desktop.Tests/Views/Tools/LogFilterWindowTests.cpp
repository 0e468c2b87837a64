/*
 * Drives the log filter window from the keyboard and mouse: running patterns, moving the focus,
 * fitting a small size, exporting, and closing while a run is going. LogFilterShell puts
 * FixedPicker in place of the file dialog for the life of each test and opens the window on a
 * generated log with a known share of matches. A run is started with Ctrl+Enter and then has to
 * pass through WaitForRun before rows are counted, since results reach the list through a
 * throttled adapter. StalledLogFilterService replaces the real service where a read must hang
 * until the test releases it.
 */
#include "Views/Tools/ToolShellFixture.h"

#include "Themes/LookTestSupport.h"

#include "Norvane.App/ViewModels/LogFilterViewModel.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/LogFilter/ILogFilterService.h"
#include "Norvane.Core/Threading.h"
#include "Norvane.Desktop/Views/FilePicker.h"
#include "Norvane.Desktop/Views/ThrottledRowsAdapter.h"
#include "Norvane.Desktop/Views/Tools/LogFilterWindow.h"

#include <QCheckBox>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

class FixedPicker final : public IFilePicker
{
public:
    // Answers at once with whatever Answer holds at the call, so a test sets it before the click.
    // An empty Answer plays the user cancelling, and the request is recorded either way.
    QFuture<std::optional<QString>> PickAsync(QWidget*, const FilePickerRequest& request) override
    {
        Requests << request;
        return QtFuture::makeReadyFuture(Answer);
    }
    std::optional<QString> Answer;
    QList<FilePickerRequest> Requests;
};

// Opens a file as a read from a dead network mount does: it returns only when let go,
// whatever the run's cancellation says.
class StalledLogFilterService final : public ILogFilterService
{
public:
    // Blocks the thread that calls it, not just the future it returns. The wait gives up the mutex
    // while it sleeps, which is what lets Entered and Release take it from other threads. Once
    // released the flag stays set, so later calls fail at once without blocking.
    QFuture<std::shared_ptr<ILogFilterSource>> OpenAsync(
        std::shared_ptr<IFileSystemProvider>, const VfsPath&, CancellationToken) override
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        return FailedFuture<std::shared_ptr<ILogFilterSource>>(IoError(QStringLiteral("The mount has gone.")));
    }
    // Detection fails straight away, so OpenAsync is the only call that can hold a run up.
    QFuture<DetectedEncoding> DetectEncodingAsync(
        std::shared_ptr<IFileSystemProvider>, const VfsPath&, CancellationToken) override
    {
        return FailedFuture<DetectedEncoding>(IoError(QStringLiteral("The mount has gone.")));
    }
    bool Entered()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

class LogFilterShell : public ToolShell
{
protected:
    // The picker is shared beyond this fixture, so the one that was there is kept and put back by
    // the destructor; otherwise later tests would get this fixture's answers.
    LogFilterShell() { previous = FilePicker::Replace(picker); }
    ~LogFilterShell() override { FilePicker::Replace(previous); }

    // Tests type as soon as this returns, so it waits until the window is active and the pattern
    // box has the focus, or the first keys could go elsewhere. Returns null if no window appeared.
    LogFilterWindow* OpenFilter(const QString& name)
    {
        OnRow(name);
        Press(Qt::Key_F3, Qt::ControlModifier);
        LogFilterWindow* filter = WaitForWindow<LogFilterWindow>();
        if (filter) {
            filter->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(filter));
            EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == filter->PatternBox(); }));
        }
        return filter;
    }
    // If nothing is being scanned the wait ends at once, so the run must already have been started
    // by the key press before it. Events still queued are then delivered, and Flush pushes
    // held-back rows into the list so that its row count is final.
    static void WaitForRun(LogFilterWindow* filter)
    {
        EXPECT_TRUE(WaitUntil([&] { return !filter->DataContext()->IsScanning(); }));
        QCoreApplication::processEvents();
        filter->ShownRows()->Flush();
    }
    // Every fifth line is an error: Log(20) has four, at 5, 10, 15 and 20, and Log(200000) has
    // 40000. The tags in each line show whether text is ever taken for markup.
    static QByteArray Log(int lines)
    {
        QByteArray bytes;
        for (int i = 1; i <= lines; ++i)
            bytes += (i % 5 == 0 ? "ERROR line " : "info line ") + QByteArray::number(i) + " <b>x</b>\n";
        return bytes;
    }

    std::shared_ptr<FixedPicker> picker = std::make_shared<FixedPicker>();
    std::shared_ptr<IFilePicker> previous;
};

TEST_F(LogFilterShell, CtrlEnterRunsOnceWithoutALineBreakAndEnterStartsAnotherPattern)
{
    // The log is this long so that the first run is still going when the second key press arrives.
    Write(Left(QStringLiteral("app.log")), Log(200000));
    Start();
    LogFilterWindow* filter = OpenFilter(QStringLiteral("app.log"));
    ASSERT_NE(filter, nullptr);
    QTest::keyClicks(filter->PatternBox(), QStringLiteral("ERROR"));
    // The second Ctrl+Enter arrives while the first run is going: it changes nothing.
    Press(Qt::Key_Return, Qt::ControlModifier);
    // Key_Enter is the keypad's key and differs from Key_Return, so both are covered. Neither may
    // leave a line break in the box.
    Press(Qt::Key_Enter, Qt::ControlModifier);
    EXPECT_EQ(filter->PatternBox()->toPlainText(), QStringLiteral("ERROR"));
    WaitForRun(filter);
    EXPECT_EQ(filter->DataContext()->Results().Count(), 40000);
    // The view model and the list are counted separately, as rows could be lost between them.
    EXPECT_EQ(filter->ResultsList()->model()->rowCount(), 40000);
    EXPECT_EQ(filter->DataContext()->Results().At(0).Text, QStringLiteral("ERROR line 5 <b>x</b>"));
    GrabBothThemes(filter, QStringLiteral("log-filter"));

    Press(Qt::Key_Return);
    QTest::keyClicks(filter->PatternBox(), QStringLiteral("line 7 "));
    Press(Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(filter->PatternBox(), QStringLiteral("x"));
    EXPECT_EQ(filter->DataContext()->Pattern(), QStringLiteral("ERROR\nline 7 \nx"));
}

// The window has no Close button: Escape closes it from the pattern box and from the list.
TEST_F(LogFilterShell, EscapeClosesTheWindowWhereverTheFocusIs)
{
    Write(Left(QStringLiteral("app.log")), Log(20));
    Start();
    for (const bool inList : { false, true }) {
        SCOPED_TRACE(inList ? "results list" : "pattern box");
        LogFilterWindow* filter = OpenFilter(QStringLiteral("app.log"));
        ASSERT_NE(filter, nullptr);
        if (inList) {
            filter->ResultsList()->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == filter->ResultsList(); }));
        }
        // The pointer turns null if closing deletes the window, so a deleted window and a hidden
        // one both count as closed.
        QPointer<LogFilterWindow> alive = filter;
        Press(Qt::Key_Escape);
        EXPECT_TRUE(WaitUntil([&] { return alive.isNull() || !alive->isVisible(); }));
    }
}

TEST_F(LogFilterShell, TabLeavesTheResultListBothWaysAndComesRoundToThePattern)
{
    Write(Left(QStringLiteral("app.log")), Log(20));
    Start();
    LogFilterWindow* filter = OpenFilter(QStringLiteral("app.log"));
    ASSERT_NE(filter, nullptr);
    QTest::keyClicks(filter->PatternBox(), QStringLiteral("ERROR"));
    Press(Qt::Key_Return, Qt::ControlModifier);
    WaitForRun(filter);
    ASSERT_EQ(filter->ResultsList()->model()->rowCount(), 4);
    QAbstractItemView* list = filter->ResultsList();
    auto* exportButton = filter->findChild<QPushButton*>(QStringLiteral("ExportButton"));

    // Tab from the pattern reaches the list like any control.
    for (int i = 0; i < 20 && QApplication::focusWidget() != list; ++i)
        Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    // Remembered because Tab has to move the focus and not the current row, as it would if the
    // list used the key for itself.
    const int row = list->currentIndex().row();
    // Shift+Tab goes back to Export, Tab to the list again, and on round to the pattern.
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), exportButton);
    Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    Press(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentIndex().row(), row);
    for (int i = 0; i < 20 && QApplication::focusWidget() != filter->PatternBox(); ++i)
        Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), filter->PatternBox());
}

TEST_F(LogFilterShell, ShrinksToItsMinimumWithTheOptionsWrappedAndShowsItsIconTheFocusAndRoomyArrows)
{
    Write(Left(QStringLiteral("app.log")), Log(20));
    Start();
    LogFilterWindow* filter = OpenFilter(QStringLiteral("app.log"));
    ASSERT_NE(filter, nullptr);
    // The program's mark, drawn, not an empty icon.
    const QImage icon = filter->windowIcon().pixmap(16, 16).toImage();
    ASSERT_FALSE(icon.isNull());
    // A blank or flat icon has only a few colours, so more than four shows that something was
    // drawn.
    QSet<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            colours.insert(icon.pixel(x, y));
    EXPECT_GT(colours.size(), 4);

    filter->resize(560, 400);
    DeliverQueuedEvents();
    // If the contents needed more room, the window would refuse this width and stay wider.
    EXPECT_EQ(filter->width(), 560);
    auto* context = filter->findChild<QSpinBox*>(QStringLiteral("ContextLines"));
    ASSERT_NE(context, nullptr);
    // The spin box comes first and the check boxes follow, which the focus checks below rely on.
    // The count of six makes sure that no option has dropped out unseen.
    QList<QWidget*> options { context };
    for (QCheckBox* box : filter->findChildren<QCheckBox*>())
        options << box;
    ASSERT_EQ(options.size(), 6);
    const QRect list(filter->ResultsList()->mapTo(filter, QPoint(0, 0)), filter->ResultsList()->size());
    for (QWidget* option : options) {
        // Options may sit in nested widgets, so each is mapped to the window's coordinates before
        // it is compared with the window and the list.
        const QRect shown(option->mapTo(filter, QPoint(0, 0)), option->size());
        EXPECT_TRUE(filter->rect().contains(shown)) << option->objectName().toStdString();
        EXPECT_LT(shown.bottom(), list.top()) << option->objectName().toStdString();
    }

    // Each arrow of the spin box has a button of its own, wide and high enough to aim at.
    QStyleOptionSpinBox spin;
    // The option is filled in by hand, as the widget's own method for it is protected. Both steps
    // are set as enabled so that the result does not hang on the current value.
    spin.initFrom(context);
    spin.rect = context->rect();
    spin.subControls = QStyle::SC_All;
    spin.frame = true;
    spin.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    for (const QStyle::SubControl part : { QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown }) {
        const QRect button = context->style()->subControlRect(QStyle::CC_SpinBox, &spin, part, context);
        EXPECT_GE(button.width(), 18) << part;
        EXPECT_GE(button.height(), 10) << part;
    }

    // The check boxes and the spin box show the focus in the accent colour.
    for (int i = 0; i < 20 && QApplication::focusWidget() != options.at(1); ++i)
        Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), options.at(1));
    DeliverQueuedEvents();
    EXPECT_EQ(LeftEdge(options.at(1), 1), Accent());
    GrabAtSizes(*provider->GetRequiredService<IThemeService>(), filter, QStringLiteral("logfilter-checkbox-focus"));
    for (int i = 0; i < 20 && QApplication::focusWidget() != context; ++i)
        Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), context);
    DeliverQueuedEvents();
    EXPECT_EQ(LeftEdge(context, 1), Accent());
    filter->resize(560, 400);
    DeliverQueuedEvents();
    GrabBothThemes(filter, QStringLiteral("logfilter-560"));
}

TEST_F(LogFilterShell, ExportWritesTheShownLinesAndAFailedExportKeepsTheOldFile)
{
    Write(Left(QStringLiteral("app.log")), Log(20));
    // Large and of a single letter, so a file cut short or partly overwritten is easy to tell from
    // the old one.
    Write(Right(QStringLiteral("old.txt")), QByteArray(10000, 'k'));
    Start();
    LogFilterWindow* filter = OpenFilter(QStringLiteral("app.log"));
    ASSERT_NE(filter, nullptr);
    QTest::keyClicks(filter->PatternBox(), QStringLiteral("ERROR"));
    Press(Qt::Key_Return, Qt::ControlModifier);
    WaitForRun(filter);
    auto* exportButton = filter->findChild<QPushButton*>(QStringLiteral("ExportButton"));

    picker->Answer = Right(QStringLiteral("out.txt"));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    // LastExport has to be the new export as soon as the click returns. In the later steps a
    // finished future from the step before would end this wait too early.
    ASSERT_TRUE(WaitUntil([&] { return filter->LastExport().isFinished(); }));
    // The four matches of Log(20) come out with CR LF line ends, though the log itself has plain
    // line feeds.
    EXPECT_EQ(Read(Right(QStringLiteral("out.txt"))),
        QByteArray(
            "ERROR line 5 <b>x</b>\r\nERROR line 10 <b>x</b>\r\nERROR line 15 <b>x</b>\r\nERROR line 20 <b>x</b>\r\n"));
    ASSERT_EQ(picker->Requests.size(), 1);
    EXPECT_EQ(picker->Requests[0].SuggestedName, QStringLiteral("app.log.filtered.txt"));
    EXPECT_EQ(picker->Requests[0].Mode, FilePickerMode::SaveFile);

    // Cancelled: nothing written, nothing said.
    picker->Answer.reset();
    QTest::mouseClick(exportButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return filter->LastExport().isFinished(); }));
    EXPECT_EQ(dialogs->Errors, QStringList {});

    // A real write failure on the way: the old file stays as it was and the user is told.
    picker->Answer = Right(QStringLiteral("old.txt"));
    {
        // The limit holds only inside these braces. The wait has to be in here as well, or the
        // export could go on after the limit is lifted and succeed.
        FileSizeLimit limit(16);
        QTest::mouseClick(exportButton, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return filter->LastExport().isFinished(); }));
    }
    EXPECT_EQ(Read(Right(QStringLiteral("old.txt"))), QByteArray(10000, 'k'));
    EXPECT_EQ(dialogs->Errors.size(), 1);
    // Just out.txt and old.txt remain. Hidden files are counted, so a temporary file left by the
    // failed export would make a third.
    EXPECT_EQ(QDir(Right()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(LogFilterShell, ClosingDuringARunStopsItCleanly)
{
    Write(Left(QStringLiteral("big.log")), Log(300000));
    Start();
    LogFilterWindow* filter = OpenFilter(QStringLiteral("big.log"));
    ASSERT_NE(filter, nullptr);
    // This pattern matches all 300000 lines, so the run is still busy when the window closes.
    QTest::keyClicks(filter->PatternBox(), QStringLiteral("line"));
    Press(Qt::Key_Return, Qt::ControlModifier);
    QPointer<LogFilterWindow> alive = filter;
    filter->close();
    // A deferred delete is normally carried out only when control returns to the event loop; this
    // forces it now, so the pointer can be checked at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    // Gives whatever the stopped run has still posted time to arrive, now that its window is gone.
    QTest::qWait(200);
}

TEST_F(LogFilterShell, ClosingWhileTheRunsReadNeverReturnsClosesAtOnce)
{
    auto stalled = std::make_shared<StalledLogFilterService>();
    // The service has to be registered before Start, so that the window gets the stalled one.
    Build([&](ServiceCollection& services) {
        services.AddSingleton<ILogFilterService>(std::static_pointer_cast<ILogFilterService>(stalled));
    });
    Write(Left(QStringLiteral("remote.log")), Log(10));
    Start();
    LogFilterWindow* filter = OpenFilter(QStringLiteral("remote.log"));
    ASSERT_NE(filter, nullptr);
    QTest::keyClicks(filter->PatternBox(), QStringLiteral("ERROR"));
    Press(Qt::Key_Return, Qt::ControlModifier);
    // Closing earlier would prove nothing: the read must be under way and stuck first.
    ASSERT_TRUE(WaitUntil([&] { return stalled->Entered(); }));

    // A close that waited for the run would never return; the watchdog lets the read go
    // after a while so that such a close fails the test instead of hanging it.
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    bool rescued = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // On a timeout wait_for returns the predicate's value, so false means that 20 seconds
        // passed with the window still not closed. If closed was set before this thread got here,
        // the predicate is true at once and nothing is waited for.
        if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return closed; })) {
            rescued = true;
            stalled->Release();
        }
    });
    QPointer<LogFilterWindow> alive = filter;
    Press(Qt::Key_Escape);
    // If Escape has not deleted the window this closes it directly, so the test measures the close
    // and not the key.
    if (alive)
        alive->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    {
        // Set under the mutex, so the change cannot slip in between the watchdog's look at the
        // flag and its going to sleep.
        std::lock_guard lock(mutex);
        closed = true;
    }
    changed.notify_all();
    // After the join, rescued can be read without the lock. No ASSERT may stand between the
    // thread's start and this line, since returning with the thread still joinable would end the
    // whole program.
    watchdog.join();
    EXPECT_FALSE(rescued) << "closing the window waited for the run's read";
    EXPECT_TRUE(alive.isNull());

    // The read returns later; the run ends on its own and what it posts finds no window.
    stalled->Release();
    // Waits for the run to leave the pool, then delivers its queued events while the main window
    // is still there to show that nothing broke.
    EXPECT_TRUE(ThreadPools::Network()->waitForDone(30000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
}

} // namespace

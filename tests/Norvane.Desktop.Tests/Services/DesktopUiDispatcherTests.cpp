/*
 * Checks the contract of the UI dispatcher: Post only queues work, and the work runs later, in
 * order, on the application's thread. The tests post from that thread or from a worker, call Drain
 * to turn the event loop, and only then look at the results. They need an existing
 * QCoreApplication and must themselves run on its thread.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Desktop/Services/DesktopUiDispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QThread>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Norvane;

namespace {

// Runs the event loop until everything queued so far has been delivered.
void Drain()
{
    // processEvents returns when nothing is pending instead of waiting; the repeated passes pick
    // up events that were queued by earlier ones.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TEST(DesktopUiDispatcher, QueuesInOrderAndNeverRunsInsidePost)
{
    DesktopUiDispatcher dispatcher;
    std::vector<int> order;
    dispatcher.Post([&] { order.push_back(1); });
    QObject context;
    // Posts with and without a context have to share one order.
    dispatcher.Post(&context, [&] { order.push_back(2); });
    dispatcher.Post([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty()) << "work ran inside Post on the UI thread";
    Drain();
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST(DesktopUiDispatcher, WorkPostedFromWorkersRunsOnTheUiThread)
{
    DesktopUiDispatcher dispatcher;
    std::mutex mutex;
    std::vector<int> seen;
    std::vector<QThread*> threads;
    // The index is captured by value because the loop has moved on by the time the work runs.
    // Joining before Drain ensures that all 100 items are queued.
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            dispatcher.Post([&, i] {
                // Should work ever run on a wrong thread, the lock keeps the vectors intact so
                // that the thread check below can report it.
                std::lock_guard lock(mutex);
                seen.push_back(i);
                threads.push_back(QThread::currentThread());
            });
    });
    worker.join();
    Drain();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], i);
        EXPECT_EQ(threads[i], QCoreApplication::instance()->thread());
    }
}

TEST(DesktopUiDispatcher, ErrorsAreReportedAndLaterWorkStillRuns)
{
    QStringList reported;
    DesktopUiDispatcher dispatcher([&](const QString& message) { reported << message; });
    bool laterRan = false;
    dispatcher.Post([] { throw IoError(QStringLiteral("disk gone")); });
    dispatcher.Post([] { throw OperationCanceledError(); });
    dispatcher.Post([&] { laterRan = true; });
    Drain();
    EXPECT_TRUE(laterRan);
    // Cancellation is its own outcome, not a failure to report.
    EXPECT_EQ(reported, QStringList { QStringLiteral("disk gone") });
}

TEST(DesktopUiDispatcher, WorkForADestroyedContextIsDropped)
{
    DesktopUiDispatcher dispatcher;
    auto context = std::make_unique<QObject>();
    bool ran = false;
    bool otherRan = false;
    dispatcher.Post(context.get(), [&] { ran = true; });
    dispatcher.Post([&] { otherRan = true; });
    // The context dies after posting but before delivery, when its action is still queued.
    context.reset();
    Drain();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(otherRan);
}

TEST(DesktopUiDispatcher, RefusesMissingActionAndContext)
{
    DesktopUiDispatcher dispatcher;
    // An empty function is refused in Post itself, while the caller is still on the stack, and not
    // later in the event loop.
    EXPECT_THROW(dispatcher.Post(std::function<void()> {}), ArgumentError);
    EXPECT_THROW(dispatcher.Post(nullptr, [] {}), ArgumentError);
}

} // namespace

/*
 * Exercises Event together with the Subscription that Subscribe returns, whose lifetime decides
 * how long a handler stays attached. Handlers record their calls in local variables, which are
 * checked once the raising is over. Where threads take part, promises and joins force the order
 * that a check depends on, or many rounds give a bad interleaving the chance to happen.
 */
#include "Norvane.Core/Event.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

namespace Norvane {

TEST(EventTests, RaisesToSubscribersInOrderUntilTheyUnsubscribe)
{
    Event<int, const QString&> changed;
    std::vector<QString> calls;
    Subscription first
        = changed.Subscribe([&](int n, const QString& s) { calls.push_back("1:" + s + QString::number(n)); });
    // The optional lets reset() destroy the Subscription at a chosen point. The first one is ended
    // another way, by assigning an empty Subscription over it; both ways have to detach the
    // handler.
    std::optional<Subscription> second { changed.Subscribe(
        [&](int n, const QString& s) { calls.push_back("2:" + s + QString::number(n)); }) };
    EXPECT_TRUE(changed.HasSubscribers());

    changed.Raise(1, "a");
    second.reset();
    changed.Raise(2, "b");
    first = Subscription();
    changed.Raise(3, "c");

    // Raise(1) reaches both handlers in the order they subscribed, Raise(2) only the first,
    // Raise(3) neither.
    EXPECT_EQ(calls, (std::vector<QString> { "1:a1", "2:a1", "1:b2" }));
    EXPECT_FALSE(changed.HasSubscribers());
}

TEST(EventTests, MovedSubscriptionStaysSubscribedAndSubscriptionMayOutliveEvent)
{
    int calls = 0;
    Subscription kept;
    {
        // The block destroys the event while kept still holds its subscription, so the Reset at
        // the end has to cope with an event that is gone.
        Event<> event;
        Subscription original = event.Subscribe([&] { ++calls; });
        kept = std::move(original);
        // After the move original owns nothing. Its Reset must not detach the handler that kept
        // now holds, so the Raise that follows still counts one call.
        original.Reset();
        event.Raise();
    }
    EXPECT_EQ(calls, 1);
    kept.Reset();
}

TEST(EventTests, UnsubscribeWaitsOutAHandlerRunningOnAnotherThread)
{
    Event<> event;
    std::promise<void> handlerStarted;
    std::promise<void> releaseHandler;
    std::shared_future<void> released = releaseHandler.get_future().share();
    std::atomic<bool> handlerFinished { false };
    std::atomic<int> calls { 0 };
    Subscription subscription = event.Subscribe([&] {
        // Counted before anything else: on a second run set_value would throw, as a promise can be
        // fulfilled once, and the extra call must show in the count all the same.
        ++calls;
        handlerStarted.set_value();
        released.wait();
        handlerFinished = true;
    });

    std::thread raiser([&] { event.Raise(); });
    // From here on the handler is known to be running and to wait for the release.
    handlerStarted.get_future().wait();

    std::promise<void> unsubscribing;
    std::atomic<bool> finishedWhenResetReturned { false };
    std::thread unsubscriber([&] {
        unsubscribing.set_value();
        // Reset has to block until the running handler ends. The next line samples handlerFinished
        // at once, so a Reset that came back early would store false.
        subscription.Reset();
        finishedWhenResetReturned = handlerFinished.load();
    });
    unsubscribing.get_future().wait();
    // Give the unsubscriber a moment to reach the wait; the check holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Has to come before the joins: the unsubscriber waits for the handler and the handler waits
    // for this release, so joining first would hang.
    releaseHandler.set_value();
    unsubscriber.join();
    raiser.join();

    EXPECT_TRUE(finishedWhenResetReturned);
    event.Raise();
    EXPECT_EQ(calls, 1);
}

TEST(EventTests, HandlerMayUnsubscribeItselfOrALaterHandler)
{
    Event<> event;
    int selfCalls = 0;
    int laterCalls = 0;
    std::optional<Subscription> self;
    std::optional<Subscription> later;
    // The handler destroys its own Subscription while it runs. Waiting for running calls, as the
    // test above demands of other threads, must leave out the call made on this very thread, or it
    // would wait for itself.
    self = event.Subscribe([&] {
        ++selfCalls;
        self.reset();
        later.reset();
    });
    later = event.Subscribe([&] { ++laterCalls; });

    // Raised on another thread as well, so the handler's own lock is the one it re-enters.
    std::thread([&] { event.Raise(); }).join();
    event.Raise();

    EXPECT_EQ(selfCalls, 1);
    // The second handler was attached when the raise began, yet it must not run once an earlier
    // handler has removed it.
    EXPECT_EQ(laterCalls, 0);
    EXPECT_FALSE(event.HasSubscribers());
}

TEST(EventTests, ConcurrentRaiseAndSubscribe)
{
    Event<int> event;
    std::atomic<long> sum { 0 };
    Subscription base = event.Subscribe([&](int n) { sum += n; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Lives for one turn of the loop, so each turn subscribes, raises and unsubscribes
                // while the other threads do the same.
                Subscription extra = event.Subscribe([](int) {});
                event.Raise(1);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // 4 threads raise 200 times with the value 1, and the base handler must see each raise: 4 *
    // 200 = 800. The extra handlers add nothing.
    EXPECT_EQ(sum, 800);
}

TEST(EventTests, AThrowingHandlerNeitherFailsTheRaiserNorSilencesTheOthers)
{
    Event<int> changed;
    int later = 0;
    Subscription bad = changed.Subscribe([](int) { throw std::runtime_error("listener bug"); });
    Subscription good = changed.Subscribe([&](int n) { later += n; });
    EXPECT_NO_THROW(changed.Raise(2));
    EXPECT_NO_THROW(changed.Raise(3));
    // The throwing handler subscribed first, so 2 + 3 = 5 shows that the second one was still
    // reached in both raises.
    EXPECT_EQ(later, 5);
}

// Two threads raise two events whose handlers call into each other's event: with a lock
// held around each handler call, each thread holds one handler and waits for the other.
TEST(EventTests, HandlersOnTwoThreadsThatRaiseEachOthersEventsDoNotDeadlock)
{
    Event<> first;
    Event<> second;
    Subscription a = first.Subscribe([&] { second.Raise(); });
    Subscription b = second.Subscribe([&] { std::this_thread::yield(); });
    Subscription c = second.Subscribe([&] {
        // The other way round: second's handler raises first, whose handler raises second.
        thread_local int nesting = 0;
        // Stops the endless chain on each thread: at depth 0 this handler raises first, whose
        // handler raises second again, and there the depth is 1, so the call returns.
        if (nesting++ == 0)
            first.Raise();
        --nesting;
    });
    std::promise<void> finished;
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i)
            first.Raise();
        finished.set_value();
    });
    for (int i = 0; i < 2000; ++i)
        second.Raise();
    const bool done = finished.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the raisers deadlocked";
    // Destroying a std::thread that is still joinable ends the process, so a worker that did not
    // finish in time is detached.
    if (done)
        worker.join();
    else
        worker.detach();
}

} // namespace Norvane

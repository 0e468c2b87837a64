/*
 * Checks that a posted action runs inline, on the posting thread and before Post returns, and that
 * an error thrown by the action comes back out of Post. The shared instance and a locally built
 * one are both exercised.
 */
#include "Norvane.App/Services/ImmediateUiDispatcher.h"
#include "Norvane.Core/Errors.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <stdexcept>
#include <thread>

using namespace Norvane;

TEST(ImmediateUiDispatcher, RunsBeforeReturningOnTheCallingThread)
{
    auto dispatcher = ImmediateUiDispatcher::Instance();
    EXPECT_EQ(dispatcher, ImmediateUiDispatcher::Instance());

    std::thread::id ranOn;
    std::thread worker([&] {
        dispatcher->Post([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, std::this_thread::get_id());
    });
    // The id is taken before join, because a joined std::thread no longer holds the id of the
    // thread it ran.
    const auto workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(ranOn, workerId);

    QObject context;
    bool ran = false;
    dispatcher->Post(&context, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(ImmediateUiDispatcher, ErrorsReachTheCallerAndAMissingActionIsRefused)
{
    ImmediateUiDispatcher dispatcher;
    EXPECT_THROW(dispatcher.Post([] { throw IoError(QStringLiteral("boom")); }), IoError);
    try {
        dispatcher.Post(std::function<void()> {});
        FAIL() << "no error";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), QStringLiteral("action"));
    }
}

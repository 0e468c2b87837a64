/*
 * Checks how work handed to the disk and network pools reports back through a QFuture, and how
 * cancellation reaches it. Results and exceptions must arrive with their own type, which FailureOf
 * tests by catching just the type it is given. The last two tests cover tokens cancelled before
 * the start and the one-way link from a parent source to its children.
 */
#include "Norvane.Core/Threading.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

namespace Norvane {
namespace {

// Callers name E, and T is deduced from the future. An exception of an unrelated type escapes and
// fails the test, while a future without error gives a marker text that matches no expected
// message.
template <typename E, typename T> QString FailureOf(QFuture<T> future)
{
    try {
        future.waitForFinished();
        // A QFuture<void> has no result() to read, so waiting alone must bring out its exception.
        if constexpr (!std::is_void_v<T>)
            future.result();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(ThreadingTests, RunAsyncGivesResultFromAPoolThread)
{
    QThread* const caller = QThread::currentThread();
    auto future = RunAsync(ThreadPools::Disk(), [caller] { return QThread::currentThread() != caller ? 42 : -1; });
    EXPECT_EQ(future.result(), 42);

    std::atomic<bool> ran { false };
    // The work writes to a local by reference, so the wait must come before the check and before
    // the test returns.
    auto voidFuture = RunAsync(ThreadPools::Network(), [&] { ran = true; });
    voidFuture.waitForFinished();
    EXPECT_TRUE(ran);
    EXPECT_NE(ThreadPools::Disk(), ThreadPools::Network());
}

TEST(ThreadingTests, RunAsyncKeepsTheExceptionType)
{
    // The explicit int return type is needed because a lambda that only throws would be deduced as
    // void. The next check covers that void form.
    EXPECT_EQ(FailureOf<FileNotFoundError>(
                  RunAsync(ThreadPools::Disk(), []() -> int { throw FileNotFoundError(QStringLiteral("gone")); })),
        "gone");
    EXPECT_EQ(FailureOf<AccessDeniedError>(
                  RunAsync(ThreadPools::Disk(), [] { throw AccessDeniedError(QStringLiteral("no")); })),
        "no");
    EXPECT_EQ(FailureOf<OperationCanceledError>(RunAsync(ThreadPools::Disk(), [] { throw OperationCanceledError(); })),
        "The operation was canceled.");
    EXPECT_EQ(FailureOf<NotSupportedError>(FailedFuture<QString>(NotSupportedError(QStringLiteral("ns")))), "ns");
    EXPECT_EQ(FailureOf<IoError>(RunInline([]() -> int { throw IoError(QStringLiteral("io")); })), "io");
    EXPECT_EQ(RunInline([] { return 7; }).result(), 7);
}

TEST(ThreadingTests, RunAsyncHonoursAPreCancelledToken)
{
    CancellationSource source;
    // Stopping before the call means the work must not run at all, which the untouched flag
    // proves.
    source.request_stop();
    std::atomic<bool> ran { false };
    auto future = RunAsync(
        ThreadPools::Disk(),
        [&] {
            ran = true;
            return 1;
        },
        source.get_token());
    EXPECT_EQ(FailureOf<OperationCanceledError>(future), "The operation was canceled.");
    EXPECT_FALSE(ran);
    EXPECT_THROW(ThrowIfCancellationRequested(source.get_token()), OperationCanceledError);
    EXPECT_NO_THROW(ThrowIfCancellationRequested(CancellationToken()));
}

TEST(ThreadingTests, LinkedSourceFollowsItsParentButNotTheOtherWay)
{
    CancellationSource parent;
    LinkedCancellationSource child(parent.get_token());
    LinkedCancellationSource sibling(parent.get_token());
    // Cancelling one child must leave the parent and the other child alone; cancelling the parent
    // then reaches the sibling.
    child.Cancel();
    EXPECT_TRUE(child.Token().stop_requested());
    EXPECT_FALSE(parent.stop_requested());
    EXPECT_FALSE(sibling.Token().stop_requested());
    parent.request_stop();
    EXPECT_TRUE(sibling.Token().stop_requested());

    CancellationSource cancelledFirst;
    cancelledFirst.request_stop();
    // Linking to a parent that has already stopped gives a child that starts out cancelled.
    EXPECT_TRUE(LinkedCancellationSource(cancelledFirst.get_token()).Token().stop_requested());
}

} // namespace Norvane

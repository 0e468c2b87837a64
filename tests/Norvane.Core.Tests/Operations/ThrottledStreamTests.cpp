/*
 * Checks how long a reader waits to keep to a limit in bytes per second, first as plain arithmetic
 * in RateLimiter and then through ThrottledStream. The stream tests that read data share a
 * FakeClock with the stream; waits are recorded and move its time forward, so a schedule can be
 * checked to the millisecond. For the cancel test the wait blocks until another thread requests a
 * stop.
 */
#include "Norvane.Core/Operations/RateLimiter.h"
#include "Norvane.Core/Operations/ThrottledStream.h"
#include "Support/FakeClock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// An endless source of zeros that counts nothing; the clock is what the tests look at.
class Zeros final : public ReadStream
{
public:
    explicit Zeros(qint64 size)
        : m_left(size)
    {
    }
    qint64 Read(char* buffer, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, m_left);
        std::memset(buffer, 0, static_cast<size_t>(n));
        m_left -= n;
        return n;
    }

private:
    qint64 m_left;
};

TEST(RateLimiter, MillisecondsToWait)
{
    // The wait is bytes * 1000 / limit less the elapsed time, but not below 0: 65536 bytes at
    // 102400 per second are due after 640 ms, so at 40 ms there are 600 left. A limit of zero or
    // less means no waiting.
    struct Case
    {
        qint64 limit, bytes, elapsed, expected;
    };
    for (const Case& c : { Case { 65536, 65536, 1000, 0 }, Case { 32768, 65536, 1000, 1000 },
             Case { 102400, 65536, 40, 600 }, Case { 0, 65536, 0, 0 }, Case { -5, 65536, 0, 0 }, Case { 1024, 0, 0, 0 },
             Case { 1024, 1024, 5000, 0 }, Case { 1000, 4'000'000'000'000'000, 0, 4'000'000'000'000'000 },
             // absurd totals saturate instead of overflowing
             Case { 3, std::numeric_limits<qint64>::max() / 2, 0, std::numeric_limits<qint64>::max() } }) {
        EXPECT_EQ(RateLimiter(c.limit).MillisecondsToWait(c.bytes, c.elapsed), c.expected)
            << c.limit << " " << c.bytes << " " << c.elapsed;
    }
}

TEST(ThrottledStream, ScheduleAtOneMebibytePerSecond)
{
    auto clock = std::make_shared<FakeClock>();
    const qint64 start = clock->NowMilliseconds();
    ThrottledStream stream(std::make_unique<Zeros>(16 * 65536), 1048576, {}, {}, clock);
    std::vector<char> buffer(65536);
    // Reads are timed by the running total: 62.5 ms each gives 62, 125, 187 and finally 1000.
    // Rounding down per read would end at 992.
    for (qint64 k = 1; k <= 16; ++k) {
        ASSERT_EQ(stream.Read(buffer.data(), 65536), 65536);
        EXPECT_EQ(clock->NowMilliseconds() - start, k * 65536000 / 1048576) << "read " << k;
    }
    const QList<qint64> waitsBefore = clock->Waits();
    EXPECT_EQ(stream.Read(buffer.data(), 65536), 0);
    EXPECT_EQ(clock->Waits(), waitsBefore) << "the end of the stream never waits";
}

TEST(ThrottledStream, SlowSourceEarnsCreditButPausedTimeDoesNot)
{
    auto clock = std::make_shared<FakeClock>();
    PauseTokenSource gate(clock);
    ThrottledStream stream(std::make_unique<Zeros>(1 << 20), 65536, {}, gate.Token(), clock);
    std::vector<char> buffer(65536);

    clock->Advance(1000); // a slow source: the first second is already spent
    stream.Read(buffer.data(), 65536);
    EXPECT_TRUE(clock->Waits().isEmpty());

    gate.Pause();
    clock->Advance(5000); // paused: this is not transfer time
    gate.Resume();
    // 131072 bytes are due at 2000 ms, and 1000 ms of unpaused time have passed. Counting the
    // pause would give 6000 ms and no wait.
    stream.Read(buffer.data(), 65536);
    EXPECT_EQ(clock->Waits(), QList<qint64> { 1000 });
}

TEST(ThrottledStream, CancelEndsTheWait)
{
    auto clock = std::make_shared<FakeClock>();
    clock->SetBlockWaits(true);
    CancellationSource cancel;
    ThrottledStream stream(std::make_unique<Zeros>(65536), 1024, cancel.get_token(), {}, clock);
    // Stops once the wait, 64 seconds at this limit, has begun. Declared after clock and cancel,
    // the thread is joined before they are destroyed.
    std::jthread canceller([&] {
        ASSERT_TRUE(clock->WaitStarted().Wait());
        cancel.request_stop();
    });
    std::vector<char> buffer(65536);
    EXPECT_THROW(stream.Read(buffer.data(), 65536), OperationCanceledError);
}

TEST(ThrottledStream, RefusesNoStream)
{
    try {
        ThrottledStream stream(nullptr, 1, {});
        FAIL() << "no error";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), QStringLiteral("inner"));
    }
}

} // namespace

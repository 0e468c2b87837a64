/*
 * Checks a point in time kept as 100 ns ticks since the start of year 1, together with an offset
 * from UTC in minutes. Conversions from and to timespec, time_t, milliseconds and QDateTime are
 * tested around the 1970 epoch, where rounding must go towards the past, and at the ends of the
 * range, where values clamp. Comparison and hashing use the instant alone; the offset only matters
 * for the local time shown.
 */
#include "Norvane.Core/DateTimeOffset.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <limits>

namespace Norvane {
namespace {
constexpr qint64 Epoch = DateTimeOffset::UnixEpochTicks;
constexpr qint64 Second = DateTimeOffset::TicksPerSecond;
} // namespace

TEST(DateTimeOffsetTests, TimespecRoundTripsIncludingBefore1970)
{
    struct Case
    {
        time_t Seconds;
        long Nanoseconds;
        qint64 Ticks;
    };
    // In the second row 500 ns are 5 ticks. The last row is the start of year 1, which is tick 0.
    const std::vector<Case> table {
        { 0, 0, Epoch },
        { 1, 500, Epoch + Second + 5 },
        { 1'700'000'000, 123'456'700, Epoch + 1'700'000'000 * Second + 1'234'567 },
        { -1, 0, Epoch - Second },
        // Half a second before the epoch: the second is floored, the fraction stays positive.
        { -1, 500'000'000, Epoch - Second / 2 },
        { -62'135'596'800, 0, 0 },
    };
    for (const auto& c : table) {
        // Names the failing row by its ticks, since the checks below are the same for each row.
        SCOPED_TRACE(c.Ticks);
        const timespec in { c.Seconds, c.Nanoseconds };
        const DateTimeOffset value = DateTimeOffset::FromTimespec(in);
        EXPECT_EQ(value.UtcTicks(), c.Ticks);
        EXPECT_EQ(value.OffsetMinutes(), 0);
        const timespec out = value.ToTimespec();
        EXPECT_EQ(out.tv_sec, c.Seconds);
        // Ticks hold 100 ns, so the last two digits of nanoseconds are dropped.
        EXPECT_EQ(out.tv_nsec, c.Nanoseconds / 100 * 100);
    }
}

TEST(DateTimeOffsetTests, TimeTFloorsTowardsThePast)
{
    EXPECT_EQ(DateTimeOffset::FromTimeT(-86'400).UtcTicks(), Epoch - 86'400 * Second);
    EXPECT_EQ(DateTimeOffset::FromTimeT(-86'400).ToTimeT(), -86'400);
    // One tick before the epoch belongs to second -1; plain integer division would round it to 0.
    EXPECT_EQ(DateTimeOffset(Epoch - 1, 0).ToTimeT(), -1);
    // The last tick of the first second still belongs to second 0.
    EXPECT_EQ(DateTimeOffset(Epoch + Second - 1, 0).ToTimeT(), 0);
    EXPECT_EQ(DateTimeOffset(Epoch - 1, 0).ToUnixMilliseconds(), -1);
    // One millisecond is 10'000 ticks.
    EXPECT_EQ(DateTimeOffset::FromUnixMilliseconds(-1).UtcTicks(), Epoch - 10'000);
    EXPECT_EQ(DateTimeOffset::FromTimeT(0), DateTimeOffset::FromUtcTicks(Epoch));
}

TEST(DateTimeOffsetTests, TimesBeyondTheRangeClampToItsEnds)
{
    constexpr qint64 lastSecond = 253'402'300'799; // 9999-12-31T23:59:59Z
    constexpr qint64 firstSecond = -62'135'596'800; // 0001-01-01T00:00:00Z
    EXPECT_EQ(DateTimeOffset::FromTimeT(lastSecond).ToTimeT(), lastSecond);
    EXPECT_EQ(DateTimeOffset::FromTimeT(lastSecond + 1), DateTimeOffset::MaxValue());
    // Multiplying this by the ticks per second would overflow 64 bits, so the range has to be
    // checked before the multiplication.
    EXPECT_EQ(DateTimeOffset::FromTimeT(std::numeric_limits<time_t>::max()), DateTimeOffset::MaxValue());
    EXPECT_EQ(DateTimeOffset::FromTimeT(firstSecond), DateTimeOffset::MinValue());
    EXPECT_EQ(DateTimeOffset::FromTimeT(firstSecond - 1), DateTimeOffset::MinValue());
    EXPECT_EQ(DateTimeOffset::FromTimeT(std::numeric_limits<time_t>::min()), DateTimeOffset::MinValue());
    // The fraction is cut to 9'999'999 ticks, which is the very last tick of the year 9999.
    EXPECT_EQ(DateTimeOffset::FromTimespec({ lastSecond, 999'999'999 }), DateTimeOffset::MaxValue());
    // 10^15 seconds would be 10^22 ticks, while a qint64 ends near 9.2 * 10^18.
    EXPECT_EQ(DateTimeOffset::FromTimespec({ 1'000'000'000'000'000, 0 }), DateTimeOffset::MaxValue());
    EXPECT_EQ(DateTimeOffset::FromUnixMilliseconds(std::numeric_limits<qint64>::max()), DateTimeOffset::MaxValue());
    EXPECT_EQ(DateTimeOffset::FromUnixMilliseconds(std::numeric_limits<qint64>::min()), DateTimeOffset::MinValue());
    // QDateTime can hold years on both sides of the range, so this conversion has to clamp as
    // well.
    EXPECT_EQ(
        DateTimeOffset::FromQDateTime(QDateTime(QDate(20000, 1, 1), QTime(0, 0), Qt::UTC)), DateTimeOffset::MaxValue());
    EXPECT_EQ(
        DateTimeOffset::FromQDateTime(QDateTime(QDate(-5, 1, 1), QTime(0, 0), Qt::UTC)), DateTimeOffset::MinValue());
}

TEST(DateTimeOffsetTests, QDateTimeKeepsInstantAndOffset)
{
    const QDateTime utc(QDate(2024, 2, 29), QTime(13, 45, 30, 250), Qt::UTC);
    const DateTimeOffset fromUtc = DateTimeOffset::FromQDateTime(utc);
    EXPECT_EQ(fromUtc.OffsetMinutes(), 0);
    EXPECT_EQ(fromUtc.ToUnixMilliseconds(), utc.toMSecsSinceEpoch());
    EXPECT_EQ(fromUtc.ToQDateTime(), utc);

    // Two and a half hours are 9000 seconds, stored as 150 minutes. The local time moves from
    // 13:45:30.250 to 16:15:30.250 while the instant stays the same.
    const QDateTime plusTwo = utc.toOffsetFromUtc(2 * 3600 + 30 * 60);
    const DateTimeOffset fromPlusTwo = DateTimeOffset::FromQDateTime(plusTwo);
    EXPECT_EQ(fromPlusTwo.OffsetMinutes(), 150);
    EXPECT_EQ(fromPlusTwo, fromUtc);
    const QDateTime back = fromPlusTwo.ToQDateTime();
    EXPECT_EQ(back.offsetFromUtc(), 150 * 60);
    EXPECT_EQ(back.time(), QTime(16, 15, 30, 250));
    // QDateTime compares instants too, so this holds although the two offsets differ.
    EXPECT_EQ(back, utc);

    const QDateTime before1970(QDate(1969, 7, 20), QTime(20, 17, 40), Qt::UTC);
    EXPECT_EQ(DateTimeOffset::FromQDateTime(before1970).ToTimeT(), before1970.toSecsSinceEpoch());
    EXPECT_EQ(DateTimeOffset::FromQDateTime(before1970).ToQDateTime(), before1970);

    // An invalid QDateTime becomes the smallest value and raises no error.
    EXPECT_EQ(DateTimeOffset::FromQDateTime(QDateTime()), DateTimeOffset::MinValue());
    EXPECT_EQ(DateTimeOffset::MinValue().ToQDateTime().date(), QDate(1, 1, 1));
    EXPECT_EQ(DateTimeOffset::MaxValue().ToQDateTime().date(), QDate(9999, 12, 31));
}

TEST(DateTimeOffsetTests, EqualityAndOrderFollowTheInstantOnly)
{
    const DateTimeOffset a(Epoch + 100 * Second, 0);
    const DateTimeOffset sameInstantElsewhere(Epoch + 100 * Second, -300);
    // Its local clock reads almost ten hours earlier than that of a, so comparing local times
    // would reverse the order.
    const DateTimeOffset later(Epoch + 101 * Second, -600);
    EXPECT_EQ(a, sameInstantElsewhere);
    // Equal values must hash alike, or a QHash lookup could miss a key stored with another offset.
    EXPECT_EQ(qHash(a), qHash(sameInstantElsewhere));
    EXPECT_LT(a, later);
    EXPECT_GT(later, sameInstantElsewhere);
    EXPECT_EQ(DateTimeOffset(), DateTimeOffset::MinValue());
    EXPECT_LT(DateTimeOffset::MinValue(), DateTimeOffset::FromTimeT(0));
    EXPECT_EQ(a.AddTicks(Second), DateTimeOffset(Epoch + 101 * Second, 0));
    EXPECT_EQ(sameInstantElsewhere.ToUniversal().OffsetMinutes(), 0);
}

TEST(DateTimeOffsetTests, UtcNowIsNearTheSystemClock)
{
    // Reading the system clock before and after gives bounds for the value without a fake clock.
    const std::time_t before = std::time(nullptr);
    const DateTimeOffset now = DateTimeOffset::UtcNow();
    const std::time_t after = std::time(nullptr);
    // time() reads the kernel's coarse clock, which may still show the previous second
    // when the precise clock has already moved on.
    EXPECT_GE(now.ToTimeT(), before);
    EXPECT_LE(now.ToTimeT(), after + 1);
    EXPECT_EQ(now.OffsetMinutes(), 0);
}

} // namespace Norvane

/*
 * Converts between 100 ns ticks counted from year 1 and the Unix-based times of the C library,
 * std::chrono and Qt. Times handed in by callers pass through FromUnitsSinceEpoch, which limits
 * them to the supported range. The way out subtracts the epoch and rounds down with FloorDiv, so a
 * part finer than the target unit is dropped toward the past on both sides of 1970.
 */
#include "Norvane.Core/DateTimeOffset.h"

#include <QTimeZone>

#include <algorithm>
#include <chrono>

namespace Norvane {

namespace {
// Floor division, so instants before 1970 convert to the right second.
qint64 FloorDiv(qint64 a, qint64 b)
{
    // C++ division truncates toward zero: -1 / 10'000'000 is 0 with a remainder, and as the signs
    // differ the result is lowered to -1.
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Times from outside (a file system, an archive, a server) can lie far beyond the years
// 1 to 9999; they become the nearest end of the range instead of overflowing.
DateTimeOffset FromUnitsSinceEpoch(qint64 units, qint64 ticksPerUnit, qint64 extraTicks = 0)
{
    constexpr qint64 minRelative = -DateTimeOffset::UnixEpochTicks;
    constexpr qint64 maxRelative = DateTimeOffset::MaxTicks - DateTimeOffset::UnixEpochTicks;
    // Both limits are tested in whole units before the multiplication below, which therefore
    // cannot overflow.
    if (units < FloorDiv(minRelative, ticksPerUnit))
        return DateTimeOffset::MinValue();
    if (units > maxRelative / ticksPerUnit)
        return DateTimeOffset::MaxValue();
    const qint64 relative = std::clamp(units * ticksPerUnit + extraTicks, minRelative, maxRelative);
    return { DateTimeOffset::UnixEpochTicks + relative, 0 };
}
} // namespace

DateTimeOffset DateTimeOffset::UtcNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    return { UnixEpochTicks + ticks, 0 };
}

DateTimeOffset DateTimeOffset::FromTimeT(std::time_t seconds)
{
    return FromUnitsSinceEpoch(static_cast<qint64>(seconds), TicksPerSecond);
}

DateTimeOffset DateTimeOffset::FromTimespec(const timespec& ts)
{
    return FromUnitsSinceEpoch(static_cast<qint64>(ts.tv_sec), TicksPerSecond, ts.tv_nsec / 100);
}

DateTimeOffset DateTimeOffset::FromUnixMilliseconds(qint64 ms)
{
    return FromUnitsSinceEpoch(ms, TicksPerMillisecond);
}

DateTimeOffset DateTimeOffset::FromQDateTime(const QDateTime& value)
{
    if (!value.isValid())
        return {};
    // The instant is limited to the range first, then the offset is put back on, in whole minutes.
    const DateTimeOffset instant = FromUnitsSinceEpoch(value.toMSecsSinceEpoch(), TicksPerMillisecond);
    return { instant.UtcTicks(), value.offsetFromUtc() / 60 };
}

std::time_t DateTimeOffset::ToTimeT() const
{
    return static_cast<std::time_t>(FloorDiv(m_utcTicks - UnixEpochTicks, TicksPerSecond));
}

timespec DateTimeOffset::ToTimespec() const
{
    const qint64 rel = m_utcTicks - UnixEpochTicks;
    // Rounding down keeps the nanoseconds non-negative: one tick before 1970 becomes second -1
    // with 999'999'900 ns.
    const qint64 sec = FloorDiv(rel, TicksPerSecond);
    timespec ts {};
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>((rel - sec * TicksPerSecond) * 100);
    return ts;
}

qint64 DateTimeOffset::ToUnixMilliseconds() const
{
    return FloorDiv(m_utcTicks - UnixEpochTicks, TicksPerMillisecond);
}

QDateTime DateTimeOffset::ToQDateTime() const
{
    // Ticks below a millisecond are lost here, so a round trip through QDateTime may give a
    // slightly earlier instant.
    return QDateTime::fromMSecsSinceEpoch(ToUnixMilliseconds(), Qt::OffsetFromUTC, m_offsetMinutes * 60);
}

} // namespace Norvane

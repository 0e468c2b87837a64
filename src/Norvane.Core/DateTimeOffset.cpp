#include "Norvane.Core/DateTimeOffset.h"

#include <QTimeZone>

#include <chrono>

namespace Norvane {

namespace {
// Floor division, so instants before 1970 convert to the right second.
qint64 FloorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
} // namespace

DateTimeOffset DateTimeOffset::UtcNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    return {UnixEpochTicks + ticks, 0};
}

DateTimeOffset DateTimeOffset::FromTimeT(std::time_t seconds)
{
    return {UnixEpochTicks + static_cast<qint64>(seconds) * TicksPerSecond, 0};
}

DateTimeOffset DateTimeOffset::FromTimespec(const timespec& ts)
{
    return {UnixEpochTicks + static_cast<qint64>(ts.tv_sec) * TicksPerSecond + ts.tv_nsec / 100, 0};
}

DateTimeOffset DateTimeOffset::FromUnixMilliseconds(qint64 ms)
{
    return {UnixEpochTicks + ms * TicksPerMillisecond, 0};
}

DateTimeOffset DateTimeOffset::FromQDateTime(const QDateTime& value)
{
    if (!value.isValid())
        return {};
    return {UnixEpochTicks + value.toMSecsSinceEpoch() * TicksPerMillisecond, value.offsetFromUtc() / 60};
}

std::time_t DateTimeOffset::ToTimeT() const
{
    return static_cast<std::time_t>(FloorDiv(m_utcTicks - UnixEpochTicks, TicksPerSecond));
}

timespec DateTimeOffset::ToTimespec() const
{
    const qint64 rel = m_utcTicks - UnixEpochTicks;
    const qint64 sec = FloorDiv(rel, TicksPerSecond);
    timespec ts{};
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
    return QDateTime::fromMSecsSinceEpoch(ToUnixMilliseconds(), Qt::OffsetFromUTC, m_offsetMinutes * 60);
}

} // namespace Norvane

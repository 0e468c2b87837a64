#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <compare>
#include <ctime>

namespace Norvane {

// An instant as UTC ticks of 100 ns since 0001-01-01T00:00:00Z, with the offset (minutes)
// of the clock that reported it. Equality and order compare instants only.
class DateTimeOffset
{
public:
    static constexpr qint64 TicksPerSecond = 10'000'000;
    static constexpr qint64 TicksPerMillisecond = 10'000;
    static constexpr qint64 UnixEpochTicks = 621'355'968'000'000'000;
    static constexpr qint64 MaxTicks = 3'155'378'975'999'999'999;

    constexpr DateTimeOffset() = default;
    constexpr DateTimeOffset(qint64 utcTicks, int offsetMinutes) : m_utcTicks(utcTicks), m_offsetMinutes(offsetMinutes) {}

    static constexpr DateTimeOffset MinValue() { return {}; }
    static constexpr DateTimeOffset MaxValue() { return {MaxTicks, 0}; }
    static DateTimeOffset UtcNow();
    static DateTimeOffset FromUtcTicks(qint64 ticks) { return {ticks, 0}; }
    static DateTimeOffset FromTimeT(std::time_t seconds);
    static DateTimeOffset FromTimespec(const timespec& ts);
    static DateTimeOffset FromUnixMilliseconds(qint64 ms);
    // An invalid QDateTime gives the minimum value.
    static DateTimeOffset FromQDateTime(const QDateTime& value);

    constexpr qint64 UtcTicks() const { return m_utcTicks; }
    constexpr int OffsetMinutes() const { return m_offsetMinutes; }
    std::time_t ToTimeT() const;
    timespec ToTimespec() const;
    qint64 ToUnixMilliseconds() const;
    // In the value's own offset; the minimum value gives 0001-01-01.
    QDateTime ToQDateTime() const;
    DateTimeOffset ToUniversal() const { return {m_utcTicks, 0}; }
    DateTimeOffset AddTicks(qint64 ticks) const { return {m_utcTicks + ticks, m_offsetMinutes}; }

    constexpr bool operator==(const DateTimeOffset& other) const { return m_utcTicks == other.m_utcTicks; }
    constexpr std::strong_ordering operator<=>(const DateTimeOffset& other) const { return m_utcTicks <=> other.m_utcTicks; }

private:
    qint64 m_utcTicks = 0;
    int m_offsetMinutes = 0;
};

inline size_t qHash(const DateTimeOffset& value, size_t seed = 0) noexcept
{
    return ::qHash(value.UtcTicks(), seed);
}

} // namespace Norvane

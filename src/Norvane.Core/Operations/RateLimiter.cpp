/*
 * Turns a running byte count into the wait still owed, by comparing the time those bytes should
 * take with the time elapsed.
 */
#include "Norvane.Core/Operations/RateLimiter.h"

#include <limits>

namespace Norvane {

qint64 RateLimiter::MillisecondsToWait(qint64 bytes, qint64 elapsedMilliseconds) const
{
    if (m_bytesPerSecond <= 0 || bytes <= 0)
        return 0;
    // bytes * 1000 / limit, truncating, without overflowing for very large byte counts.
    const qint64 whole = bytes / m_bytesPerSecond;
    if (whole > (std::numeric_limits<qint64>::max() - 1000) / 1000)
        return std::numeric_limits<qint64>::max();
    // 2500 bytes at 1000 per second give 2000 + 500 ms; with 2100 elapsed, 400 remain.
    const qint64 due = whole * 1000 + bytes % m_bytesPerSecond * 1000 / m_bytesPerSecond;
    const qint64 wait = due - elapsedMilliseconds;
    return wait > 0 ? wait : 0;
}

} // namespace Norvane

#include "Norvane.Core/Operations/RateLimiter.h"

namespace Norvane {

qint64 RateLimiter::MillisecondsToWait(qint64 bytes, qint64 elapsedMilliseconds) const
{
    if (m_bytesPerSecond <= 0 || bytes <= 0)
        return 0;
    // bytes * 1000 / limit without overflowing for very large byte counts; truncating.
    const qint64 due = bytes / m_bytesPerSecond * 1000 + bytes % m_bytesPerSecond * 1000 / m_bytesPerSecond;
    const qint64 wait = due - elapsedMilliseconds;
    return wait > 0 ? wait : 0;
}

} // namespace Norvane

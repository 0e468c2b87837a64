/*
 * Paces reads by sleeping after the data has arrived. Each Read adds to a running total, and the
 * limiter compares that total with the unpaused time since construction, so the limit holds for
 * the average and not for each call.
 */
#include "Norvane.Core/Operations/ThrottledStream.h"

#include <algorithm>

namespace Norvane {

ThrottledStream::ThrottledStream(std::unique_ptr<ReadStream> inner, qint64 bytesPerSecond, CancellationToken token,
    PauseToken pause, std::shared_ptr<IMonotonicClock> clock)
    : m_inner(std::move(inner))
    , m_limiter(bytesPerSecond)
    , m_token(std::move(token))
    , m_pause(pause)
    , m_clock(clock ? std::move(clock) : IMonotonicClock::Steady())
{
    if (!m_inner)
        throw ArgumentError(QStringLiteral("inner"));
    m_start = m_clock->NowMilliseconds();
    m_pausedAtStart = m_pause.PausedMilliseconds();
}

qint64 ThrottledStream::Read(char* buffer, qint64 maxSize)
{
    const qint64 n = m_inner->Read(buffer, maxSize);
    if (n <= 0)
        return n;
    m_total += n;
    // Re-measured after every wait: a pause that began during the wait moves the target.
    for (;;) {
        // 5000 ms since the start with 1000 of them paused leave 4000 active.
        const qint64 active = m_clock->NowMilliseconds() - m_start - (m_pause.PausedMilliseconds() - m_pausedAtStart);
        const qint64 wait = m_limiter.MillisecondsToWait(m_total, active);
        if (wait <= 0)
            break;
        m_clock->Wait(std::min(wait, MaxWaitMilliseconds), m_token);
    }
    return n;
}

} // namespace Norvane

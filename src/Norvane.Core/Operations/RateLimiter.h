#pragma once

#include <QtGlobal>

namespace Norvane {

// How long a reader must wait so that `bytes` read in `elapsedMilliseconds` do not arrive
// faster, on average, than the limit. A limit of 0 or less means no limit.
class RateLimiter
{
public:
    explicit RateLimiter(qint64 bytesPerSecond)
        : m_bytesPerSecond(bytesPerSecond)
    {
    }

    qint64 BytesPerSecond() const { return m_bytesPerSecond; }
    qint64 MillisecondsToWait(qint64 bytes, qint64 elapsedMilliseconds) const;

private:
    qint64 m_bytesPerSecond;
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/Operations/MonotonicClock.h"
#include "Norvane.Core/Operations/PauseToken.h"
#include "Norvane.Core/Operations/RateLimiter.h"

#include <memory>

namespace Norvane {

// A read stream held to a speed limit: after every read it waits until the bytes read since
// it was opened no longer arrive faster, on average, than the limit. Time lost to a slow
// source counts as credit; time the job spent paused does not. The wait honours the token
// (OperationCanceledError). Owns the inner stream.
class ThrottledStream final : public ReadStream
{
public:
    // Waits longer than this are cut to it.
    static constexpr qint64 MaxWaitMilliseconds = 2'147'483'647;

    ThrottledStream(std::unique_ptr<ReadStream> inner, qint64 bytesPerSecond, CancellationToken token,
        PauseToken pause = {}, std::shared_ptr<IMonotonicClock> clock = nullptr);

    qint64 Read(char* buffer, qint64 maxSize) override;
    std::optional<qint64> Length() const override { return m_inner->Length(); }
    void Close() override { m_inner->Close(); }

private:
    std::unique_ptr<ReadStream> m_inner;
    RateLimiter m_limiter;
    CancellationToken m_token;
    PauseToken m_pause;
    std::shared_ptr<IMonotonicClock> m_clock;
    qint64 m_start;
    qint64 m_pausedAtStart;
    qint64 m_total = 0;
};

} // namespace Norvane

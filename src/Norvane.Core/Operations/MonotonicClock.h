#pragma once

#include "Norvane.Core/Threading.h"

#include <QtGlobal>

#include <memory>

namespace Norvane {

// The stopwatch and the timed wait that jobs pace themselves with. Tests put a fake one in
// so that schedules can be checked without sleeping.
class IMonotonicClock
{
public:
    virtual ~IMonotonicClock() = default;
    // Milliseconds from an arbitrary fixed start; never goes backwards.
    virtual qint64 NowMilliseconds() const = 0;
    // Waits the given time; throws OperationCanceledError as soon as the token is cancelled.
    virtual void Wait(qint64 milliseconds, CancellationToken token) = 0;

    // The process's steady clock.
    static std::shared_ptr<IMonotonicClock> Steady();
};

} // namespace Norvane

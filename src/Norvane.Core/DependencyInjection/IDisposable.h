#pragma once

namespace Norvane {

// Services that hold something to release at the end of the process (a worker process,
// a connection) implement this; the container calls it in reverse creation order.
class IDisposable
{
public:
    virtual ~IDisposable() = default;
    virtual void Dispose() = 0;
};

} // namespace Norvane

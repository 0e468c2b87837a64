#pragma once

#include <QObject>

#include <functional>

namespace Norvane {

// Hands work to the UI thread. Models whose state is bound by views change that state only
// inside posted work, so they need no lock.
class IUiDispatcher
{
public:
    virtual ~IUiDispatcher() = default;

    // Runs the action on the UI thread; the caller must not rely on it having run when Post
    // returns. A missing action is an ArgumentError ("action").
    virtual void Post(std::function<void()> action) = 0;

    // Same, but the action is dropped when `context` has been destroyed before it runs, so
    // work posted for a closed window or a disposed model never reaches it.
    virtual void Post(const QObject* context, std::function<void()> action) = 0;
};

} // namespace Norvane

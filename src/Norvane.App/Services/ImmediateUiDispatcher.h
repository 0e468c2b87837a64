#pragma once

#include "Norvane.App/Services/IUiDispatcher.h"

#include <memory>

namespace Norvane {

// Runs posted work at once on the calling thread, for models used without a window.
// Errors of the action reach the caller of Post.
class ImmediateUiDispatcher final : public IUiDispatcher
{
public:
    // The one shared instance for models constructed without a dispatcher.
    static std::shared_ptr<ImmediateUiDispatcher> Instance();

    void Post(std::function<void()> action) override;
    void Post(const QObject* context, std::function<void()> action) override;
};

} // namespace Norvane

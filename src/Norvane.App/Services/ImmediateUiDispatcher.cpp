#include "Norvane.App/Services/ImmediateUiDispatcher.h"

#include "Norvane.Core/Errors.h"

namespace Norvane {

std::shared_ptr<ImmediateUiDispatcher> ImmediateUiDispatcher::Instance()
{
    static const auto instance = std::make_shared<ImmediateUiDispatcher>();
    return instance;
}

void ImmediateUiDispatcher::Post(std::function<void()> action)
{
    if (!action)
        throw ArgumentError(QStringLiteral("action"));
    action();
}

void ImmediateUiDispatcher::Post(const QObject* /*context*/, std::function<void()> action)
{
    // The caller holds the context while it posts, so it is alive when the action runs.
    Post(std::move(action));
}

} // namespace Norvane

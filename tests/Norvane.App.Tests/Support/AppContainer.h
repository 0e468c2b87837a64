#pragma once

// The container as the program builds it from the Core and App registrations, over the
// settings of whatever ScopedSettingsHome the test has set up.
#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"

#include <memory>

namespace Norvane::Testing {

inline std::shared_ptr<ServiceProvider> BuildAppContainer()
{
    ServiceCollection services;
    AddNorvaneCore(services);
    AddNorvaneApp(services);
    return services.BuildServiceProvider();
}

} // namespace Norvane::Testing

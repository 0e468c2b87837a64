#pragma once

#include "Norvane.Core/DependencyInjection/ServiceCollection.h"

namespace Norvane {

// The application layer's services (settings, view models, actions), added after
// AddNorvaneCore and before the desktop services.
ServiceCollection& AddNorvaneApp(ServiceCollection& services);

} // namespace Norvane

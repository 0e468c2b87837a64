#pragma once

#include "Norvane.Core/DependencyInjection/ServiceCollection.h"

namespace Norvane {

// The desktop implementations of the service interfaces (theme, UI dispatcher, recycle
// bin, …), added after AddNorvaneCore and AddNorvaneApp so that a single request gets them
// in place of the engine's defaults.
ServiceCollection& AddDesktopServices(ServiceCollection& services);

} // namespace Norvane

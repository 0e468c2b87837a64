#pragma once

#include "Norvane.Core/DependencyInjection/ServiceCollection.h"

namespace Norvane {

// The engine's services: file systems, settings store, jobs and tool engines, in the order
// that later layers rely on (a later registration of the same type wins a single request).
ServiceCollection& AddNorvaneCore(ServiceCollection& services);

} // namespace Norvane

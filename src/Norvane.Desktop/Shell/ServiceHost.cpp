#include "Norvane.Desktop/Shell/ServiceHost.h"

#include "Norvane.Core/DependencyInjection/ServiceProvider.h"

#include <atomic>

namespace Norvane {

namespace {

// Written once on the main thread before any other thread reads it; the atomic only keeps
// the reads of pool threads well defined.
std::shared_ptr<ServiceProvider>& Slot()
{
    static std::shared_ptr<ServiceProvider> slot;
    return slot;
}

std::atomic<ServiceProvider*> g_provider { nullptr };

} // namespace

void ServiceHost::Publish(std::shared_ptr<ServiceProvider> provider)
{
    if (g_provider.load() || !provider)
        return;
    Slot() = std::move(provider);
    g_provider.store(Slot().get());
}

ServiceProvider* ServiceHost::Provider()
{
    return g_provider.load();
}

void ServiceHost::ResetForTests()
{
    g_provider.store(nullptr);
    Slot().reset();
}

} // namespace Norvane

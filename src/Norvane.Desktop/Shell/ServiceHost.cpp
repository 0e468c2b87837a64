#include "Norvane.Desktop/Shell/ServiceHost.h"

#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/Threading.h"

#include <QThreadPool>
#include <QtGlobal>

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

void ServiceHost::Shutdown()
{
    std::shared_ptr<ServiceProvider> provider = Slot();
    if (!provider)
        return;
    // The remote providers are ready objects, which the container never disposes; their
    // sessions would otherwise be freed by the static destructors, after OpenSSL's own exit
    // clean-up has run.
    std::vector<std::shared_ptr<RemoteFileSystemProvider>> remotes;
    try {
        remotes = provider->GetServices<RemoteFileSystemProvider>();
    } catch (const std::exception& e) {
        qWarning("The remote providers could not be found: %s", e.what());
    }
    try {
        // Stops the queue first: a running job may still be using a session.
        provider->Dispose();
    } catch (const std::exception& e) {
        qWarning("A service failed to dispose: %s", e.what());
    }
    for (const auto& remote : remotes) {
        try {
            remote->Dispose();
        } catch (const std::exception& e) {
            qWarning("A remote session failed to close: %s", e.what());
        }
    }
    // A listing or read still in flight holds its session until it returns; the sessions are
    // aborted, so it returns soon. Bounded: a read that never returns must not keep the
    // program from ending.
    ThreadPools::Network()->waitForDone(5000);
    g_provider.store(nullptr);
    Slot().reset();
}

void ServiceHost::ResetForTests()
{
    g_provider.store(nullptr);
    Slot().reset();
}

} // namespace Norvane

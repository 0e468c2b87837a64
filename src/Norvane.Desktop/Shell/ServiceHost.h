#pragma once

#include <memory>

namespace Norvane {

class ServiceProvider;

// The process-wide service provider of the windowed program: published once, right after
// the services are built and before the UI loop starts, and let go by Shutdown once the main
// window has gone. The two elevated modes leave it empty. Windows, dialogs and rows that the
// container does not build find their services through it (MainWindow::Resolve).
class ServiceHost
{
public:
    // The first call publishes; later calls are ignored.
    static void Publish(std::shared_ptr<ServiceProvider> provider);
    // The published provider, or nullptr.
    static ServiceProvider* Provider();
    // Tears the published services down before main returns, while the libraries they use
    // (OpenSSL, libssh, libcurl) are still alive: the job queue and the other services the
    // container made, then every remote session, then the provider itself, so nothing of
    // theirs is left for the exit handlers. A second call, or none published, does nothing.
    static void Shutdown();
    // Forgets the provider so that a test can publish another; never called by the program.
    static void ResetForTests();
};

} // namespace Norvane

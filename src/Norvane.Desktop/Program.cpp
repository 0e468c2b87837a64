#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/DependencyInjection/ServiceCollection.h"
#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Core/Elevation/ElevatedCopyMode.h"
#include "Norvane.Core/Elevation/ElevatedWorker.h"
#include "Norvane.Core/Platform/ProcessTimeZone.h"
#include "Norvane.Core/Platform/SessionBus.h"
#include "Norvane.Core/Text/FileNameCodec.h"
#include "Norvane.Desktop/App.h"
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"
#include "Norvane.Desktop/Shell/MainWindow.h"
#include "Norvane.Desktop/Shell/ServiceHost.h"
#include "Norvane.Desktop/Shell/StartupTrace.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

namespace {

// Arguments as lossless text: a path with bytes that are not UTF-8 must still name the
// same file.
QStringList ArgumentsFrom(int argc, char** argv, int first)
{
    QStringList arguments;
    for (int i = first; i < argc; ++i)
        arguments.append(Norvane::DecodeFileName(QByteArrayView(argv[i])));
    return arguments;
}

// The two modes the program starts itself in with administrator rights. They build no
// application object, settings or services, and a malformed argument list ends with an
// error instead of opening a window as root.
std::optional<int> RunWindowlessMode(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--elevated-worker") == 0) {
        if (argc != 3) {
            std::fputs("--elevated-worker needs exactly one socket path.\n", stderr);
            return 2;
        }
        return Norvane::ElevatedWorker::Run(Norvane::DecodeFileName(QByteArrayView(argv[2])));
    }
    if (std::strcmp(argv[1], "--elevated-copy") == 0)
        return Norvane::RunElevatedCopy(ArgumentsFrom(argc, argv, 2));
    return std::nullopt;
}

// Tears the services down exactly once, also when the UI loop ends by an exception.
class HostDisposal
{
public:
    HostDisposal() = default;
    ~HostDisposal() { Norvane::ServiceHost::Shutdown(); }
    HostDisposal(const HostDisposal&) = delete;
    HostDisposal& operator=(const HostDisposal&) = delete;
};

int RunWindowed(int argc, char** argv)
{
    using namespace Norvane;
    StartupTrace::Begin();
    App::StartFontWarmUp();
    // The services are built, and the settings and language files read, while the application
    // connects to the display; none of them needs it. A failure to build them ends the start as
    // before; one reading a file is the UI thread's to report, when it asks.
    std::exception_ptr buildFailure;
    std::jthread hostBuilder([&buildFailure] {
        try {
            ServiceCollection services;
            AddNorvaneCore(services);
            AddNorvaneApp(services);
            AddDesktopServices(services);
            ServiceHost::Publish(services.BuildServiceProvider());
            StartupTrace::Mark(QStringLiteral("host built"));
        } catch (...) {
            buildFailure = std::current_exception();
            return;
        }
        try {
            ServiceHost::Provider()->GetService<ILocalizationService>();
        } catch (...) {
            // Nothing is kept of a failed creation: the UI thread's own request meets it again.
        }
    });

    App app(argc, argv);
    hostBuilder.join();
    if (buildFailure)
        std::rethrow_exception(buildFailure);
    // Declared after the application: the services are torn down while it still exists,
    // after the window has gone, and before main returns.
    HostDisposal disposal;
    std::unique_ptr<MainWindow> window = App::OnFrameworkInitializationCompleted();
    const int code = App::exec();
    window.reset();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // An ignored SIGCHLD is inherited across exec; it would reap the helpers the program
    // waits for, and their endings could not be learned.
    std::signal(SIGCHLD, SIG_DFL);
    Norvane::Platform::PinProcessTimeZone();
    if (const std::optional<int> code = RunWindowlessMode(argc, argv))
        return *code;
    Norvane::Platform::KeepSessionBusFromLaunching();
    return RunWindowed(argc, argv);
}

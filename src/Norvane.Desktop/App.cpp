#include "Norvane.Desktop/App.h"

#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Shell/MainWindow.h"
#include "Norvane.Desktop/Shell/ServiceHost.h"
#include "Norvane.Desktop/Shell/StartupTrace.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/DesktopLifetime.h"

#include <QDBusConnection>
#include <QFont>
#include <QFontDatabase>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>

#include <future>
#include <thread>

namespace Norvane {

namespace {

std::jthread& FontWarmUp()
{
    static std::jthread thread;
    return thread;
}

// Whether the Inter typeface is installed. Listing the fonts is the longest step between the
// toolkit and the window, and nothing needs a font before the window is built: the list is
// made on a thread of its own while the theme, the texts and the models are made. Not on the
// pool, where it could queue behind the session bus connection the UI thread must not wait for.
std::future<bool>& InterInstalled()
{
    static std::future<bool> installed;
    return installed;
}

void ApplyTypeface()
{
    if (InterInstalled().valid() && InterInstalled().get()) {
        QFont font(QStringLiteral("Inter"));
        font.setPointSizeF(QApplication::font().pointSizeF());
        QApplication::setFont(font);
    }
    InterInstalled() = {};
}

} // namespace

void App::StartFontWarmUp()
{
    FontWarmUp() = std::jthread([] { FcInit(); });
}

App::App(int& argc, char** argv)
    : QApplication(argc, argv)
{
    InterInstalled() = std::async(std::launch::async, [] {
        // The library's configuration is one shared object, loaded once whichever thread asks.
        if (FontWarmUp().joinable())
            FontWarmUp().join();
        return QFontDatabase::families().contains(QStringLiteral("Inter"));
    });
    // On a desktop display the first widget text wakes the accessibility bridge, which connects
    // to the session bus and makes the UI thread wait for it (without a bus, for the library's
    // attempt to launch one). Connecting now on a pool thread overlaps that wait with the fonts,
    // the theme and the models; the bridge then finds the connection made or nearly made.
    if (const QString platform = platformName();
        platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")))
        QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });
    setApplicationName(QStringLiteral("Norvane Varnock"));
    // Names the shipped norvane.desktop, so docks match the window and the progress signal to it.
    setDesktopFileName(QStringLiteral("norvane"));
    // Every menu bar of the program is drawn in its window. Without this, the first menu bar
    // built asks the desktop's session bus for a global menu (loading the bus library and
    // connecting, or failing to), which held the main window's construction for tens of ms.
    setAttribute(Qt::AA_DontUseNativeMenuBar);
    // Dark until the saved theme is applied.
    ThemeResources::Instance().SetVariant(ThemeVariant::Dark);
    ThemeResources::Instance().ApplyToApplication();
}

App::~App()
{
    // The font list must not outlive the application it asks.
    if (InterInstalled().valid())
        InterInstalled().wait();
}

std::unique_ptr<MainWindow> App::OnFrameworkInitializationCompleted()
{
    StartupTrace::Mark(QStringLiteral("Qt framework initialized"));
    ServiceProvider* services = ServiceHost::Provider();
    if (!services)
        throw InvalidOperationError(QStringLiteral("The services have not been built."));

    const auto theme = services->GetRequiredService<IThemeService>();
    theme->Apply(theme->Current());
    // Before any view exists: views show bare keys until the proxy is there.
    LocalizationProxy::Initialize(services->GetRequiredService<ILocalizationService>());
    StartupTrace::Mark(QStringLiteral("theme + localization ready"));

    const auto settings = services->GetRequiredService<IConfigService>();
    auto model = MainWindow::ResolveModel(*services);
    StartupTrace::Mark(QStringLiteral("view models resolved"));

    ApplyTypeface();
    auto window = std::make_unique<MainWindow>();
    window->SetDataContext(model);
    DesktopLifetime::SetMainWindow(window.get());
    StartupTrace::Mark(QStringLiteral("main window constructed"));
    window->StartPanels(settings->Current().LeftPanelPath(), settings->Current().RightPanelPath());
    // Opens when the loop runs; the panels fill in meanwhile.
    window->show();
    return window;
}

} // namespace Norvane

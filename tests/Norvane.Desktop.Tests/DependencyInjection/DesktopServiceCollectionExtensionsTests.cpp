#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/Services/IUiDispatcher.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/Operations/ITrashService.h"
#include "Norvane.Core/Platform/SystemTrashService.h"
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"
#include "Norvane.Desktop/Services/DesktopUiDispatcher.h"
#include "Norvane.Desktop/Themes/ThemeService.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Norvane;

namespace {

TEST(DesktopServiceCollection, TheDesktopLayerProvidesThemeDispatcherAndRecycleBin)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ScopedEnvironment environment { { "HOME", dir.path() }, { "XDG_CONFIG_HOME", dir.path() } };
    QDir().mkpath(dir.filePath(QStringLiteral("NorvaneVarnock")));
    {
        QFile file(dir.filePath(QStringLiteral("NorvaneVarnock/config.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"theme": "light"})");
    }

    {
        ServiceCollection services;
        AddNorvaneCore(services);
        AddNorvaneApp(services);
        AddDesktopServices(services);
        auto provider = services.BuildServiceProvider();
        const auto theme = provider->GetRequiredService<IThemeService>();
        EXPECT_NE(dynamic_cast<ThemeService*>(theme.get()), nullptr);
        EXPECT_EQ(theme->Current(), AppTheme::Light);
        EXPECT_NE(dynamic_cast<DesktopUiDispatcher*>(provider->GetRequiredService<IUiDispatcher>().get()), nullptr);
        // The last registration wins: whatever the engine registered before, trashing goes to
        // the system trash.
        EXPECT_NE(dynamic_cast<SystemTrashService*>(provider->GetRequiredService<ITrashService>().get()), nullptr);
        provider->Dispose();
    }
}

} // namespace

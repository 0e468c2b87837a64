/*
 * Builds the service container as the three layers register it, core first, then app, then
 * desktop, and checks which concrete classes come out behind the interfaces. The order matters
 * because a later registration of an interface replaces an earlier one. Each test first sets up a
 * temporary settings home, so that what the services read and write stays inside it, and disposes
 * the provider while that home still exists.
 */
#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Services/ConnectionGateway.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/Services/IUiDispatcher.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/Operations/IConflictResolver.h"
#include "Norvane.Core/Platform/ITrashService.h"
#include "Norvane.Core/Platform/SystemTrashService.h"
#include "Norvane.Core/Security/FileSecretStore.h"
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"
#include "Norvane.Desktop/Services/DesktopUiDispatcher.h"
#include "Norvane.Desktop/Services/DialogConflictResolver.h"
#include "Norvane.Desktop/Services/DialogService.h"
#include "Norvane.Desktop/Themes/ThemeService.h"

#include "Norvane.App.Tests/Support/ScriptedDialogService.h"
#include "ScopedSettingsHome.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

TEST(DesktopServiceCollection, TheDesktopLayerProvidesThemeDispatcherAndRecycleBin)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    // Written before the theme service is resolved, so that the service finds "light" when it
    // takes its first theme.
    home.WriteSettings(R"({"theme": "light"})");

    {
        // The provider and the resolved services live in this inner block, so their pointers are
        // released before the settings home is removed.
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
        // Questions go to the user, and so do the queue's conflicts (over the engine's skipper).
        EXPECT_NE(dynamic_cast<DialogService*>(provider->GetRequiredService<IDialogService>().get()), nullptr);
        EXPECT_NE(
            dynamic_cast<DialogConflictResolver*>(provider->GetRequiredService<IConflictResolver>().get()), nullptr);
        provider->Dispose();
    }
}

TEST(DesktopServiceCollection, PasswordsPersistBesideTheSettingsAndPanelsOpenThroughTheGateway)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    // Set before the provider is built, so the secret key lands under the test's folder and not in
    // the real user's data folder.
    const ScopedEnvironment data { { "XDG_DATA_HOME", home.Path() + QStringLiteral("/data") } };
    ServiceCollection services;
    AddNorvaneCore(services);
    AddNorvaneApp(services);
    AddDesktopServices(services);
    // Added after the desktop layer, so it replaces the real DialogService and no window can wait
    // for an answer.
    services.AddSingleton<IDialogService>(std::make_shared<Testing::ScriptedDialogService>());
    auto provider = services.BuildServiceProvider();
    const auto connections = provider->GetRequiredService<IConnectionService>();
    const auto* secrets = dynamic_cast<FileSecretStore*>(connections->Secrets().get());
    ASSERT_NE(secrets, nullptr);
    EXPECT_EQ(secrets->FilePath(), home.Path() + QStringLiteral("/NorvaneVarnock/secrets.json"));
    // Storing one password must leave a key file on disk. It belongs under data/NorvaneVarnock,
    // while secrets.json is under NorvaneVarnock in the home itself, so copying the settings
    // folder does not take the key along.
    connections->Secrets()->Set(QStringLiteral("id"), QStringLiteral("pw"));
    EXPECT_TRUE(QFile::exists(home.Path() + QStringLiteral("/data/NorvaneVarnock/secret.key")));
    EXPECT_NE(dynamic_cast<ConnectionGateway*>(provider->GetRequiredService<IConnectionGateway>().get()), nullptr);
    provider->Dispose();
}

} // namespace

#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"

#include "ScopedSettingsHome.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

TEST(AppServiceCollection, SettingsServiceLoadsThroughTheCoreStoreOnce)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    home.WriteSettings(R"({"theme": "Light"})");

    ServiceCollection services;
    AddNorvaneCore(services);
    AddNorvaneApp(services);
    auto provider = services.BuildServiceProvider();
    const auto service = provider->GetRequiredService<IConfigService>();
    EXPECT_EQ(service->Current().Theme(), QStringLiteral("Light"));
    EXPECT_EQ(&service->Store(), provider->GetRequiredService<IConfigStore>().get());
    EXPECT_EQ(provider->GetRequiredService<IConfigService>(), service);
    provider->Dispose();
}

} // namespace

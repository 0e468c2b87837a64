#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ScopedUserFolders.h"

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Tests;

namespace {

TEST(AppServiceCollection, SettingsServiceLoadsThroughTheCoreStoreOnce)
{
    QTemporaryDir dir;
    ScopedUserFolders folders(dir.path(), dir.path());
    {
        QDir().mkpath(dir.filePath(QStringLiteral("NorvaneVarnock")));
        QFile file(dir.filePath(QStringLiteral("NorvaneVarnock/config.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"theme": "Light"})");
    }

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

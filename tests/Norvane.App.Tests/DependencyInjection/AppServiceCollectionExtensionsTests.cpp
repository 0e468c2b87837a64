#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

TEST(AppServiceCollection, SettingsServiceLoadsThroughTheCoreStoreOnce)
{
    QTemporaryDir dir;
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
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

    qputenv("HOME", home);
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", config);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace

#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/IConfigStore.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/DependencyInjection/ServiceCollection.h"
#include "Norvane.Core/DependencyInjection/ServiceProvider.h"
#include "Norvane.Core/Security/ISecretStore.h"
#include "Norvane.Desktop/App.h"
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"
#include "Norvane.Desktop/Shell/MainWindow.h"
#include "Norvane.Desktop/Shell/ServiceHost.h"

#include "Shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <functional>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

NetworkConnectionConfig Record(const QString& id)
{
    NetworkConnectionConfig c;
    c.Id = id;
    c.Name = id;
    c.Protocol = QStringLiteral("sftp");
    c.Host = id + QStringLiteral(".example");
    c.Port = 22;
    c.Username = QStringLiteral("u");
    return c;
}

QString Password(const QString& id)
{
    return QStringLiteral("pw-") + id;
}

// One start of the program's window on the services a real start builds, the given work done
// while it is up, then the end: the secret store is read anew by the next start.
void RunOnce(const std::function<void(IConnectionService&, IConfigService&)>& work)
{
    ServiceCollection services;
    AddNorvaneCore(services);
    AddNorvaneApp(services);
    AddDesktopServices(services);
    services.AddSingleton<IDialogService>(std::static_pointer_cast<IDialogService>(std::make_shared<ExitDialogs>()));
    auto provider = services.BuildServiceProvider();
    ServiceHost::ResetForTests();
    ServiceHost::Publish(provider);
    {
        std::unique_ptr<MainWindow> window = App::OnFrameworkInitializationCompleted();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        work(*provider->GetRequiredService<IConnectionService>(), *provider->GetRequiredService<IConfigService>());
        window->close();
    }
    provider->Dispose();
    ServiceHost::ResetForTests();
}

QStringList StoredFor(IConnectionService& connections, const QStringList& ids)
{
    QStringList found;
    for (const QString& id : ids) {
        if (connections.StoredPassword(Record(id)) == Password(id))
            found << id;
    }
    return found;
}

// A password goes only with its record: a settings file set aside at start, a restart with
// fewer records or an import that drops some never costs the user a saved password.
TEST(SavedPasswords, OutliveASetAsideSettingsFileARestartAndAnImport)
{
    TemporaryUser user;
    const QStringList first { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    const QStringList all = first + QStringList { QStringLiteral("d") };
    QString settingsFile;

    RunOnce([&](IConnectionService& connections, IConfigService& config) {
        settingsFile = config.Store().FilePath();
        for (const QString& id : first) {
            connections.Save(Record(id));
            connections.StorePassword(Record(id), Password(id));
        }
    });
    ASSERT_FALSE(settingsFile.isEmpty());

    // A settings file cut short is set aside and the program starts with no record at all.
    QByteArray whole;
    {
        QFile file(settingsFile);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        whole = file.readAll();
        ASSERT_TRUE(file.resize(whole.size() / 2));
    }
    RunOnce([&](IConnectionService& connections, IConfigService&) {
        ASSERT_TRUE(connections.Connections().isEmpty());
        connections.Save(Record(QStringLiteral("d")));
        connections.StorePassword(Record(QStringLiteral("d")), Password(QStringLiteral("d")));
    });
    ASSERT_TRUE(QFile::exists(settingsFile + QStringLiteral(".bak")));

    // The next start holds one record; the three others' passwords stay all the same.
    RunOnce([&](IConnectionService& connections, IConfigService&) {
        EXPECT_EQ(connections.Connections().size(), 1);
        EXPECT_EQ(StoredFor(connections, all), all);
    });

    // The user mends the set-aside file and puts it back: the records find their passwords.
    {
        QFile file(settingsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole);
    }
    RunOnce([&](IConnectionService& connections, IConfigService& config) {
        EXPECT_EQ(connections.Connections().size(), 3);
        EXPECT_EQ(StoredFor(connections, first), first);

        // An import that holds only "a" replaces the list; the others' passwords are kept.
        NorvaneConfig imported;
        imported.Connections().append(Record(QStringLiteral("a")));
        const QString exported = user.Home() + QStringLiteral("/exported.json");
        config.Store().SaveTo(imported, exported);
        ASSERT_TRUE(config.Import(exported));
        EXPECT_EQ(connections.Connections().size(), 1);
    });
    RunOnce([&](IConnectionService& connections, IConfigService&) {
        EXPECT_EQ(connections.Connections().size(), 1);
        EXPECT_EQ(StoredFor(connections, all), all);
    });
}

} // namespace

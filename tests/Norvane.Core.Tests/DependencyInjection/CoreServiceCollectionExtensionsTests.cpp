/*
 * Builds the real service container of the core library and checks what it hands out. The first
 * test redirects the home and config directories to a temporary one, resolves services by
 * interface and compares paths, schemes and object identity. The second registers its own settings
 * store first and expects it to be kept.
 */
#include "Norvane.Core/Config/IConfigStore.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/Diagnostics/FileSessionLog.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"
#include "Norvane.Core/FileSystem/Remote/IHostKeyStore.h"
#include "Norvane.Core/FileSystem/Remote/ITlsTrustStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QDir>
#include <QTemporaryDir>

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

TEST(CoreServiceCollection, ResolvesEveryRegisteredService)
{
    QTemporaryDir dir;
    // Must be set before the services are created, because the expected config and log paths below
    // lie under this directory. The directory itself is declared earlier, so it is removed only
    // after the provider and this object are gone.
    const ScopedEnvironment environment { { "HOME", dir.path() },
        { "XDG_CONFIG_HOME", dir.filePath(QStringLiteral(".config")) } };
    ServiceCollection services;
    AddNorvaneCore(services);
    auto provider = services.BuildServiceProvider();

    const auto store = provider->GetRequiredService<IConfigStore>();
    EXPECT_EQ(store->FilePath(), dir.path() + QStringLiteral("/.config/NorvaneVarnock/config.json"));
    // A second request must return the same object.
    EXPECT_EQ(provider->GetRequiredService<IConfigStore>(), store);
    // The list keeps the order of registration: file, zip, then the remote providers from index 2
    // on.
    const auto providers = provider->GetServices<IFileSystemProvider>();
    ASSERT_GE(providers.size(), 3u);
    EXPECT_EQ(providers[0]->Scheme(), QStringLiteral("file"));
    EXPECT_EQ(providers[1]->Scheme(), QStringLiteral("zip"));
    // Each remote provider is one object under both registrations.
    const auto remotes = provider->GetServices<RemoteFileSystemProvider>();
    QStringList remoteSchemes;
    for (const auto& remote : remotes) {
        remoteSchemes.append(remote->Scheme());
        // Shared pointers compare by address, so a second object with the same scheme would not be
        // found.
        EXPECT_NE(std::find(providers.begin(), providers.end(), std::shared_ptr<IFileSystemProvider>(remote)),
            providers.end());
    }
    EXPECT_EQ(remoteSchemes, QStringList({ QStringLiteral("ftp"), QStringLiteral("sftp"), QStringLiteral("webdav") }));
    // Maps ftp to index 2, sftp to 3 and webdav to 4 of the full list.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(providers[size_t(2 + i)], std::shared_ptr<IFileSystemProvider>(remotes[size_t(i)]));
    // The cast shows which log class is registered and gives access to its file path.
    const auto log = std::dynamic_pointer_cast<FileSessionLog>(provider->GetRequiredService<ISessionLog>());
    ASSERT_TRUE(log);
    EXPECT_EQ(log->FilePath(), dir.path() + QStringLiteral("/.config/NorvaneVarnock/logs/session.log"));
    EXPECT_TRUE(provider->GetRequiredService<IHostKeyStore>());
    EXPECT_TRUE(provider->GetRequiredService<ITlsTrustStore>());
    const auto registry = provider->GetRequiredService<IVfsRegistry>();
    EXPECT_EQ(registry->GetProvider(VfsPath::FromLocal(QStringLiteral("/tmp"))), providers[0]);
    EXPECT_NE(provider->GetRequiredService<IVolumeService>(), nullptr);
    // Disposing here lets an error from a service fail the test; the destructor would only report
    // it.
    provider->Dispose();
}

TEST(CoreServiceCollection, KeepsASettingsStoreRegisteredBeforeIt)
{
    // A store that touches no disk; its only job is to be recognised by its address.
    class NullStore final : public IConfigStore
    {
    public:
        QString FilePath() const override { return QStringLiteral("/none/config.json"); }
        std::unique_ptr<NorvaneConfig> Load() override { return std::make_unique<NorvaneConfig>(); }
        void Save(const NorvaneConfig&) override { }
        void SaveTo(const NorvaneConfig&, const QString&) override { }
        std::unique_ptr<NorvaneConfig> TryLoadFrom(const QString&) override { return nullptr; }
    };
    auto own = std::make_shared<NullStore>();
    ServiceCollection services;
    services.AddSingleton<IConfigStore>(std::shared_ptr<IConfigStore>(own));
    // Has to run after the registration above, since the default store is added only where none is
    // present.
    AddNorvaneCore(services);
    auto provider = services.BuildServiceProvider();
    EXPECT_EQ(provider->GetRequiredService<IConfigStore>().get(), own.get());
    // A count of one shows that no default store was registered beside it.
    EXPECT_EQ(provider->GetServices<IConfigStore>().size(), 1u);
    provider->Dispose();
}

} // namespace

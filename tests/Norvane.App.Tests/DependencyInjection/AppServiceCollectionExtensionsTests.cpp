/*
 * Builds the application's container against a temporary settings folder and checks how its
 * services are wired together. Several tests resolve a service twice, or by two routes, and
 * compare the objects, because the parts only cooperate when they share one instance. The settings
 * folder has to exist, and be filled where a test needs it, before the services read it. Each test
 * disposes the container at its end, while the folder is still there.
 */
#include "Norvane.App/Services/IBookmarkService.h"
#include "Norvane.App/Services/IFileColorClassifier.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Connections/ConnectionService.h"
#include "Norvane.Core/Connections/ConnectionsFileSystemProvider.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/SearchFeedProvider.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"

#include "ScopedSettingsHome.h"
#include "Support/AppContainer.h"

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

TEST(AppServiceCollection, SettingsServiceLoadsThroughTheCoreStoreOnce)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    // Written before the container is built, so that the first load already finds the theme.
    home.WriteSettings(R"({"theme": "Light"})");

    auto provider = BuildAppContainer();
    const auto service = provider->GetRequiredService<IConfigService>();
    EXPECT_EQ(service->Current().Theme(), QStringLiteral("Light"));
    // Compares addresses: the service has to work on the container's own store, otherwise saving
    // through one and loading through the other could drift apart.
    EXPECT_EQ(&service->Store(), provider->GetRequiredService<IConfigStore>().get());
    EXPECT_EQ(provider->GetRequiredService<IConfigService>(), service);
    provider->Dispose();
}

TEST(AppServiceCollection, FileColoursFollowTheUsersRulesOverTheBuiltInSets)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    // The mask gives "*.log" the archive colour, a choice that can only come from this rule being
    // applied.
    home.WriteSettings(R"({"colorRules": [{"mask": "*.log", "color": "archive"}]})");

    auto provider = BuildAppContainer();
    const auto classifier = provider->GetRequiredService<IFileColorClassifier>();
    // Entries differ in nothing but their name, so a difference in the colour class must come from
    // the name.
    const auto entry = [](const char* name) {
        return FileSystemEntry { QString::fromUtf8(name), VfsPath::FromLocal(QStringLiteral("/x")), 0, {}, {},
            FileEntryAttributes::None, false, false };
    };
    EXPECT_EQ(classifier->Classify(entry("app.log")), FileColorClass::Archive);
    // No user rule matches "song.mp3", so the built-in sets decide; user rules add to them and do
    // not replace them.
    EXPECT_EQ(classifier->Classify(entry("song.mp3")), FileColorClass::Audio);
    provider->Dispose();
}

TEST(AppServiceCollection, SavedConnectionsUseTheSessionOnlyStoreAndListUnderNet)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    auto provider = BuildAppContainer();
    const auto connections = provider->GetRequiredService<IConnectionService>();
    // The casts look behind the interfaces to pin the concrete types the container picked.
    EXPECT_NE(dynamic_cast<ConnectionService*>(connections.get()), nullptr);
    EXPECT_NE(dynamic_cast<InMemorySecretStore*>(connections->Secrets().get()), nullptr);
    EXPECT_EQ(connections->Secrets(), provider->GetRequiredService<ISecretStore>());
    QStringList schemes;
    for (const auto& fs : provider->GetServices<IFileSystemProvider>())
        schemes << fs->Scheme();
    // "net" must come directly after "webdav" in registration order. Should both be missing, the
    // check still fails, as indexOf gives -1 on each side and -1 is not 0. The joined list is
    // printed on failure.
    EXPECT_EQ(schemes.indexOf(QStringLiteral("net")), schemes.indexOf(QStringLiteral("webdav")) + 1)
        << schemes.join(u',').toStdString();
    provider->Dispose();
}

} // namespace

TEST(AppServiceCollection, SearchResultsAreOneObjectForTheRegistryAndItsUsers)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    auto provider = BuildAppContainer();
    const auto feed = provider->GetRequiredService<SearchFeedProvider>();
    // Storing an empty result list still yields a listing path, and that path is enough to ask the
    // registry who serves it.
    const VfsPath listing = feed->Store({}, VfsPath::FromLocal(home.Path()), QStringLiteral("hits"));
    const auto registry = provider->GetRequiredService<IVfsRegistry>();
    // If the registry held a second feed object, it would know nothing of the listing stored in
    // this one.
    EXPECT_EQ(registry->GetProvider(listing), feed);
    EXPECT_TRUE(feed->Exists(listing, {}));
    // The results reach the other file systems through the container's registry.
    EXPECT_TRUE(feed->Exists(VfsPath::FromLocal(home.Path()), {}));

    provider->GetRequiredService<IBookmarkService>()->Add(BookmarkConfig { QStringLiteral("h"), home.Path(), {} });
    // No settings were written, so the one bookmark is the one just added. It is visible through
    // the configuration service because both work on the same live settings.
    EXPECT_EQ(provider->GetRequiredService<IConfigService>()->Current().Bookmarks().size(), 1);
    provider->Dispose();
}

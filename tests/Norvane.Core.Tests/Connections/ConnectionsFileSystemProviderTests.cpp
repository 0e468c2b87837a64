/*
 * Checks the provider that presents stored connections as folders of the "net" scheme, for reading
 * only. The fixture saves two records through a ConnectionService whose config store lies in a
 * temporary directory, then builds the provider on that service, so both tests start from the same
 * two entries. The first test reads the list through blocking and future-returning calls. The
 * second calls operations that would open or change something and compares the error text, then
 * looks at the service again to see that the records survived.
 */
#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Connections/ConnectionService.h"
#include "Norvane.Core/Connections/ConnectionsFileSystemProvider.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace Norvane {
namespace {

class ConnectionsFileSystemProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto config = std::make_shared<ConfigService>(std::make_shared<JsonConfigStore>(m_dir.path()));
        // The empty vector registers no remote provider, so the listing has to work from the
        // stored records alone.
        m_service = std::make_shared<ConnectionService>(
            config, std::make_shared<InMemorySecretStore>(), std::vector<std::shared_ptr<RemoteFileSystemProvider>> {});
        // The explicit std::tuple fixes the element type of the list, and the second pair of
        // braces converts to it. b2 has no name on purpose, to test the fallback to the host.
        for (const auto& [id, name, host] :
            { std::tuple { "a1", "Work", "work.example" }, { "b2", "", "home.example" } }) {
            NetworkConnectionConfig c;
            c.Id = QString::fromLatin1(id);
            c.Name = QString::fromLatin1(name);
            c.Host = QString::fromLatin1(host);
            m_service->Save(c);
        }
        m_net = std::make_shared<ConnectionsFileSystemProvider>(m_service);
    }

    // Declared first and so destroyed last: the directory outlives the service and the provider
    // built on it.
    QTemporaryDir m_dir;
    std::shared_ptr<ConnectionService> m_service;
    std::shared_ptr<ConnectionsFileSystemProvider> m_net;
};

TEST_F(ConnectionsFileSystemProviderTest, ListsOneFolderPerRecordInStoredOrder)
{
    EXPECT_EQ(m_net->Scheme(), QStringLiteral("net"));
    EXPECT_EQ(m_net->Capabilities(), ProviderCapabilities::None);
    const auto entries = m_net->EnumerateAsync(ConnectionsFileSystemProvider::Root(), {}).result();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Name, QStringLiteral("Work"));
    EXPECT_EQ(entries[1].Name, QStringLiteral("home.example")) << "an empty name shows the host";
    EXPECT_EQ(entries[1].Path, ConnectionsFileSystemProvider::NodePath(QStringLiteral("b2")));
    EXPECT_TRUE(entries[0].IsDirectory);
    EXPECT_EQ(entries[0].Size, 0);
    EXPECT_TRUE(m_net->Enumerate(VfsPath(QStringLiteral("net"), QString()), {}).size() == 2)
        << "empty path is the root";
    // A connection node has no children in this provider, so listing it gives an empty result and
    // not an error.
    EXPECT_TRUE(m_net->Enumerate(ConnectionsFileSystemProvider::NodePath(QStringLiteral("a1")), {}).isEmpty());

    // Stop is requested before the call, so Enumerate has to look at the token and throw even for
    // a list this short.
    CancellationSource cancelled;
    cancelled.request_stop();
    EXPECT_THROW(
        m_net->Enumerate(ConnectionsFileSystemProvider::Root(), cancelled.get_token()), OperationCanceledError);

    EXPECT_TRUE(m_net->ExistsAsync(ConnectionsFileSystemProvider::Root(), {}).result());
    EXPECT_TRUE(m_net->Exists(ConnectionsFileSystemProvider::NodePath(QStringLiteral("a1")), {}));
    // Ids are compared with case, so "A1" does not find "a1".
    EXPECT_FALSE(m_net->Exists(ConnectionsFileSystemProvider::NodePath(QStringLiteral("A1")), {}));
    EXPECT_EQ(m_net->GetEntry(ConnectionsFileSystemProvider::Root(), {})->Name, QStringLiteral("Connections"));
    EXPECT_EQ(m_net->GetEntry(ConnectionsFileSystemProvider::NodePath(QStringLiteral("b2")), {})->Name,
        QStringLiteral("home.example"));
    // An unknown id gives an empty optional through the future, not an exception.
    EXPECT_EQ(
        m_net->GetEntryAsync(ConnectionsFileSystemProvider::NodePath(QStringLiteral("zz")), {}).result(), std::nullopt);
}

TEST_F(ConnectionsFileSystemProviderTest, EveryChangeIsRefusedAtOnceWithItsReason)
{
    const VfsPath node = ConnectionsFileSystemProvider::NodePath(QStringLiteral("a1"));
    // The lambdas drop the returned futures, so the async methods must throw during the call
    // itself. A refusal that was only stored in a future would go unseen here and run into
    // ADD_FAILURE.
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "The connections list has no file content.", [&] { m_net->OpenReadAsync(node, {}); } },
        { "The connections list is read-only.", [&] { m_net->OpenWriteAsync(node, true, {}); } },
        { "The connections list is read-only.", [&] { m_net->CreateDirectoryAsync(node, {}); } },
        { "The connections list is read-only.", [&] { m_net->RenameAsync(node, node, {}); } },
        { "Remove connections from the connection manager.", [&] { m_net->DeleteAsync(node, true, {}); } },
        { "Remove connections from the connection manager.", [&] { m_net->Delete(node, true, {}); } },
        { "The connections list has no file content.", [&] { m_net->OpenRead(node, {}); } },
    };
    for (const auto& [message, call] : cases) {
        try {
            call();
            ADD_FAILURE() << message;
        } catch (const NotSupportedError& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(message));
        }
    }
    // The refused deletes must have left both records in the service.
    EXPECT_EQ(m_service->Connections().size(), 2);
    EXPECT_THROW(ConnectionsFileSystemProvider(nullptr), ArgumentError);
}

} // namespace
} // namespace Norvane

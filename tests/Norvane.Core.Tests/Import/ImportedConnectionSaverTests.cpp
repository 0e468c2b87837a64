/*
 * The test in this file drives the import from session files on disk to the saved settings file.
 * Session files and one already saved connection are set up first, then the found sessions are
 * handed to SaveNew twice. The saved list is compared as short signature strings, once in memory
 * after each save and once from a fresh store that reads the file.
 */
#include "Norvane.Core/Import/ImportedConnectionSaver.h"

#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Core/Connections/ConnectionService.h"
#include "Norvane.Core/Import/ConnectionImportService.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"

#include "ScopedSettingsHome.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

// Joins name and signature so that one string comparison covers name, protocol, host, port and
// user as well as the list order.
QStringList Signatures(const QList<NetworkConnectionConfig>& list)
{
    QStringList result;
    for (const NetworkConnectionConfig& c : list)
        result.append(c.Name.value_or(QString()) + QLatin1Char(' ') + ImportedConnectionSaver::Signature(c));
    return result;
}

// The whole road: sessions found in the home folder become saved connections in the
// settings file, and a second import of the same source adds nothing.
TEST(ImportedConnectionSaver, ImportingTwiceAddsNothingTheSecondTime)
{
    // Import is given only a source and no path, so this object must exist before the call and
    // outlive both imports.
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    home.Write(QStringLiteral(".putty/sessions/a"), "HostName=a.example\nUserName=ann\n");
    home.Write(QStringLiteral(".putty/sessions/b"), "HostName=B.EXAMPLE\nUserName=Bob\n");
    // Differs from session b only in name and letter case, so it must count as a duplicate within
    // the same batch.
    home.Write(QStringLiteral(".putty/sessions/b%20again"), "HostName=b.example\nUserName=bob\n");
    home.Write(QStringLiteral(".putty/sessions/c"), "HostName=c.example\nPortNumber=2222\n");

    ASSERT_TRUE(QDir(home.Path()).mkpath(QStringLiteral("NorvaneVarnock")));
    const auto config = std::make_shared<ConfigService>(
        std::make_shared<JsonConfigStore>(home.Path() + QStringLiteral("/NorvaneVarnock")));
    NetworkConnectionConfig saved;
    saved.Id = QStringLiteral("kept");
    saved.Name = QStringLiteral("Mine");
    saved.Protocol = QStringLiteral("SFTP");
    saved.Host = QStringLiteral("C.example");
    saved.Port = 2222;
    // Matches session c except for the case of protocol and host. With the duplicate b this leaves
    // two of the four sessions to add.
    config->Current().Connections().append(saved);
    ConnectionService connections(config, std::make_shared<InMemorySecretStore>(), {});

    const auto found = ConnectionImportService::Import(ImportSource::Putty);
    ASSERT_EQ(found.size(), 4);
    EXPECT_EQ(ImportedConnectionSaver::SaveNew(connections, found), 2);
    // Signatures keep the original spelling, as B.EXAMPLE and Bob show, so the case-blind
    // comparison happens elsewhere. A missing port becomes 22.
    const QStringList expected { "Mine SFTP|C.example|2222|", "a sftp|a.example|22|ann", "b sftp|B.EXAMPLE|22|Bob" };
    EXPECT_EQ(Signatures(connections.Connections()), expected);
    // Index 0 is the connection that was there before, since new ones are appended after it.
    const NetworkConnectionConfig& imported = connections.Connections().at(1);
    EXPECT_EQ(imported.Id->size(), 32);
    EXPECT_EQ(imported.Group, QString());
    EXPECT_FALSE(imported.Anonymous);
    EXPECT_FALSE(imported.ShowInDriveList);
    EXPECT_EQ(imported.PrivateKeyPath, QString());
    EXPECT_FALSE(connections.StoredPassword(imported));

    // The source is read again from disk, and all four sessions now match a saved entry.
    EXPECT_EQ(ImportedConnectionSaver::SaveNew(connections, ConnectionImportService::Import(ImportSource::Putty)), 0);
    EXPECT_EQ(Signatures(connections.Connections()), expected);
    // What was saved is in the settings file, not only in memory.
    const auto reloaded = JsonConfigStore(home.Path() + QStringLiteral("/NorvaneVarnock")).Load();
    EXPECT_EQ(Signatures(reloaded->Connections()), expected);
}

} // namespace

/*
 * Checks a provider that keeps stored search results as listings under "find" paths and serves
 * them through the ordinary file system calls. A test asks the owning provider for an entry,
 * stores it in the feed, then changes or breaks the file behind it before enumerating the listing.
 * Enumerate has to go back through the registry to each entry's own provider, so the feed and the
 * registry need one another, and the fixture ties them together. Paths that are not listings are
 * passed on to the provider of their scheme, while commands on a listing are refused.
 */
#include "Norvane.Core/FileSystem/SearchFeedProvider.h"

#include "FileSystem/LocalTestFiles.h"
#include "FileSystem/Remote/SshTestServer.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Support/MemoryFileSystemProvider.h"

#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <thread>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// A registry of the local disk, an in-memory file system that fails on demand, and the
// search results themselves, as the program registers them.
class SearchFeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // unusable folder.
        ASSERT_TRUE(m_dir.isValid());
        Build({});
    }

    // Replaces both the feed and the registry, so listings stored before the call are unknown
    // afterwards and ids start again at 1. A test that needs an extra provider must call this
    // before its first Store. The local and memory providers stay the same objects.
    void Build(std::vector<std::shared_ptr<IFileSystemProvider>> extra)
    {
        // The feed gets a function instead of the registry because the registry can only be built
        // once the feed exists. The lambda reads the member when it is called, by which time the
        // assignment below has filled it.
        feed = std::make_shared<SearchFeedProvider>([this] { return registry; });
        std::vector<std::shared_ptr<IFileSystemProvider>> all { local, memory, feed };
        all.insert(all.end(), extra.begin(), extra.end());
        registry = std::make_shared<VfsRegistry>(all);
    }

    QString Local(const QString& name) const { return m_dir.filePath(name); }
    // Takes a snapshot of the file as it is now. The optional is dereferenced unchecked, so the
    // file must already exist.
    FileSystemEntry Found(const QString& name) const { return *local->GetEntry(VfsPath::FromLocal(Local(name)), {}); }
    // Keeps the order of the entries, so comparing the names also checks how a listing is sorted.
    static QStringList Names(const QList<FileSystemEntry>& entries)
    {
        QStringList names;
        for (const FileSystemEntry& e : entries)
            names.append(e.Name);
        return names;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<LocalFileSystemProvider> local = std::make_shared<LocalFileSystemProvider>();
    std::shared_ptr<MemoryFileSystemProvider> memory = std::make_shared<MemoryFileSystemProvider>();
    std::shared_ptr<SearchFeedProvider> feed;
    // Owns the feed, while the feed's callback holds only a plain pointer to the fixture, so the
    // two do not keep each other alive.
    std::shared_ptr<IVfsRegistry> registry;
};

// The id is the authority of the path and the label is the last segment of its container. As the
// container is the searched folder plus the label, going up from the listing leads back to that
// folder.
TEST_F(SearchFeedTest, StoredListingsGetRisingIdsAndAFolderNamedByTheLabel)
{
    const VfsPath origin = VfsPath::FromLocal(m_dir.path());
    const VfsPath first = feed->Store({}, origin, QStringLiteral("*.txt"));
    const VfsPath second = feed->Store({}, origin, QStringLiteral("again"));
    EXPECT_EQ(first,
        VfsPath(
            QStringLiteral("find"), QStringLiteral("/"), origin.Append(QStringLiteral("*.txt")), QStringLiteral("1")));
    EXPECT_EQ(second.Authority(), QStringLiteral("2"));
    EXPECT_EQ(registry->GetProvider(first), feed);

    const auto entry = feed->GetEntry(first, {});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Name, QStringLiteral("*.txt"));
    EXPECT_EQ(entry->Path, first);
    EXPECT_TRUE(entry->IsDirectory);
    EXPECT_TRUE(feed->Exists(first, {}));

    // Without a container the folder has a name of its own; unknown ids are nothing.
    const VfsPath bare(QStringLiteral("find"), QStringLiteral("/"), std::nullopt, QStringLiteral("1"));
    // This path shares only the id with the stored one and is still found, so the lookup goes by
    // the authority, and the container serves just for the name.
    EXPECT_EQ(feed->GetEntry(bare, {})->Name, QStringLiteral("Search results"));
    // One path has no id at all and the other an id that was not given out. Enumerating them
    // yields an empty list, not an error.
    for (const VfsPath& unknown : { VfsPath(QStringLiteral("find"), QStringLiteral("/")),
             VfsPath(QStringLiteral("find"), QStringLiteral("/"), std::nullopt, QStringLiteral("99")) }) {
        EXPECT_FALSE(feed->Exists(unknown, {}));
        EXPECT_FALSE(feed->GetEntry(unknown, {}));
        EXPECT_TRUE(feed->Enumerate(unknown, {}).isEmpty());
    }
    // Caught by hand because EXPECT_THROW could not check which parameter is named.
    try {
        feed->Store({}, origin, QString());
        FAIL() << "an empty label was accepted";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), QStringLiteral("label"));
    }
    EXPECT_THROW(SearchFeedProvider(nullptr), ArgumentError);
}

// Store keeps entries as found, and Enumerate asks for each again. The test changes every kind of
// result between the two steps: deleted, grown, unreadable, and without a provider.
TEST_F(SearchFeedTest, ListingShowsTheFoundItemsAsTheyAreNow)
{
    // Local names are case-sensitive: both spellings are results of their own.
    for (const char* name : { "a.txt", "A.txt", "gone.txt", "grows.txt" })
        WriteBytes(Local(QString::fromUtf8(name)), "x");
    memory->AddFile(QStringLiteral("/locked.txt"), "12345");
    memory->AddFile(QStringLiteral("/broken.txt"), "1");
    const FileSystemEntry locked = *memory->GetEntry(memory->PathOf(QStringLiteral("/locked.txt")), {});
    // Built by hand because no registered provider serves the scheme "nowhere".
    const FileSystemEntry elsewhere { QStringLiteral("far.txt"),
        VfsPath(QStringLiteral("nowhere"), QStringLiteral("/far.txt")), 7, {}, {}, FileEntryAttributes::None, false,
        false };
    const VfsPath listing
        = feed->Store({ Found("a.txt"), Found("A.txt"), Found("gone.txt"), Found("grows.txt"), locked, elsewhere },
            VfsPath::FromLocal(m_dir.path()), QStringLiteral("found"));

    // The changes must come after Store, or the snapshots would already contain them.
    ASSERT_TRUE(QFile::remove(Local("gone.txt")));
    WriteBytes(Local("grows.txt"), "grown up");
    memory->FailOn(MemoryFileSystemProvider::Op::GetEntry, QStringLiteral("/locked.txt"),
        [] { throw AccessDeniedError(QStringLiteral("denied")); });
    // The new content makes the stored entry of 5 bytes differ from the current one. Without it
    // the comparison below would pass whether or not the entry had been refreshed.
    memory->AddFile(QStringLiteral("/locked.txt"), "now much longer");

    const QList<FileSystemEntry> shown = feed->Enumerate(listing, {});
    // Six results were stored and five are shown: the deleted file is dropped and the others keep
    // the order in which they were stored.
    EXPECT_EQ(Names(shown), (QStringList { "a.txt", "A.txt", "grows.txt", "locked.txt", "far.txt" }));
    // "grown up" has 8 bytes, where the stored entry had 1.
    EXPECT_EQ(shown[2].Size, 8);
    EXPECT_EQ(shown[3], locked); // could not be looked at: shown as found
    EXPECT_EQ(shown[4], elsewhere); // no file system for it any more
    EXPECT_EQ(feed->GetNameComparer(), NameComparer::Ordinal());

    // Any other failure ends the listing with that failure.
    const VfsPath broken = feed->Store({ *memory->GetEntry(memory->PathOf(QStringLiteral("/broken.txt")), {}) },
        memory->PathOf(QStringLiteral("/")), QStringLiteral("b"));
    // Set only after the entry was read for Store, since GetEntry on this path throws from here
    // on.
    memory->FailOn(MemoryFileSystemProvider::Op::GetEntry, QStringLiteral("/broken.txt"),
        [] { throw InvalidDataError(QStringLiteral("garbled")); });
    EXPECT_THROW(feed->Enumerate(broken, {}), InvalidDataError);

    CancellationSource cancel;
    // The token is stopped before the call, on a listing that has just been enumerated without
    // trouble, so only the token can cause the error.
    cancel.request_stop();
    EXPECT_THROW(feed->Enumerate(listing, cancel.get_token()), OperationCanceledError);
}

TEST_F(SearchFeedTest, CommandsActOnTheFoundItemsAndNeverOnTheListing)
{
    WriteBytes(Local("victim.txt"), "bye");
    const VfsPath item = VfsPath::FromLocal(Local("victim.txt"));
    const VfsPath listing = feed->Store({ Found("victim.txt") }, VfsPath::FromLocal(m_dir.path()), QStringLiteral("l"));

    // Other locations pass through to their own file system.
    EXPECT_EQ(Names(feed->Enumerate(VfsPath::FromLocal(m_dir.path()), {})), (QStringList { "victim.txt" }));
    EXPECT_TRUE(feed->Exists(item, {}));
    // "bye" has 3 bytes, so the answer comes from the disk.
    EXPECT_EQ(feed->GetEntry(item, {})->Size, 3);
    // Deleting through the feed removes the real file, which is why this comes after the checks
    // that still need it.
    feed->Delete(item, true, {});
    EXPECT_FALSE(QFile::exists(Local("victim.txt")));

    const QString refusal
        = QStringLiteral("A search-results folder is a virtual listing; operate on the found items themselves.");
    // Held as functions so that one loop can require the same error type and message from all of
    // them.
    const std::vector<std::function<void()>> writes {
        [&] { feed->OpenRead(listing, {}); },
        [&] { feed->OpenWrite(listing, true, {}); },
        [&] { feed->CreateDirectory(listing, {}); },
        [&] { feed->Delete(listing, true, {}); },
        [&] { feed->Rename(listing, item, {}); },
    };
    for (size_t i = 0; i < writes.size(); ++i) {
        // Names the failing operation by its index: 0 is OpenRead and 4 is Rename.
        SCOPED_TRACE(i);
        try {
            writes[i]();
            ADD_FAILURE() << "the listing itself was changed";
        } catch (const NotSupportedError& e) {
            EXPECT_EQ(e.Message(), refusal);
        }
    }
}

// Four threads store 50 listings each. If two calls took the same number, the set would hold fewer
// than 200 ids and the count would end short of 200.
TEST_F(SearchFeedTest, ListingsStoredAtOnceGetIdsOfTheirOwn)
{
    QSet<QString> ids;
    std::mutex mutex;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const VfsPath p = feed->Store({}, memory->PathOf(QStringLiteral("/")), QStringLiteral("x"));
                // Guards only the set, which is not thread-safe. Store runs outside the lock so
                // that the calls can really overlap.
                std::lock_guard lock(mutex);
                ids.insert(*p.Authority());
            }
        });
    }
    // Destroying a jthread joins it, so all ids are in the set before it is read without the lock.
    threads.clear();
    EXPECT_EQ(ids.size(), 200);
    EXPECT_TRUE(ids.contains(QStringLiteral("200")));
}

// A result on a server whose connection was closed after the search stays in the listing
// as it was found, and the other results are still shown fresh.
TEST_F(SearchFeedTest, ResultsSurviveAClosedConnection)
{
    const auto server = FindSshTestServer();
    NORVANE_REQUIRE_SSH_SERVER(server);
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    const auto store = std::make_shared<FileKnownHostsStore>(settings.path());
    const auto sftp = std::make_shared<RemoteFileSystemProvider>(std::make_shared<SftpSessionFactory>(store));
    // Makes a new feed whose registry also knows the server, so it has to precede the Store below.
    Build({ sftp });

    // The folder is created through the local disk and read back through the server, so both must
    // see the same files. The random name keeps runs apart.
    const QString folder = server->Home + QStringLiteral("/t-") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteBytes(folder + QStringLiteral("/remote.txt"), "on the server");
    WriteBytes(Local("here.txt"), "1");
    const VfsPath root = ConnectWithKey(*sftp, *store, *server, QStringLiteral("s1"));
    // Scheme and authority come from the connected root, which ties the path to that connection.
    const VfsPath remote(root.Scheme(), folder + QStringLiteral("/remote.txt"), std::nullopt, root.Authority());
    const auto found = sftp->GetEntry(remote, {});
    ASSERT_TRUE(found);
    const VfsPath listing = feed->Store({ *found, Found("here.txt") }, root, QStringLiteral("hits"));
    // With the connection open both results can be looked at, which gives the baseline for the
    // check after the disconnect.
    EXPECT_EQ(Names(feed->Enumerate(listing, {})), (QStringList { "remote.txt", "here.txt" }));

    sftp->Disconnect(QStringLiteral("s1"));
    WriteBytes(Local("here.txt"), "longer");
    const QList<FileSystemEntry> shown = feed->Enumerate(listing, {});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], *found);
    // "longer" has 6 bytes, so the local result was read again although the one before it could
    // not be.
    EXPECT_EQ(shown[1].Size, 6);
    sftp->Dispose();
    // No QTemporaryDir owns this folder, so it is removed by hand.
    QDir(folder).removeRecursively();
}

} // namespace

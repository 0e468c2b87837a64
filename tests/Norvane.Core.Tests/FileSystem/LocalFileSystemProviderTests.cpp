/*
 * Checks listing, renaming, deleting, folder creation, times and links of the local provider on
 * real files. Starting states are mostly built with system calls or test helpers, so that the
 * provider does not vouch for its own work. The listing forms are compared with one another and
 * with GetEntry, which must all describe an item alike. Several failures are checked twice, as an
 * exception from the direct call and as one rethrown by the future. The access checks need a user
 * bound by permission bits, so under root the last test starts this binary again as an
 * unprivileged user and hands it the folder through an environment variable.
 */
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include "FileSystem/LocalTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

using namespace Norvane;
using Norvane::Testing::ReadBytes;
using Norvane::Testing::WriteBytes;

namespace {

class LocalProviderTest : public Norvane::Testing::LocalFolderTest
{
protected:
    // The target is stored exactly as given and need not exist, which lets tests build dangling,
    // relative and self-referring links. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void MakeLink(const QString& target, const QString& relative) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Local(relative)).constData()), 0);
    }

    // Keyed by name, so the folder's order is lost and a name listed twice would be kept once.
    // Tests compare the map's size with the expected count before using at(), which throws for an
    // absent name.
    std::map<QString, FileSystemEntry> ListByName(const VfsPath& dir)
    {
        std::map<QString, FileSystemEntry> byName;
        for (const FileSystemEntry& e : m_provider.Enumerate(dir, {}))
            byName.emplace(e.Name, e);
        return byName;
    }
};

// The test folder must be on a case-sensitive file system; elsewhere the second write would land
// in the first file and the listing would hold one item. The capabilities are compared as a whole,
// so an added or removed flag fails here as well.
TEST_F(LocalProviderTest, DescribesItselfAsCaseSensitiveFileScheme)
{
    EXPECT_EQ(m_provider.Scheme(), QStringLiteral("file"));
    EXPECT_EQ(m_provider.Capabilities(),
        ProviderCapabilities::RandomWrite | ProviderCapabilities::Watch | ProviderCapabilities::RecursiveSize
            | ProviderCapabilities::CaseSensitive);
    EXPECT_EQ(m_provider.GetNameComparer(), NameComparer::Ordinal());

    // "a" and "A" are two files here, and both are listed.
    WriteBytes(Local("a"), "lower");
    WriteBytes(Local("A"), "upper");
    const auto listed = ListByName(Root());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.at("a").Size, 5);
    EXPECT_EQ(listed.at("A").Size, 5);
}

TEST_F(LocalProviderTest, ListsFilesAndFoldersWithTheirInformation)
{
    WriteBytes(Local("plain.txt"), "12345");
    WriteBytes(Local(".hidden"), "x");
    WriteBytes(Local("locked.txt"), "abc");
    // No write bit is left for anyone. The item is expected to be read-only whichever user runs
    // the test, even root, who could still write to it.
    ASSERT_EQ(::chmod(QFile::encodeName(Local("locked.txt")).constData(), 0444), 0);
    MakeDir("sub");
    WriteBytes(Local("sub/inner"), "ignored");

    // The uneven tick count makes a loss of precision visible, because the time read back is
    // compared for equality.
    const DateTimeOffset stamp = DateTimeOffset::FromTimeT(1'600'000'000).AddTicks(1234567);
    m_provider.SetModifiedTime(At("plain.txt"), stamp, {});

    const auto listed = ListByName(Root());
    // The four are plain.txt, .hidden, locked.txt and sub. The file inside sub is not among them,
    // since a listing covers one level only.
    ASSERT_EQ(listed.size(), 4u);

    const FileSystemEntry& plain = listed.at("plain.txt");
    EXPECT_EQ(plain.Path, At("plain.txt"));
    EXPECT_EQ(plain.Size, 5);
    EXPECT_EQ(plain.Modified, stamp);
    EXPECT_EQ(plain.Modified.OffsetMinutes(), 0);
    EXPECT_NE(plain.Created, DateTimeOffset::MinValue());
    EXPECT_EQ(plain.Attributes, FileEntryAttributes::None);
    EXPECT_FALSE(plain.IsDirectory);
    EXPECT_FALSE(plain.IsSymlink);

    EXPECT_EQ(listed.at(".hidden").Attributes, FileEntryAttributes::Hidden);
    EXPECT_EQ(listed.at("locked.txt").Attributes, FileEntryAttributes::ReadOnly);

    const FileSystemEntry& sub = listed.at("sub");
    EXPECT_TRUE(sub.IsDirectory);
    // File systems usually report a size of their own for a folder; an entry gives 0 instead.
    EXPECT_EQ(sub.Size, 0);
    EXPECT_EQ(sub.Path, At("sub"));

    // GetEntry builds the same entry as the listing.
    EXPECT_EQ(m_provider.GetEntry(At("plain.txt"), {}), plain);
    EXPECT_EQ(m_provider.GetEntry(At("sub"), {}), sub);
}

// Joining a folder and a name with a slash would give "//name" at the root, so the root is a case
// of its own. It has no parent to take a name from either, and its entry is called "/".
TEST_F(LocalProviderTest, ListingTheRootGivesSingleSlashPaths)
{
    const QList<FileSystemEntry> entries = m_provider.Enumerate(VfsPath::FromLocal(QStringLiteral("/")), {});
    // Without this check an empty result would pass the loop below untested.
    ASSERT_FALSE(entries.isEmpty());
    for (const FileSystemEntry& e : entries)
        EXPECT_EQ(e.Path.Path(), QStringLiteral("/") + e.Name);

    const std::optional<FileSystemEntry> root = m_provider.GetEntry(VfsPath::FromLocal(QStringLiteral("/")), {});
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Name, QStringLiteral("/"));
    EXPECT_TRUE(root->IsDirectory);
}

TEST_F(LocalProviderTest, SymbolicLinksAreReportedWithTheirTargetsInformation)
{
    WriteBytes(Local("target.txt"), "0123456789");
    MakeDir("folder");
    MakeLink(Local("target.txt"), "file-link");
    MakeLink(Local("folder"), "folder-link");
    MakeLink(Local("nowhere"), "dangling");
    // This link names itself, so resolving it fails even though the link exists.
    MakeLink(QStringLiteral("loop"), "loop");

    const auto listed = ListByName(Root());
    // Two real items and four links; the two that cannot be resolved count as well.
    ASSERT_EQ(listed.size(), 6u);

    const FileSystemEntry& fileLink = listed.at("file-link");
    EXPECT_TRUE(fileLink.IsSymlink);
    EXPECT_FALSE(fileLink.IsDirectory);
    // 10 is the length of the target's content. The link's own size would be the length of the
    // path stored in it.
    EXPECT_EQ(fileLink.Size, 10);

    const FileSystemEntry& folderLink = listed.at("folder-link");
    EXPECT_TRUE(folderLink.IsSymlink);
    EXPECT_TRUE(folderLink.IsDirectory);
    EXPECT_EQ(folderLink.Size, 0);

    // Links whose target cannot be reached are still listed, from the link's own data.
    for (const char* name : { "dangling", "loop" }) {
        const FileSystemEntry& link = listed.at(QString::fromLatin1(name));
        EXPECT_TRUE(link.IsSymlink) << name;
        EXPECT_FALSE(link.IsDirectory) << name;
        // Exists answers for the link itself, so an unreachable target does not make it false.
        EXPECT_TRUE(m_provider.Exists(link.Path, {})) << name;
        EXPECT_EQ(m_provider.GetEntry(link.Path, {}), link) << name;
    }

    EXPECT_TRUE(listed.at("target.txt") == m_provider.GetEntry(At("target.txt"), {}));
    EXPECT_FALSE(listed.at("target.txt").IsSymlink);
}

TEST_F(LocalProviderTest, EveryNameIsListedOrNamedAsLeftOut)
{
    // Bytes that are not UTF-8 and line breaks are ordinary names here; only a backslash
    // (a path would read it as a separator) cannot be listed, and it is named, not dropped.
    WriteBytes(Local("back\\slash"), "x");
    WriteBytes(Local("line\nbreak"), "x");
    WriteBytes(Local("cr\rname"), "x");
    // The byte e9 alone is not valid UTF-8. The name is put together as bytes and opened directly,
    // because writing it as ordinary text would encode it differently.
    const QByteArray latin1Name = QFile::encodeName(m_dir.path()) + "/caf\xe9";
    const int fd = ::open(latin1Name.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "latin", 5), 5);
    ::close(fd);
    WriteBytes(Local(QStringLiteral("caf\u00e9 ok")), "x");

    const DirectoryListing listing = m_provider.EnumerateListing(Root(), {});
    QStringList names;
    for (const FileSystemEntry& e : listing.Entries)
        names << e.Name;
    names.sort();
    // The expected text comes from the codec itself, so the test does not fix how an undecodable
    // byte is written.
    const QString escaped = DecodeFileName(QByteArrayView("caf\xe9"));
    QStringList expected { QStringLiteral("caf\u00e9 ok"), escaped, QStringLiteral("cr\rname"),
        QStringLiteral("line\nbreak") };
    expected.sort();
    EXPECT_EQ(names, expected);
    ASSERT_EQ(listing.Unlisted.size(), 1);
    EXPECT_EQ(listing.Unlisted[0].Name, QStringLiteral("back\\slash"));
    EXPECT_FALSE(listing.Unlisted[0].Reason.isEmpty());
    // Enumerate returns the same entries but has no place for the names left out; callers who need
    // those must use EnumerateListing.
    EXPECT_EQ(m_provider.Enumerate(Root(), {}), listing.Entries);

    // The escaped name addresses the very file again.
    const auto stream = m_provider.OpenRead(Root().AppendName(escaped, EntryNameRule::LocalListing), {});
    EXPECT_EQ(stream->ReadAll(), QByteArray("latin"));
}

// System calls take C strings, which end at the first NUL. Passed on unchecked, this path would
// mean the existing file "a", and Delete would remove it. That is why "a" is created first and
// must still be there at the end.
TEST_F(LocalProviderTest, PathsHoldingNulAreRefusedNotCutShort)
{
    WriteBytes(Local("a"), "x");
    const VfsPath withNul = VfsPath::FromLocal(Local("a") + QChar(u'\0') + QStringLiteral("tail"));
    EXPECT_THROW(m_provider.GetEntry(withNul, {}), ArgumentError);
    EXPECT_THROW(m_provider.OpenRead(withNul, {}), ArgumentError);
    EXPECT_THROW(m_provider.Delete(withNul, true, {}), ArgumentError);
    EXPECT_TRUE(QFile::exists(Local("a")));
}

TEST_F(LocalProviderTest, ListingFailuresOfTheFolderItself)
{
    WriteBytes(Local("file"), "x");
    EXPECT_THROW(m_provider.Enumerate(At("missing"), {}), DirectoryNotFoundError);
    // A file in place of the folder gives the same error as a missing folder.
    EXPECT_THROW(m_provider.Enumerate(At("file"), {}), DirectoryNotFoundError);
    try {
        m_provider.Enumerate(VfsPath(QStringLiteral("file"), QString()), {});
        FAIL() << "an empty path was accepted";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), QStringLiteral("directory"));
    }

    auto future = m_provider.EnumerateAsync(At("missing"), {});
    EXPECT_THROW(future.waitForFinished(), DirectoryNotFoundError);
}

TEST_F(LocalProviderTest, ListingHonoursCancellation)
{
    WriteBytes(Local("a"), "x");
    CancellationSource source;
    // Stopping before the call makes the outcome independent of timing: even a folder with one
    // item must not be listed.
    source.request_stop();
    EXPECT_THROW(m_provider.Enumerate(Root(), source.get_token()), OperationCanceledError);
    auto future = m_provider.EnumerateAsync(Root(), source.get_token());
    EXPECT_THROW(future.waitForFinished(), OperationCanceledError);

    auto ok = m_provider.EnumerateAsync(Root(), {});
    ASSERT_EQ(ok.result().size(), 1);
    EXPECT_EQ(ok.result().first().Name, QStringLiteral("a"));
}

// The item-by-item form hands over what the whole listing holds, in the same order, and
// fails as the listing does.
TEST_F(LocalProviderTest, EnumerateEachGivesTheListingsEntries)
{
    WriteBytes(Local("a"), "12");
    WriteBytes(Local(".b"), "x");
    MakeDir("sub");
    // Collects what the sink receives, taking each entry over by move. When EnumerateEach throws,
    // the partly filled list is lost with the exception, so the failure checks below see only the
    // error.
    const auto each = [&](const VfsPath& dir, CancellationToken token) {
        QList<FileSystemEntry> entries;
        m_provider.EnumerateEach(dir, token, [&](FileSystemEntry&& e) { entries.append(std::move(e)); });
        return entries;
    };
    const QList<FileSystemEntry> listed = m_provider.Enumerate(Root(), {});
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(each(Root(), {}), listed);

    EXPECT_THROW(each(At("missing"), {}), DirectoryNotFoundError);
    // "a" is a file, which the item-by-item form must refuse just as Enumerate does.
    EXPECT_THROW(each(At("a"), {}), DirectoryNotFoundError);
    CancellationSource source;
    source.request_stop();
    EXPECT_THROW(each(Root(), source.get_token()), OperationCanceledError);
}

// A folder big enough to be read on several threads and in several blocks still lists every
// item once, in the folder's own order, each with its own information: links (to a folder,
// dangling) and unlisted names included.
TEST_F(LocalProviderTest, BigFolderListsEveryItemWithItsOwnInformation)
{
    constexpr int Files = 9000;
    for (int i = 0; i < Files; ++i) {
        // Permissions alternate, so neighbours differ in their read-only flag as well as in size.
        // The mode given at creation applies to later opens; this descriptor stays writable, and
        // ftruncate works on the 0444 files too.
        const int fd = ::open(QFile::encodeName(Local(QStringLiteral("f%1").arg(i))).constData(),
            O_CREAT | O_WRONLY | O_CLOEXEC, i % 2 ? 0644 : 0444);
        ASSERT_GE(fd, 0);
        // The length repeats the number in the name, f4321 being 4321 bytes long, so information
        // attached to the wrong item is recognised. No data has to be written for it.
        ASSERT_EQ(::ftruncate(fd, i), 0);
        ::close(fd);
    }
    MakeDir("dir");
    MakeLink(Local("dir"), "to-dir");
    MakeLink(Local("gone"), "dangling");
    WriteBytes(Local("back\\slash"), "x");

    const DirectoryListing listing = m_provider.EnumerateListing(Root(), {});
    // The three extra entries are dir, to-dir and dangling; the name with the backslash goes to
    // Unlisted. That makes 9003.
    ASSERT_EQ(listing.Entries.size(), Files + 3);
    ASSERT_EQ(listing.Unlisted.size(), 1);
    EXPECT_EQ(listing.Unlisted[0].Name, QStringLiteral("back\\slash"));
    QSet<QString> names;
    for (const FileSystemEntry& entry : listing.Entries) {
        names.insert(entry.Name);
        EXPECT_EQ(entry.Path, Root().AppendName(entry.Name, EntryNameRule::LocalListing));
        // Each entry is compared with one fetched singly, so results mixed up between threads or
        // blocks would show.
        EXPECT_EQ(std::optional(entry), m_provider.GetEntry(entry.Path, {})) << entry.Name.toStdString();
    }
    // The set merges equal names. Its full size, together with the count checked above, means that
    // no item came twice in place of another.
    EXPECT_EQ(names.size(), Files + 3);

    // The order is the folder's: the item-by-item form and the names read alone agree.
    QList<FileSystemEntry> each;
    m_provider.EnumerateEach(Root(), {}, [&](FileSystemEntry&& e) { each.append(std::move(e)); });
    EXPECT_EQ(each, listing.Entries);
    QStringList folderOrder;
    // Unsorted keeps the order in which the folder is read, and System is needed for QDir to
    // include the dangling link. The comparison relies on the folder staying unchanged between the
    // readings.
    for (const QString& name :
        QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Unsorted)) {
        // QDir returns this name too, while the provider lists it only as left out, so it is
        // skipped to make the two orders comparable.
        if (name != QStringLiteral("back\\slash"))
            folderOrder.append(name);
    }
    QStringList listedOrder;
    for (const FileSystemEntry& entry : listing.Entries)
        listedOrder.append(entry.Name);
    EXPECT_EQ(listedOrder, folderOrder);
    for (const FileSystemEntry& entry : each) {
        if (entry.Name.startsWith(QLatin1Char('f'))) {
            EXPECT_EQ(entry.Size, entry.Name.mid(1).toLongLong()) << entry.Name.toStdString();
        }
    }

    CancellationSource source;
    source.request_stop();
    EXPECT_THROW(m_provider.EnumerateListing(Root(), source.get_token()), OperationCanceledError);

    // A cancel from the sink in the stream's second block ends it with the cancellation error,
    // and nothing is handed on after it.
    CancellationSource midway;
    qsizetype handed = 0;
    EXPECT_THROW(m_provider.EnumerateEach(Root(), midway.get_token(),
                     [&](FileSystemEntry&&) {
                         if (++handed == 5000)
                             midway.request_stop();
                     }),
        OperationCanceledError);
    // 4003 entries were still to come when the sink asked for the stop. An exact count shows that
    // not even entries already prepared were delivered afterwards.
    EXPECT_EQ(handed, 5000);
}

TEST_F(LocalProviderTest, ExistsAndGetEntryOfMissingItems)
{
    WriteBytes(Local("file"), "x");
    MakeDir("dir");
    EXPECT_TRUE(m_provider.Exists(At("file"), {}));
    EXPECT_TRUE(m_provider.Exists(At("dir"), {}));
    EXPECT_FALSE(m_provider.Exists(At("missing"), {}));
    // A path that runs through a file counts as missing, not as an error. Lack of permission is
    // treated differently: CheckDeniedAccess expects an exception there.
    EXPECT_FALSE(m_provider.Exists(At("file/below"), {}));
    EXPECT_EQ(m_provider.GetEntry(At("missing"), {}), std::nullopt);
    EXPECT_EQ(m_provider.GetEntryAsync(At("file/below"), {}).result(), std::nullopt);
    EXPECT_TRUE(m_provider.ExistsAsync(At("dir"), {}).result());
}

// ---- rename ----

struct RenameCase
{
    // The label becomes part of the test's name through the generator below, so it has to be
    // unique and made of letters, digits or underscores.
    const char* label;
    bool sourceIsFolder;
    bool destinationIsFolder;
};

class LocalProviderRenameTest : public LocalProviderTest, public ::testing::WithParamInterface<RenameCase>
{
};

// Covers the four pairings of file and folder. Whatever the pairing, the call must fail and leave
// both sides as they were.
TEST_P(LocalProviderRenameTest, NeverReplacesAnExistingDestination)
{
    const RenameCase& c = GetParam();
    if (c.sourceIsFolder) {
        MakeDir("src");
        WriteBytes(Local("src/inside"), "source content");
    } else {
        WriteBytes(Local("src"), "source content");
    }
    // An empty folder is what a plain rename(2) would silently replace.
    if (c.destinationIsFolder)
        MakeDir("dst");
    else
        WriteBytes(Local("dst"), "destination content");

    EXPECT_THROW(m_provider.Rename(At("src"), At("dst"), {}), IoError);
    // The second attempt starts from what the first one left, so it also depends on the first
    // having moved nothing.
    auto future = m_provider.RenameAsync(At("src"), At("dst"), {});
    EXPECT_THROW(future.waitForFinished(), IoError);

    if (c.sourceIsFolder)
        EXPECT_EQ(ReadBytes(Local("src/inside")), QByteArray("source content"));
    else
        EXPECT_EQ(ReadBytes(Local("src")), QByteArray("source content"));
    // An empty folder rules out that the source was moved into the destination instead of onto it.
    if (c.destinationIsFolder)
        EXPECT_TRUE(QDir(Local("dst")).isEmpty());
    else
        EXPECT_EQ(ReadBytes(Local("dst")), QByteArray("destination content"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LocalProviderRenameTest,
    ::testing::Values(RenameCase { "FileOntoFile", false, false }, RenameCase { "FileOntoFolder", false, true },
        RenameCase { "FolderOntoFolder", true, true }, RenameCase { "FolderOntoFile", true, false }),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LocalProviderTest, RenameMovesFilesFoldersAndLinks)
{
    WriteBytes(Local("a.txt"), "a");
    MakeDir("folder/deep");
    MakeDir("elsewhere");
    MakeLink(Local("nowhere"), "dangling");

    m_provider.Rename(At("a.txt"), At("b.txt"), {});
    m_provider.Rename(At("folder"), At("elsewhere/moved"), {});
    // The link points nowhere, so this works only if the link itself is renamed and not followed.
    // Its stored target must come through unchanged.
    m_provider.Rename(At("dangling"), At("still-dangling"), {});

    EXPECT_FALSE(QFile::exists(Local("a.txt")));
    EXPECT_EQ(ReadBytes(Local("b.txt")), QByteArray("a"));
    EXPECT_TRUE(QDir(Local("elsewhere/moved/deep")).exists());
    EXPECT_EQ(m_provider.ReadSymlinkTarget(At("still-dangling")), Local("nowhere"));

    EXPECT_THROW(m_provider.Rename(At("missing"), At("x"), {}), FileNotFoundError);
    try {
        m_provider.Rename(At("b.txt"), VfsPath(QStringLiteral("file"), QString()), {});
        FAIL() << "an empty destination was accepted";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), QStringLiteral("destination"));
    }
}

// ---- delete ----

TEST_F(LocalProviderTest, DeletingALinkToAFolderLeavesTheFoldersContents)
{
    // The folder "outside" lies beside the tree and is reached from it only through links, one
    // directly in the tree and one a level deeper. A third link is deleted by itself. A recursive
    // delete that followed any of them would take the two "keep" files.
    MakeDir("outside/nested");
    WriteBytes(Local("outside/keep.txt"), "keep");
    WriteBytes(Local("outside/nested/keep2.txt"), "keep");
    MakeDir("tree/sub");
    WriteBytes(Local("tree/sub/gone.txt"), "gone");
    MakeLink(Local("outside"), "tree/link-to-outside");
    MakeLink(Local("outside"), "tree/sub/another-link");
    MakeLink(Local("outside"), "top-link");

    m_provider.Delete(At("top-link"), true, {});
    // Exists is also true for a dangling link, so false means that the link itself is gone.
    EXPECT_FALSE(m_provider.Exists(At("top-link"), {}));
    m_provider.Delete(At("tree"), true, {});
    EXPECT_FALSE(m_provider.Exists(At("tree"), {}));

    EXPECT_EQ(ReadBytes(Local("outside/keep.txt")), QByteArray("keep"));
    EXPECT_EQ(ReadBytes(Local("outside/nested/keep2.txt")), QByteArray("keep"));
}

TEST_F(LocalProviderTest, DeleteOfFilesMissingPathsAndTheRecycleBinRequest)
{
    WriteBytes(Local("file"), "x");
    MakeDir("folder");
    // Removing an empty folder needs write permission on its parent, not on the folder, so 0555
    // must not get in the way.
    ASSERT_EQ(::chmod(QFile::encodeName(Local("folder")).constData(), 0555), 0);
    WriteBytes(Local("survivor"), "x");

    m_provider.Delete(At("file"), true, {});
    EXPECT_FALSE(QFile::exists(Local("file")));
    m_provider.Delete(At("folder"), true, {});
    EXPECT_FALSE(QFileInfo::exists(Local("folder")));
    // Deleting something that is not there counts as done, also when its parent folder is missing.
    EXPECT_NO_THROW(m_provider.Delete(At("missing"), true, {}));
    EXPECT_NO_THROW(m_provider.DeleteAsync(At("missing/below"), true, {}).waitForFinished());

    // Passing false asks for the recycle bin. The missing name must give the same error as the
    // existing one, so the refusal may not depend on what the path holds.
    for (const QString& name : { QStringLiteral("survivor"), QStringLiteral("missing") }) {
        try {
            m_provider.Delete(At(name), false, {});
            FAIL() << "recycle-bin deletion was accepted";
        } catch (const NotSupportedError& e) {
            EXPECT_EQ(
                e.Message(), QStringLiteral("Recycle-bin deletion is handled by the trash service, not the provider."));
        }
        auto future = m_provider.DeleteAsync(At(name), false, {});
        // No background work is started for a request that is refused anyway; the future comes
        // back already finished.
        EXPECT_TRUE(future.isFinished());
        EXPECT_THROW(future.waitForFinished(), NotSupportedError);
    }
    EXPECT_TRUE(QFile::exists(Local("survivor")));
}

// ---- folders and times ----

TEST_F(LocalProviderTest, CreateDirectoryMakesParentsAndAcceptsExistingFolders)
{
    m_provider.CreateDirectory(At("a/b/c"), {});
    EXPECT_TRUE(QDir(Local("a/b/c")).exists());
    // A folder that already exists is accepted without an error, whereas a file at the path or
    // along it, as below, is an IoError.
    EXPECT_NO_THROW(m_provider.CreateDirectoryAsync(At("a/b"), {}).waitForFinished());

    WriteBytes(Local("file"), "x");
    EXPECT_THROW(m_provider.CreateDirectory(At("file"), {}), IoError);
    EXPECT_THROW(m_provider.CreateDirectory(At("file/below"), {}), IoError);
}

TEST_F(LocalProviderTest, SetModifiedTimeFailsForMissingItems)
{
    EXPECT_THROW(m_provider.SetModifiedTime(At("missing"), DateTimeOffset::UtcNow(), {}), FileNotFoundError);
}

// ---- local-only members ----

TEST_F(LocalProviderTest, IdentitiesAndSymbolicLinkHelpers)
{
    WriteBytes(Local("file"), "x");
    ASSERT_EQ(::link(QFile::encodeName(Local("file")).constData(), QFile::encodeName(Local("hard")).constData()), 0);
    WriteBytes(Local("other"), "x");
    m_provider.CreateSymlink(At("soft"), QStringLiteral("file"));

    const auto identity = m_provider.FileIdentity(At("file"));
    ASSERT_TRUE(identity);
    EXPECT_EQ(m_provider.FileIdentity(At("hard")), identity);
    // Identity follows a symbolic link to its target, so the file, its hard link and the soft link
    // agree. "other" has the same content and still differs.
    EXPECT_EQ(m_provider.FileIdentity(At("soft")), identity);
    EXPECT_NE(m_provider.FileIdentity(At("other")), identity);
    EXPECT_EQ(m_provider.FileIdentity(At("missing")), std::nullopt);

    // The stored text comes back as written, neither made absolute nor resolved.
    EXPECT_EQ(m_provider.ReadSymlinkTarget(At("soft")), QStringLiteral("file"));
    EXPECT_THROW(m_provider.ReadSymlinkTarget(At("file")), IoError);
    // An existing link is not redirected to the new target.
    EXPECT_THROW(m_provider.CreateSymlink(At("soft"), QStringLiteral("other")), IoError);
}

// ---- access denied, seen by an unprivileged user ----

constexpr const char* DeniedRootVariable = "NORVANE_TEST_DENIED_ROOT";

// Expects a root with exactly three folders: "locked" without any access, "noexec" readable but
// not searchable, and "open". It uses a provider of its own and no fixture, because it runs either
// inside the test or in a separate process that knows only the path.
void CheckDeniedAccess(const QString& root)
{
    LocalFileSystemProvider provider;
    const auto at
        = [&](const char* relative) { return VfsPath::FromLocal(root + QLatin1Char('/') + QLatin1String(relative)); };

    // The folder itself cannot be read: the whole listing fails, nothing partial.
    EXPECT_THROW(provider.Enumerate(at("locked"), {}), AccessDeniedError);
    auto future = provider.EnumerateAsync(at("locked"), {});
    EXPECT_THROW(future.waitForFinished(), AccessDeniedError);

    // Its parent still lists all three folders.
    QStringList names;
    for (const FileSystemEntry& e : provider.Enumerate(VfsPath::FromLocal(root), {}))
        names << e.Name;
    names.sort();
    EXPECT_EQ(names, QStringList({ QStringLiteral("locked"), QStringLiteral("noexec"), QStringLiteral("open") }));

    // Names can be read but no item's information: each item is named as left out.
    const DirectoryListing noexec = provider.EnumerateListing(at("noexec"), {});
    // Reading a folder gives its names, but looking at an item needs search permission on the
    // folder. Here the listing succeeds without entries, and the item appears under Unlisted.
    EXPECT_TRUE(noexec.Entries.isEmpty());
    ASSERT_EQ(noexec.Unlisted.size(), 1);
    EXPECT_EQ(noexec.Unlisted[0].Name, QStringLiteral("x.txt"));
    EXPECT_EQ(provider.Enumerate(at("open"), {}).size(), 1);

    // An item that cannot be looked at is an error, never "not there".
    EXPECT_THROW(provider.GetEntry(at("locked/secret.txt"), {}), AccessDeniedError);
    EXPECT_THROW(provider.OpenRead(at("locked/secret.txt"), {}), AccessDeniedError);
    EXPECT_THROW(provider.OpenWrite(at("locked/new.txt"), true, {}), AccessDeniedError);
    // The contents cannot be read, so the delete must report that. The calling test later checks
    // that the secret file survived.
    EXPECT_THROW(provider.Delete(at("locked"), true, {}), AccessDeniedError);
}

// Runs only when the test below starts this binary as an unprivileged user.
TEST(LocalProviderAccessChild, DISABLED_Run)
{
    // The variable is set by the parent process. Run by hand without it, the test fails here
    // instead of checking paths built on an empty root.
    const QString root = qEnvironmentVariable(DeniedRootVariable);
    ASSERT_FALSE(root.isEmpty());
    CheckDeniedAccess(root);
}

TEST_F(LocalProviderTest, DeniedFolderFailsTheWholeListingForAnUnprivilegedUser)
{
    MakeDir("tree/open");
    MakeDir("tree/locked");
    MakeDir("tree/noexec");
    // The files go in before the permissions are tightened; an ordinary owner could not create
    // them afterwards.
    WriteBytes(Local("tree/open/a.txt"), "a");
    WriteBytes(Local("tree/locked/secret.txt"), "s");
    WriteBytes(Local("tree/noexec/x.txt"), "x");
    const auto mode = [&](const char* relative, mode_t m) {
        ASSERT_EQ(::chmod(QFile::encodeName(Local(QString::fromLatin1(relative))).constData(), m), 0);
    };
    // Root's checks run as "nobody", who gets the "other" bits; anyone else is the owner.
    const bool asRoot = ::geteuid() == 0;
    // The empty name stands for the test folder itself. It and "tree" must be searchable by
    // others, or the child process could not reach the three folders at all.
    mode("", 0755);
    mode("tree", 0755);
    mode("tree/open", 0755);
    // Only one set of bits applies to a user. For "nobody" the last digit counts, so 0700 denies
    // everything; an ordinary owner is judged by the first digit, which therefore has to be 0 as
    // well.
    mode("tree/locked", asRoot ? 0700 : 0000);
    // The digit that applies is 4 in both cases, read without search: names can be listed, items
    // cannot be looked at.
    mode("tree/noexec", asRoot ? 0744 : 0444);
    const QString root = Local("tree");

    if (!asRoot) {
        CheckDeniedAccess(root);
    } else {
        // Root is denied nothing, so the checks run in a copy of this binary as "nobody".
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(DeniedRootVariable), root);
        child.setProcessEnvironment(env);
        // Errors and normal output arrive in one stream, so the messages below show all of the
        // child's report.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Clearing the supplementary groups matters as much as changing the user, since a group
        // kept from root could still open a folder. The filter picks the single disabled test,
        // which runs only because disabled tests are switched on here.
        child.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=LocalProviderAccessChild.DISABLED_Run") });
        // The limit is two minutes. The wait also fails when setpriv could not be started.
        ASSERT_TRUE(child.waitForFinished(120000)) << "the unprivileged run did not finish";
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        // A run whose filter matches nothing can also exit with 0, so the report must say that one
        // test really passed.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    }
    // Access is restored so that an ordinary user can read the secret file below and the folders
    // can be emptied again.
    mode("tree/locked", 0755);
    mode("tree/noexec", 0755);
    EXPECT_EQ(ReadBytes(Local("tree/open/a.txt")), QByteArray("a"));
    // Still present: the denied Delete took nothing out of the folder.
    EXPECT_EQ(ReadBytes(Local("tree/locked/secret.txt")), QByteArray("s"));
}

} // namespace

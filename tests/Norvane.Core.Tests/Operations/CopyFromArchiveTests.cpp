/*
 * Builds small archives, copies out of them with CopyOperation and checks what lands in the
 * target, byte by byte. A test writes its archive, lists it through an ArchiveFileSystemProvider,
 * hands that same provider and the listed paths to the job, and then inspects the disk, the job's
 * state and the entries it left out. Some tests also compare ArchiveReader's running count before
 * and after, to prove how often the archive was opened. Entries that can't be unpacked must be
 * reported and must leave nothing behind, while the rest still arrive.
 */
#include "FileSystem/ArchiveFixtures.h"

#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"
#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Operations/IConflictResolver.h"
#include "Support/MemoryFileSystemProvider.h"
#include "Support/ScriptedResolver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// One archive kind and the number of times it may be opened; the name also serves as the file name
// on disk and in test output.
struct StoredOrderCase
{
    const char* FileName;
    FixtureFormat Format;
    FixtureFilter Filter;
    // Readers opened for the listing and the copy together.
    int ReadersOpened;
};

// GoogleTest finds this through the argument's namespace; without it a failing parameter would be
// shown as raw bytes.
void PrintTo(const StoredOrderCase& c, std::ostream* os)
{
    *os << c.FileName;
}

class CopyFromArchiveTest : public ::testing::TestWithParam<StoredOrderCase>
{
};

// Stored the way archivers walk a tree, which is not the order of a listing: the root's
// own file first, a folder's files before and after its subfolders, every folder entry
// after its files, and entries too large to be kept while passed over.
QList<FixtureEntry> FoldersStoredAfterTheirFiles()
{
    // The two large files run 5 and 17 bytes past a whole number of MiB, so a copy that loses its
    // last partial block fails the comparison.
    return {
        File("top/late.txt", QByteArray(2 * 1024 * 1024 + 5, 'l')),
        File("top/b/deep/z.txt", "zzz"),
        File("top/a/big.bin", QByteArray(3 * 1024 * 1024 + 17, 'q')),
        File("top/own.txt", "own"),
        File("top/a/y.txt", "yyy"),
        Folder("top/b/deep/"),
        Folder("top/b/"),
        Folder("top/a/"),
        Folder("top/empty/"),
        Folder("top/"),
        File("root.txt", "root file, stored last"),
    };
}

TEST_P(CopyFromArchiveTest, FoldersStoredAfterTheirFilesUnpackCompletelyInOnePass)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QString::fromLatin1(GetParam().FileName));
    const QList<FixtureEntry> entries = FoldersStoredAfterTheirFiles();
    WriteArchive(archive, GetParam().Format, GetParam().Filter, entries);
    const QString target = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(target));

    // The count belongs to the class and keeps growing across tests, so only the difference means
    // anything.
    const int openedBefore = ArchiveReader::OpenedCount();
    auto archives = std::make_shared<ArchiveFileSystemProvider>();
    // The scheme is "zip" for the tar and 7z cases too; the archive's own path is the third
    // argument and "/" is the root inside it.
    const VfsPath root(QStringLiteral("zip"), QStringLiteral("/"), VfsPath::FromLocal(archive));
    QList<VfsPath> selection;
    // The root lists top and root.txt alone. The job has to find the rest below top itself, in
    // whatever order the archive stores it.
    for (const FileSystemEntry& entry : archives->Enumerate(root, {}))
        selection.append(entry.Path);
    CopyOperation job(
        archives, std::make_shared<LocalFileSystemProvider>(), selection, VfsPath::FromLocal(target), 0, false, true);
    job.Run(std::make_shared<AutoSkipConflictResolver>(), {});

    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    // One reader for the listing, one that walks forward through every entry it copies; a
    // compressed tar's listing keeps the files it decompressed, so the copy reads none again.
    EXPECT_EQ(ArchiveReader::OpenedCount() - openedBefore, GetParam().ReadersOpened);
    int files = 0;
    for (const FixtureEntry& entry : entries) {
        const QString path = target + QLatin1Char('/') + QString::fromUtf8(entry.Name);
        if (entry.IsDirectory) {
            EXPECT_TRUE(QFileInfo(path).isDir()) << entry.Name.constData();
            continue;
        }
        // Folders are left out of this count, which comes to 6 for the entries above.
        ++files;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entry.Name.constData();
        EXPECT_EQ(file.readAll(), entry.Data) << entry.Name.constData();
    }
    int written = 0;
    // Hidden files are included, so a temporary file with a leading dot would raise the count too.
    for (QDirIterator it(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++written;
    EXPECT_EQ(written, files) << "no temporary or extra file is left";
    // Progress counts files and not folders, so the five folder entries must not appear in it.
    EXPECT_EQ(job.Progress().ItemsDone, files);
}

INSTANTIATE_TEST_SUITE_P(Formats, CopyFromArchiveTest,
    ::testing::Values(StoredOrderCase { "stored.tar.gz", FixtureFormat::Tar, FixtureFilter::Gzip, 1 },
        StoredOrderCase { "stored.zip", FixtureFormat::Zip, FixtureFilter::None, 2 },
        StoredOrderCase { "stored.tar", FixtureFormat::Tar, FixtureFilter::None, 2 },
        StoredOrderCase { "stored.7z", FixtureFormat::SevenZip, FixtureFilter::None, 2 }));

TEST(CopyFromArchiveConflictTest, ExistingTargetsAreAskedInStoredOrderAndSettledWithoutReadingAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("conflicts.tar.gz"));
    WriteArchive(archive, FixtureFormat::Tar, FixtureFilter::Gzip,
        { File("top/c.txt", "new c"), File("top/a.txt", "new a"), File("top/b.txt", "new b") });
    const QString target = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/top")));
    // Puts "old a" and "old c" in the way and leaves b.txt free, so two questions are due and not
    // three.
    for (const char* name : { "a.txt", "c.txt" }) {
        QFile file(target + QStringLiteral("/top/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("old ") + name[0]);
    }

    const int openedBefore = ArchiveReader::OpenedCount();
    auto archives = std::make_shared<ArchiveFileSystemProvider>();
    const VfsPath top(QStringLiteral("zip"), QStringLiteral("/top"), VfsPath::FromLocal(archive));
    CopyOperation job(
        archives, std::make_shared<LocalFileSystemProvider>(), { top }, VfsPath::FromLocal(target), 0, false, true);
    // The answers are handed out in the order of asking. The archive stores c before a, so Skip
    // falls to c.txt and Overwrite to a.txt; asked by name, the two results would be swapped.
    auto resolver = std::make_shared<ScriptedResolver>(QList<ConflictDecision> {
        { ConflictAction::Skip, false, std::nullopt }, { ConflictAction::Overwrite, false, std::nullopt } });
    job.Run(resolver, {});

    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    // Stops the test here if the count is off, since the next lines index into the list.
    ASSERT_EQ(resolver->Asked().size(), 2);
    EXPECT_EQ(resolver->Asked()[0].Source.Name, QStringLiteral("c.txt"));
    EXPECT_EQ(resolver->Asked()[1].Source.Name, QStringLiteral("a.txt"));
    // The listing's pass kept the contents: the job reads the archive no more.
    EXPECT_EQ(ArchiveReader::OpenedCount() - openedBefore, 1);
    // A file that can't be opened reads as "missing", so its loss shows up as a plain mismatch.
    const auto read = [&](const char* name) {
        QFile file(target + QStringLiteral("/top/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    };
    EXPECT_EQ(read("c.txt"), "old c");
    EXPECT_EQ(read("a.txt"), "new a");
    EXPECT_EQ(read("b.txt"), "new b");
}

// Cancels the run when it is asked about a target, and skips it.
class CancelingResolver final : public IConflictResolver
{
public:
    // Keeps a reference, so the CancellationSource must outlive the resolver and the run that uses
    // it.
    explicit CancelingResolver(CancellationSource& source)
        : m_source(source)
    {
    }
    QFuture<ConflictDecision> ResolveAsync(const ConflictInfo&, CancellationToken) override
    {
        // The stop is requested before the answer is returned, so the job already finds its token
        // canceled when it takes up the Skip.
        m_source.request_stop();
        return QtFuture::makeReadyFuture(ConflictDecision { ConflictAction::Skip, false, std::nullopt });
    }

private:
    CancellationSource& m_source;
};

TEST(CopyFromArchiveKeptTest, CancelWhileWritingKeptContentsLeavesOnlyWholeFilesAndNothingOutside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("many.tar.gz"));
    // The entry that climbs out of the root sits at index 0, so file f<i> is entries[i + 1].
    // Lengths and letters vary with i: f0 holds 500 times 'a' and "0", f1 holds 507 times 'b' and
    // "1", so a cut or mixed-up file can't pass for another.
    QList<FixtureEntry> entries { File("../escape.txt", "unsafe") };
    // More files than the writes aside may run ahead of the job's questions.
    for (int i = 0; i < 300; ++i)
        entries << File(QByteArray("top/f" + QByteArray::number(i)).constData(),
            QByteArray(500 + 7 * i, char('a' + i % 26)) + QByteArray::number(i));
    WriteArchive(archive, FixtureFormat::Tar, FixtureFilter::Gzip, entries);
    const QString target = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/top")));
    {
        // Asked about in the middle of the run.
        QFile taken(target + QStringLiteral("/top/f40"));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("mine");
    }

    auto archives = std::make_shared<ArchiveFileSystemProvider>();
    const VfsPath root(QStringLiteral("zip"), QStringLiteral("/"), VfsPath::FromLocal(archive));
    const DirectoryListing listing = archives->EnumerateListing(root, {});
    // The entry with ".." is reported as unlisted and is not among the entries that can be
    // selected.
    ASSERT_EQ(listing.Unlisted.size(), 1);
    QList<VfsPath> selection;
    for (const FileSystemEntry& entry : listing.Entries)
        selection.append(entry.Path);
    // The listing must give top alone, so the job receives the folder and meets f40 on its own.
    ASSERT_EQ(selection.size(), 1);
    CancellationSource cancel;
    CopyOperation job(
        archives, std::make_shared<LocalFileSystemProvider>(), selection, VfsPath::FromLocal(target), 0, false, true);
    // Resolver and job share one source: what the resolver requests is what the job's token sees.
    job.Run(std::make_shared<CancelingResolver>(cancel), cancel.get_token());

    EXPECT_EQ(job.State(), OperationState::Canceled);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escape.txt"))));
    int whole = 0;
    // The path is needed in the body, so the iterator moves on there and not in the loop header.
    for (QDirIterator it(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        if (name == QStringLiteral("f40")) {
            // The target was there first and the answer was Skip, so its old content has to
            // survive the cancel.
            EXPECT_EQ(file.readAll(), "mine");
            continue;
        }
        // The archived files under top are all named f and a number, so another first letter
        // points to a temporary file that was not removed.
        ASSERT_TRUE(name.startsWith(QLatin1Char('f'))) << "left behind: " << path.toStdString();
        const int i = name.mid(1).toInt();
        EXPECT_EQ(file.readAll(), entries[i + 1].Data) << "cut short: " << path.toStdString();
        ++whole;
    }
    // Of 300 files f40 is passed over, so 299 would mean that everything was written before the
    // cancel took hold.
    EXPECT_GT(whole, 0);
    EXPECT_LT(whole, 299) << "the cancel came in the middle";
}

// Builds an entry without data of its own; what it points to is stored as text and need not exist.
FixtureEntry Link(const char* name, QByteArray pointsTo)
{
    FixtureEntry entry = File(name, {});
    entry.SymlinkTarget = std::move(pointsTo);
    return entry;
}

// Each left-out item as where it lies in the archive and the start of its reason, sorted, so
// that a failure shows readable text.
std::string LeftOutByKey(const QList<UnlistedEntry>& items, const QString& archive)
{
    // The first four words of a reason are kept, such as "The link could lead", so the test
    // doesn't depend on the rest of the sentence.
    QStringList lines;
    for (const UnlistedEntry& item : items) {
        const QString marker = archive + QStringLiteral("!/");
        const qsizetype at = item.Name.indexOf(marker);
        // A name without the archive's marker is kept whole, so an unexpected form shows in the
        // failure text.
        lines << (at < 0 ? item.Name : item.Name.mid(at + marker.size())) + QStringLiteral(": ")
                + item.Reason.section(u' ', 0, 3);
    }
    // Makes the result independent of the order in which items were left out. "/lnk/pwned.txt:"
    // sorts ahead of "/lnk:" because a slash comes before a colon.
    lines.sort();
    return lines.join(u'\n').toStdString();
}

using LinkFormat = NamedCase<FixtureFormat>;

class UnpackLinksTest : public ::testing::TestWithParam<LinkFormat>
{
};

TEST_P(UnpackLinksTest, LinksInsideAreMadeAndEverythingElseIsNamedNeverAnEmptyFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A real folder next to the target. The archive's lnk points at it, so lnk/pwned.txt would
    // land here if the link were made and then followed.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString archive = dir.filePath(QString::fromLatin1(GetParam().Name));
    // From d, "../top.txt" still ends inside the root, while "../../x" goes one level above it. In
    // d/via, here leads back to d, so the two ".." steps start from d and also end above the root.
    WriteArchive(archive, GetParam().Value, FixtureFilter::None,
        {
            File("d/real.txt", "real"),
            Link("d/rel", "real.txt"),
            Link("d/up", "../top.txt"),
            Link("d/here", "."),
            File("top.txt", "top"),
            Link("lnk", QFile::encodeName(outside)),
            File("lnk/pwned.txt", "pwned"),
            Link("d/esc", "../../x"),
            // Read as text it stays inside; through d/here it climbs out.
            Link("d/via", "here/../../x"),
        });
    const QString target = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(target));

    // As an unpack runs: the root's listing, copied into the target folder.
    auto archives = std::make_shared<ArchiveFileSystemProvider>();
    auto local = std::make_shared<LocalFileSystemProvider>();
    const VfsPath root(QStringLiteral("zip"), QStringLiteral("/"), VfsPath::FromLocal(archive));
    QList<VfsPath> selection;
    // Takes the root's entries alone; the links below d are met by the job while it walks the
    // folder.
    for (const FileSystemEntry& entry : archives->Enumerate(root, {}))
        selection.append(entry.Path);
    CopyOperation job(archives, local, selection, VfsPath::FromLocal(target), 0, false, true);
    job.Run(std::make_shared<AutoSkipConflictResolver>(), {});

    const auto at
        = [&](const char* relative) { return QFileInfo(target + QLatin1Char('/') + QLatin1String(relative)); };
    const auto linkAt = [&](const char* relative) {
        char text[4096];
        // The text from readlink has no terminating zero, so its returned length is used. A result
        // of -1 covers a plain file as well as a missing one.
        const ssize_t n = ::readlink(QFile::encodeName(at(relative).filePath()).constData(), text, sizeof text);
        return n < 0 ? QStringLiteral("not a link") : QString::fromUtf8(text, n);
    };
    // The stored text has to come through unchanged, still relative, so that the unpacked folder
    // can be moved.
    EXPECT_EQ(linkAt("d/rel"), QStringLiteral("real.txt"));
    EXPECT_EQ(linkAt("d/up"), QStringLiteral("../top.txt"));
    EXPECT_EQ(linkAt("d/here"), QStringLiteral("."));
    QFile through(target + QStringLiteral("/d/up"));
    // Opening follows the link, so this proves that it leads to the unpacked top.txt and not just
    // that its text is right.
    ASSERT_TRUE(through.open(QIODevice::ReadOnly));
    EXPECT_EQ(through.readAll(), "top");
    // exists() follows links and is false for one that leads nowhere, so isSymLink() is asked as
    // well to catch a dangling link.
    for (const char* absent : { "lnk", "d/esc", "d/via" })
        EXPECT_FALSE(at(absent).exists() || at(absent).isSymLink()) << absent;
    EXPECT_TRUE(QDir(outside).isEmpty()) << "nothing is written where a link leads";

    // Leaving something out makes the run end as faulted, even though the other entries were
    // unpacked.
    EXPECT_EQ(job.State(), OperationState::Faulted);
    EXPECT_EQ(LeftOutByKey(job.LeftOut(), QString::fromLatin1(GetParam().Name)),
        "/d/esc: The link could lead\n"
        "/d/via: The link could lead\n"
        "/lnk/pwned.txt: It lies under a\n"
        "/lnk: The link could lead")
        << job.ErrorMessage().toStdString();
    EXPECT_TRUE(job.ErrorMessage().contains(QStringLiteral("pwned.txt"))) << job.ErrorMessage().toStdString();

    // Copied out of the archive's panel, an entry under the link is left out just the same.
    const QString elsewhere = dir.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The path is built by hand and not taken from a listing, so the rule about links above an
    // entry has to hold for a direct request too.
    CopyOperation copy(archives, local, { root.Append(QStringLiteral("lnk/pwned.txt")) }, VfsPath::FromLocal(elsewhere),
        0, false, true);
    copy.Run(std::make_shared<AutoSkipConflictResolver>(), {});
    EXPECT_EQ(copy.State(), OperationState::Faulted);
    EXPECT_EQ(LeftOutByKey(copy.LeftOut(), QString::fromLatin1(GetParam().Name)), "/lnk/pwned.txt: It lies under a");
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_TRUE(QDir(outside).isEmpty());

    // A target that cannot hold links gets no empty file in the link's place.
    auto remote = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("remote"));
    remote->AddFolder(QStringLiteral("/in"));
    // Copies just the folder d, whose one regular file must arrive even though the links around it
    // can't.
    CopyOperation upload(
        archives, remote, { root.Append(QStringLiteral("d")) }, remote->PathOf(QStringLiteral("/in")), 0, false, true);
    upload.Run(std::make_shared<AutoSkipConflictResolver>(), {});
    EXPECT_EQ(upload.State(), OperationState::Faulted);
    EXPECT_EQ(remote->Content(QStringLiteral("/in/d/real.txt")), QByteArray("real"));
    // d/rel and d/up could be made on a local disk, so here it is the target that rules them out.
    for (const char* link : { "/in/d/rel", "/in/d/up", "/in/d/esc" })
        EXPECT_FALSE(remote->Has(QLatin1String(link))) << link;
    EXPECT_TRUE(upload.ErrorMessage().contains(QStringLiteral("The target cannot hold links.")))
        << upload.ErrorMessage().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, UnpackLinksTest,
    ::testing::Values(LinkFormat { "links.tar", FixtureFormat::Tar }, LinkFormat { "links.zip", FixtureFormat::Zip }));

// Stores the name of another entry in place of data, so the content has to be fetched from there.
FixtureEntry HardLink(const char* name, QByteArray named)
{
    FixtureEntry entry = File(name, {});
    entry.HardlinkTarget = std::move(named);
    return entry;
}

using HardLinkFormat = NamedCase<FixtureFilter>;

class UnpackHardLinksTest : public ::testing::TestWithParam<HardLinkFormat>
{
};

TEST_P(UnpackHardLinksTest, LinksGetTheNamedFilesContentAndOnesNamingNoFileAreNamedNeverEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QString::fromLatin1(GetParam().Name));
    // The chain d/c.txt, b.txt, a.txt ends at real content. The last two links end at a name the
    // archive lacks and at a folder, so neither has content to give.
    WriteArchive(archive, FixtureFormat::Tar, GetParam().Value,
        {
            File("a.txt", "alpha"),
            HardLink("b.txt", "a.txt"),
            Folder("d/"),
            // A link to a link reads the content where the first one does.
            HardLink("d/c.txt", "b.txt"),
            HardLink("d/gone.txt", "missing.txt"),
            HardLink("d/dir.txt", "d"),
        });
    const QString target = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(target));

    auto archives = std::make_shared<ArchiveFileSystemProvider>();
    auto local = std::make_shared<LocalFileSystemProvider>();
    const VfsPath root(QStringLiteral("zip"), QStringLiteral("/"), VfsPath::FromLocal(archive));
    QList<VfsPath> selection;
    for (const FileSystemEntry& entry : archives->Enumerate(root, {})) {
        selection.append(entry.Path);
        if (!entry.IsDirectory) {
            // "alpha" has 5 bytes. The link b.txt stores none of its own, so it must be listed
            // with the size of the file it names.
            EXPECT_EQ(entry.Size, 5) << entry.Name.toStdString();
        }
    }
    CopyOperation job(archives, local, selection, VfsPath::FromLocal(target), 0, false, true);
    job.Run(std::make_shared<AutoSkipConflictResolver>(), {});

    // Read back as regular content; the test doesn't ask whether the copies share storage on disk.
    for (const char* copy : { "a.txt", "b.txt", "d/c.txt" }) {
        QFile file(target + QLatin1Char('/') + QLatin1String(copy));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << copy;
        EXPECT_EQ(file.readAll(), "alpha") << copy;
    }
    // An empty file in either place would look like a successful unpack, so nothing at all may be
    // there.
    for (const char* absent : { "d/gone.txt", "d/dir.txt" })
        EXPECT_FALSE(QFileInfo::exists(target + QLatin1Char('/') + QLatin1String(absent))) << absent;
    EXPECT_EQ(job.State(), OperationState::Faulted);
    EXPECT_EQ(LeftOutByKey(job.LeftOut(), QString::fromLatin1(GetParam().Name)),
        "/d/dir.txt: It is a hard\n"
        "/d/gone.txt: It is a hard")
        << job.ErrorMessage().toStdString();
    // The message has to tell which file the link was looking for, not just the name of the link.
    EXPECT_TRUE(job.ErrorMessage().contains(QStringLiteral("missing.txt"))) << job.ErrorMessage().toStdString();

    // Viewed on its own, the link reads the same content.
    const std::unique_ptr<ReadStream> viewed = archives->OpenRead(root.Append(QStringLiteral("d/c.txt")), {});
    char text[16];
    // The buffer is larger than the 5 bytes expected, so extra content would show, and the
    // returned count sets the length compared.
    EXPECT_EQ(QByteArray(text, int(viewed->Read(text, sizeof text))), "alpha");
}

// A compressed tar keeps its files' contents while it is listed; a link has none of its own.
INSTANTIATE_TEST_SUITE_P(Formats, UnpackHardLinksTest,
    ::testing::Values(
        HardLinkFormat { "hard.tar", FixtureFilter::None }, HardLinkFormat { "hard.tar.gz", FixtureFilter::Gzip }));

} // namespace

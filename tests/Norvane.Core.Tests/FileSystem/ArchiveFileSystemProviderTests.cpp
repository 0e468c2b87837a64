/*
 * Runs ArchiveFileSystemProvider on real archives in a temporary folder, made by the fixture
 * writer, by command line tools or by short Python scripts. The fixture class owns the folder and
 * one provider, and its helpers build paths, list names and read whole entries. Indexes, kept
 * contents and open readers carry over from call to call within a test, and several tests swap the
 * file on disk to learn which of them answered. Others feed damaged, oversized or stalled archives
 * and check the error text, the memory used or how soon a cancel takes effect.
 */
#include "FileSystem/ArchiveFixtures.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveEntryStream.h"
#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <future>
#include <mutex>
#include <vector>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// One row of a parameterized test. The file name matters beyond the disk: for a single compressed
// file the provider derives the entry's name from it.
struct FormatCase
{
    const char* FileName;
    FixtureFormat Format;
    FixtureFilter Filter;
};

// GoogleTest finds this function through the type of its argument and prints a parameter with it;
// otherwise a failing case would be shown as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.FileName;
}

// GoogleTest makes a new instance for each test, so neither files nor cached indexes pass from one
// test to the next.
class ArchiveProviderTest : public ::testing::Test
{
protected:
    QString PathOf(const QString& name) const { return m_dir.filePath(name); }

    // The archive's own file travels as the container of the path. The scheme is zip for each
    // format, tar and 7z included.
    static VfsPath Root(const QString& archive)
    {
        return VfsPath(QStringLiteral("zip"), QStringLiteral("/"), VfsPath::FromLocal(archive));
    }
    static VfsPath At(const QString& archive, const QString& path)
    {
        return VfsPath(QStringLiteral("zip"), path, VfsPath::FromLocal(archive));
    }

    // Marks folders with a slash, so that one list of strings checks names, kinds and order
    // together. Nothing is sorted here: the order is the provider's.
    QStringList Names(const QString& archive, const QString& folder = QStringLiteral("/"))
    {
        QStringList names;
        for (const FileSystemEntry& e : m_provider.Enumerate(At(archive, folder), {}))
            names << (e.IsDirectory ? e.Name + QLatin1Char('/') : e.Name);
        return names;
    }

    // Goes from open to close in one call, so that the provider has its reader back when the next
    // read starts. The tests on reuse depend on that.
    QByteArray Read(const QString& archive, const QString& path)
    {
        auto stream = m_provider.OpenRead(At(archive, path), {});
        QByteArray data = stream->ReadAll();
        stream->Close();
        return data;
    }

    // Sets access and modification time to the same whole second. Time and length are what an
    // index is checked against, so this decides whether a cached one still counts. A failed assert
    // leaves only this function, not the calling test.
    static void SetModified(const QString& path, std::time_t seconds)
    {
        struct utimbuf times
        {
            seconds, seconds
        };
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }

    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the provider is gone by the time the folder
    // is removed.
    ArchiveFileSystemProvider m_provider;
};

// The tree used where the exact shape matters: docs is stored as a folder of its own, while a and
// a/b appear only inside a file's path and the provider has to derive them.
const QList<FixtureEntry>& TreeEntries()
{
    static const QList<FixtureEntry> entries = {
        Folder("docs/"),
        File("a/b/c.txt", "deep content"),
        File("readme.txt", "hello archive"),
        File("\xC3\xBCnic\xC3\xB6"
             "de/\xE6\x97\xA5\xE6\x9C\xAC.txt",
            "non-ascii"),
    };
    return entries;
}

// Adds a FormatCase to the fixture, so that each TEST_P on it runs once for each row of the
// Formats list.
class ArchiveFormatTest : public ArchiveProviderTest, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(ArchiveFormatTest, ListsTheTreeAndReadsEveryFile)
{
    const QString archive = PathOf(QString::fromLatin1(GetParam().FileName));
    WriteArchive(archive, GetParam().Format, GetParam().Filter, TreeEntries());

    const QString unicodeFolder = QStringLiteral("\u00FCnic\u00F6de");
    // Folders come first; within each kind the archive's order holds, which some writers choose.
    QStringList root = Names(archive);
    // Three folders and one file. The file is checked by its position and taken off; the folders
    // are then sorted, as their order may differ between formats.
    ASSERT_EQ(root.size(), 4);
    EXPECT_EQ(root.last(), QStringLiteral("readme.txt"));
    root.removeLast();
    root.sort();
    EXPECT_EQ(root, (QStringList { QStringLiteral("a/"), QStringLiteral("docs/"), unicodeFolder + u'/' }));
    EXPECT_EQ(Names(archive, QStringLiteral("/a")), QStringList { QStringLiteral("b/") });
    EXPECT_EQ(Names(archive, QStringLiteral("/a/b")), QStringList { QStringLiteral("c.txt") });
    // A stored folder without content lists as empty and is not an error.
    EXPECT_TRUE(Names(archive, QStringLiteral("/docs")).isEmpty());
    EXPECT_EQ(Names(archive, u'/' + unicodeFolder), QStringList { QStringLiteral("\u65E5\u672C.txt") });

    EXPECT_EQ(Read(archive, QStringLiteral("/a/b/c.txt")), "deep content");
    EXPECT_EQ(Read(archive, QStringLiteral("/readme.txt")), "hello archive");
    EXPECT_EQ(Read(archive, u'/' + unicodeFolder + QStringLiteral("/\u65E5\u672C.txt")), "non-ascii");

    const auto entry = m_provider.GetEntry(At(archive, QStringLiteral("/a/b/c.txt")), {});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Name, QStringLiteral("c.txt"));
    EXPECT_EQ(entry->Path, At(archive, QStringLiteral("/a/b/c.txt")));
    // The length of "deep content": 4 letters, a space and 7 letters make 12 bytes.
    EXPECT_EQ(entry->Size, 12);
    EXPECT_FALSE(entry->IsDirectory);
    EXPECT_EQ(entry->Modified.ToTimeT(), 1'600'000'000);
    // Created has to repeat Modified, so an entry carries a usable value in both.
    EXPECT_EQ(entry->Created, entry->Modified);
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveFormatTest,
    ::testing::Values(FormatCase { "tree.zip", FixtureFormat::Zip, FixtureFilter::None },
        FormatCase { "tree.7z", FixtureFormat::SevenZip, FixtureFilter::None },
        FormatCase { "tree.tar", FixtureFormat::Tar, FixtureFilter::None },
        FormatCase { "tree.tar.gz", FixtureFormat::Tar, FixtureFilter::Gzip },
        FormatCase { "tree.tar.bz2", FixtureFormat::Tar, FixtureFilter::Bzip2 },
        FormatCase { "tree.tar.xz", FixtureFormat::Tar, FixtureFilter::Xz }));

class SingleCompressedFileTest : public ArchiveProviderTest, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(SingleCompressedFileTest, ShowsOneFileNamedAfterTheArchive)
{
    const QString archive = PathOf(QString::fromLatin1(GetParam().FileName));
    WriteArchive(archive, FixtureFormat::Raw, GetParam().Filter, { File("data", "line one\nline two\n") });

    const auto entries = m_provider.Enumerate(Root(archive), {});
    ASSERT_EQ(entries.size(), 1);
    // The name is the archive's file name without its last suffix: data.txt.gz gives data.txt. The
    // name "data" handed to the writer does not show.
    EXPECT_EQ(entries[0].Name, QStringLiteral("data.txt"));
    EXPECT_FALSE(entries[0].IsDirectory);
    EXPECT_EQ(Read(archive, QStringLiteral("/data.txt")), "line one\nline two\n");
}

// Short lines (a shopping list) look like a manifest of files to a reader that tries every
// format it knows; a compressed text file must still be that one text file.
TEST_P(SingleCompressedFileTest, ShortTextLinesAreNeverTakenForAManifest)
{
    const QString archive = PathOf(QString::fromLatin1(GetParam().FileName));
    const QByteArray text = "apples\nbread\nmilk\neggs\n";
    WriteArchive(archive, FixtureFormat::Raw, GetParam().Filter, { File("data", text) });
    const auto entries = m_provider.Enumerate(Root(archive), {});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Name, QStringLiteral("data.txt"));
    // Compared in full, so reading the lines as anything but plain content would show even if the
    // listing looked right.
    EXPECT_EQ(Read(archive, QStringLiteral("/data.txt")), text);
}

// Input from outside never starts a program: a file that only an external decompressor
// could read is refused, and the program on PATH is never run.
TEST_F(ArchiveProviderTest, ArchivesNeverStartAnExternalProgram)
{
    const QString bin = PathOf(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString marker = PathOf(QStringLiteral("started"));
    // Names of decompressors that a library could start for formats it does not read itself.
    for (const char* program : { "lrzip", "lzop", "grzip", "lzip", "zstd", "lz4" }) {
        QFile script(bin + QLatin1Char('/') + QLatin1String(program));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$0\" >> '" + QFile::encodeName(marker) + "'\ncat >/dev/null\nexit 1\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray oldPath = qgetenv("PATH");
    // The folder goes in front, so that a lookup finds these scripts before any installed program
    // of the same name.
    qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);
    // Magic numbers of formats that the library can only read through a program.
    const QList<QPair<const char*, QByteArray>> samples {
        { "a.tar.lrz", QByteArray("LRZI\x00\x06", 6) + QByteArray(64, '\0') },
        { "a.tar.lzo", QByteArray("\x89LZO\x00\r\n\x1a\n", 9) + QByteArray(64, '\0') },
        { "a.tar.gz", QByteArray("GRZipII\x00\x02\x04:)", 12) + QByteArray(64, '\0') },
    };
    // The samples give their byte counts because they hold zero bytes, at which a plain C string
    // would end. The last has the name of an ordinary .tar.gz but other content, so the name alone
    // cannot keep a program from being chosen.
    for (const auto& [name, bytes] : samples) {
        const QString path = PathOf(QString::fromLatin1(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        try {
            m_provider.Enumerate(Root(path), {});
        } catch (const NorvaneError&) {
            // refusing it is fine; starting a program is not
        }
    }
    // Put back before the check, since other tests in this process look up tar, python3, zip and
    // 7z on the real PATH.
    qputenv("PATH", oldPath);
    EXPECT_FALSE(QFile::exists(marker)) << "a program was started";
}

INSTANTIATE_TEST_SUITE_P(Filters, SingleCompressedFileTest,
    ::testing::Values(FormatCase { "data.txt.gz", FixtureFormat::Raw, FixtureFilter::Gzip },
        FormatCase { "data.txt.bz2", FixtureFormat::Raw, FixtureFilter::Bzip2 },
        FormatCase { "data.txt.xz", FixtureFormat::Raw, FixtureFilter::Xz }));

// Captures warnings so that a test can see that dropped names were reported.
QStringList g_warnings;
// Qt calls the handler on whichever thread logs, so appending needs a lock. The tests clear the
// list before installing the handler and read it after restoring the previous one, and so do
// without the lock.
std::mutex g_warningsMutex;
// Qt takes a plain function pointer, which cannot carry a test's local variables; hence the
// globals. While it is installed, messages other than warnings are dropped.
void CaptureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg) {
        std::lock_guard lock(g_warningsMutex);
        g_warnings << message;
    }
}

TEST_F(ArchiveProviderTest, UnsafeNamesAreLeftOutAndReportedAndLinksAreFiles)
{
    const QString archive = PathOf(QStringLiteral("slip.zip"));
    // Seven of these eight must be left out: two that climb above the root, an absolute path, a
    // drive letter, an empty part, a dot in the middle, and a climb written with a backslash. Only
    // ok/fine.txt stays. The counts of 7 below come from here.
    QList<FixtureEntry> entries = {
        File("../evil.txt", "x"),
        File("/etc/abs.txt", "x"),
        File("C:/drive.txt", "x"),
        File("ok/../../up.txt", "x"),
        File("ok//empty.txt", "x"),
        File("ok/./here.txt", "x"),
        File("..\\win.txt", "x"),
        File("ok/fine.txt", "fine"),
    };
    FixtureEntry link = File("ok/link", {});
    // A link to an absolute path outside the archive. It must appear as a plain file in its folder
    // and must not be followed.
    link.SymlinkTarget = QByteArray("/etc/passwd");
    entries << link;
    WriteArchive(archive, FixtureFormat::Zip, FixtureFilter::None, entries);

    g_warnings.clear();
    // Installed around one listing only, so the warnings counted are those of reading this archive
    // once.
    const QtMessageHandler previous = qInstallMessageHandler(CaptureWarnings);
    const QStringList root = Names(archive);
    qInstallMessageHandler(previous);

    EXPECT_EQ(root, QStringList { QStringLiteral("ok/") });
    EXPECT_EQ(
        Names(archive, QStringLiteral("/ok")), (QStringList { QStringLiteral("fine.txt"), QStringLiteral("link") }));
    EXPECT_EQ(g_warnings.size(), 7) << g_warnings.join(u'\n').toStdString();
    EXPECT_TRUE(g_warnings.join(u'\n').contains(QStringLiteral("../evil.txt")));

    const auto linkEntry = m_provider.GetEntry(At(archive, QStringLiteral("/ok/link")), {});
    ASSERT_TRUE(linkEntry);
    EXPECT_FALSE(linkEntry->IsSymlink);
    EXPECT_FALSE(linkEntry->IsDirectory);
    // Its content is what the archive holds for it, never the file it points to.
    EXPECT_FALSE(Read(archive, QStringLiteral("/ok/link")).contains("root:"));
    // The name that ../evil.txt would get if its dots were merely cut off. A dropped entry must
    // not come back under such a name.
    EXPECT_THROW(m_provider.OpenRead(At(archive, QStringLiteral("/evil.txt")), {}), FileNotFoundError);

    // The listing a job walks names what was left out, so an unpack is never "complete".
    const DirectoryListing listing = m_provider.EnumerateListing(Root(archive), {});
    QStringList unlisted;
    // The archive was already listed above, so the dropped names have to outlast that first
    // listing and not live in the log alone.
    for (const UnlistedEntry& item : listing.Unlisted)
        unlisted << item.Name;
    EXPECT_TRUE(unlisted.contains(QStringLiteral("../evil.txt"))) << unlisted.join(u',').toStdString();
    EXPECT_EQ(unlisted.size(), 7) << unlisted.join(u',').toStdString();
}

TEST_F(ArchiveProviderTest, ManyUnsafeNamesAreCountedAndLoggedOnlyAFewTimes)
{
    const QString archive = PathOf(QStringLiteral("many-bad.tar"));
    QList<FixtureEntry> entries;
    QList<QByteArray> names;
    for (int i = 0; i < 500; ++i)
        names << "../evil" + QByteArray::number(i);
    for (const QByteArray& name : std::as_const(names))
        entries << File(name.constData(), "x");
    entries << File("good.txt", "ok");
    WriteArchive(archive, FixtureFormat::Tar, FixtureFilter::None, entries);

    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CaptureWarnings);
    const DirectoryListing listing = m_provider.EnumerateListing(Root(archive), {});
    qInstallMessageHandler(previous);
    EXPECT_EQ(listing.Entries.size(), 1);
    // All 500 names are reported to the caller although the log, checked next, gets at most 11
    // lines for them.
    EXPECT_EQ(listing.Unlisted.size(), 500);
    EXPECT_LE(g_warnings.size(), 11) << "one line per dropped name floods the log";
}

TEST_F(ArchiveProviderTest, ArchiveMadeFromDotListsItsEntriesWithoutTheDot)
{
    const QString archive = PathOf(QStringLiteral("dot.tar"));
    // A dot at the start is what tar writes when it packs the current folder, and it is stripped
    // even when repeated. A dot further inside, as in ok/./here.txt of the test on unsafe names,
    // makes the entry unsafe instead.
    WriteArchive(archive, FixtureFormat::Tar, FixtureFilter::None,
        { File("./top.txt", "top"), File("./sub/inner.txt", "inner"), File("././twice.txt", "2") });

    QStringList root = Names(archive);
    root.sort();
    EXPECT_EQ(root, (QStringList { QStringLiteral("sub/"), QStringLiteral("top.txt"), QStringLiteral("twice.txt") }));
    EXPECT_EQ(Read(archive, QStringLiteral("/sub/inner.txt")), QByteArray("inner"));
    EXPECT_EQ(Read(archive, QStringLiteral("/top.txt")), QByteArray("top"));
}

TEST_F(ArchiveProviderTest, DuplicateKeyReadsTheEntryThatTheListingShows)
{
    const QString archive = PathOf(QStringLiteral("dup.tar"));
    // The later of two entries with one name wins, as it does when a tar file is unpacked. "first"
    // has 5 bytes and "second!" has 7, so the size alone tells which of them the listing
    // describes.
    WriteArchive(archive, FixtureFormat::Tar, FixtureFilter::None,
        { File("dup.txt", "first"), File("other.txt", "other"), File("dup.txt", "second!") });

    const auto entries = m_provider.Enumerate(Root(archive), {});
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Name, QStringLiteral("dup.txt"));
    EXPECT_EQ(entries[0].Size, 7);
    EXPECT_EQ(Read(archive, QStringLiteral("/dup.txt")), "second!");
    EXPECT_EQ(Read(archive, QStringLiteral("/other.txt")), "other");
    // other.txt lies between the two copies, so the reads go to the last entry, back, and forward
    // again. They must end at the same copy each time.
    EXPECT_EQ(Read(archive, QStringLiteral("/dup.txt")), "second!");
}

TEST_F(ArchiveProviderTest, IndexIsReusedWhileTimeAndLengthStayAndRebuiltWhenTouched)
{
    const QString archive = PathOf(QStringLiteral("cache.zip"));
    WriteArchive(archive, FixtureFormat::Zip, FixtureFilter::None, { File("aaa.txt", "same") });
    SetModified(archive, 1'700'000'000);
    EXPECT_EQ(Names(archive), QStringList { QStringLiteral("aaa.txt") });

    // Same length and time: the cached index still answers, so the new name is not seen.
    const qint64 length = QFileInfo(archive).size();
    // Both names have seven letters and the content is the same, so the new archive can match the
    // old one in length. The assert below makes sure, as a different length would rebuild the
    // index and spoil the check.
    WriteArchive(archive, FixtureFormat::Zip, FixtureFilter::None, { File("bbb.txt", "same") });
    ASSERT_EQ(QFileInfo(archive).size(), length);
    SetModified(archive, 1'700'000'000);
    EXPECT_EQ(Names(archive), QStringList { QStringLiteral("aaa.txt") });

    // Ten seconds more, with the length unchanged, has to be enough to make the index stale.
    SetModified(archive, 1'700'000'010);
    EXPECT_EQ(Names(archive), QStringList { QStringLiteral("bbb.txt") });
}

TEST_F(ArchiveProviderTest, CacheKeepsThirtyTwoArchivesDroppingTheLeastRecentlyUsed)
{
    QStringList archives;
    for (int i = 0; i < 34; ++i) {
        // Two digits padded with zero: a00.zip to a33.zip.
        archives << PathOf(QStringLiteral("a%1.zip").arg(i, 2, 10, QLatin1Char('0')));
        WriteArchive(archives.last(), FixtureFormat::Zip, FixtureFilter::None, { File("old.txt", "x") });
        SetModified(archives.last(), 1'700'000'000);
    }
    // Changes the content but neither time nor length, since old.txt and new.txt are equally long.
    // A listing that still says old.txt then came from the cache, and one that says new.txt proves
    // that the index had been dropped.
    auto replaceQuietly = [&](const QString& path) {
        WriteArchive(path, FixtureFormat::Zip, FixtureFilter::None, { File("new.txt", "x") });
        SetModified(path, 1'700'000'000);
    };

    // 00 is used again after 01..30, so opening 31 and 32 drops 01 and 02 instead of it.
    for (int i = 0; i <= 30; ++i)
        Names(archives[i]);
    // Indexes 00 to 30 are held by now, 31 in all, and this use makes 00 the newest. Opening 31
    // takes the 32nd place; opening 32 needs one more, which the least recently used has to give
    // up.
    Names(archives[0]);
    Names(archives[31]);
    Names(archives[32]);
    replaceQuietly(archives[0]);
    replaceQuietly(archives[1]);
    EXPECT_EQ(Names(archives[0]), QStringList { QStringLiteral("old.txt") });
    EXPECT_EQ(Names(archives[1]), QStringList { QStringLiteral("new.txt") });

    // The 33rd archive since 00 was last used pushes it out.
    for (int i = 2; i <= 33; ++i)
        Names(archives[i]);
    EXPECT_EQ(Names(archives[0]), QStringList { QStringLiteral("new.txt") });
}

TEST_F(ArchiveProviderTest, ForwardReadsReuseTheOpenReaderAndBackwardReadsReopen)
{
    const QString archive = PathOf(QStringLiteral("seq.tar"));
    const QString replacement = PathOf(QStringLiteral("seq2.tar"));
    WriteArchive(archive, FixtureFormat::Tar, FixtureFilter::None,
        { File("f0", "old0"), File("f1", "old1"), File("f2", "old2") });
    // Same names, same lengths, other content: each read then tells by "old" or "new" which file
    // it came from.
    WriteArchive(replacement, FixtureFormat::Tar, FixtureFilter::None,
        { File("f0", "new0"), File("f1", "new1"), File("f2", "new2") });
    SetModified(archive, 1'700'000'000);
    SetModified(replacement, 1'700'000'000);

    EXPECT_EQ(Read(archive, QStringLiteral("/f0")), "old0");
    // Swap in another file of the same time and length: only a reader that was kept open
    // still sees the old content.
    ASSERT_TRUE(QFile::remove(archive));
    ASSERT_TRUE(QFile::rename(replacement, archive));
    // f1 and f2 lie ahead of where the read of f0 stopped, so the parked reader goes on. It still
    // has the removed file open, and on Unix an open file stays readable after its name is gone.
    EXPECT_EQ(Read(archive, QStringLiteral("/f1")), "old1");
    EXPECT_EQ(Read(archive, QStringLiteral("/f2")), "old2");
    // f0 lies behind the reader, which cannot go back, so the archive is opened again by its path
    // and the replacement answers. f2 after it is new as well, because that read follows the new
    // reader.
    EXPECT_EQ(Read(archive, QStringLiteral("/f0")), "new0");
    EXPECT_EQ(Read(archive, QStringLiteral("/f2")), "new2");
}

TEST_F(ArchiveProviderTest, EntriesPassedInACompressedArchiveAreServedWithoutAnotherPass)
{
    const QString archive = PathOf(QStringLiteral("walk.tar.gz"));
    const QString replacement = PathOf(QStringLiteral("walk2.tar.gz"));
    WriteArchive(archive, FixtureFormat::Tar, FixtureFilter::Gzip,
        { File("dir/own.txt", "old own"), File("dir/sub/deep.txt", "old deep") });
    WriteArchive(replacement, FixtureFormat::Tar, FixtureFilter::Gzip,
        { File("dir/own.txt", "new own"), File("dir/sub/deep.txt", "new deep") });
    // Compressed length depends on the content, so it is checked rather than assumed. Unequal
    // lengths would discard the index and what was kept, and the test would prove nothing.
    ASSERT_EQ(QFileInfo(archive).size(), QFileInfo(replacement).size());
    SetModified(archive, 1'700'000'000);
    SetModified(replacement, 1'700'000'000);

    // Folders first, as a copy job walks: the subfolder's file is stored after own.txt.
    EXPECT_EQ(
        Names(archive, QStringLiteral("/dir")), (QStringList { QStringLiteral("sub/"), QStringLiteral("own.txt") }));
    EXPECT_EQ(Read(archive, QStringLiteral("/dir/sub/deep.txt")), "old deep");
    ASSERT_TRUE(QFile::remove(archive));
    ASSERT_TRUE(QFile::rename(replacement, archive));
    // Kept while passing it: no new pass over the (now different) file.
    EXPECT_EQ(Read(archive, QStringLiteral("/dir/own.txt")), "old own");
    // Handed out once; asking again reads the file anew.
    EXPECT_EQ(Read(archive, QStringLiteral("/dir/own.txt")), "new own");
}

TEST_F(ArchiveProviderTest, ListingACompressedTarKeepsItsFilesForOneReadEachOfThatVersion)
{
    const QString archive = PathOf(QStringLiteral("kept.tar.gz"));
    // Mixes the cases that keeping has to get right: a refused name, a name that comes twice, a
    // file of 70,000 bytes, an empty one, and unread.txt at index 5, which is not read until the
    // archive has changed.
    QList<FixtureEntry> entries { File("../escape.txt", "unsafe"), File("dup.txt", "first"),
        File("dir/a.txt", QByteArray(70'000, 'a')), File("empty.txt", ""), File("dup.txt", "second!"),
        File("unread.txt", "old") };
    // File i holds 100 + i bytes of the character i places after k: f0 is 100 times k, f3 is 103
    // times n. Both length and content would give away a mix-up.
    for (int i = 0; i < 20; ++i)
        entries << File(QByteArray("dir/f" + QByteArray::number(i)).constData(), QByteArray(100 + i, char('k' + i)));
    WriteArchive(archive, FixtureFormat::Tar, FixtureFilter::Gzip, entries);
    SetModified(archive, 1'700'000'000);

    // The counter belongs to the class and covers the whole process, so the test looks at how much
    // it grows from here.
    const int opened = ArchiveReader::OpenedCount();
    Names(archive);
    // The listing's one pass decompressed every file: reading them opens no reader.
    EXPECT_EQ(Read(archive, QStringLiteral("/dup.txt")), "second!");
    // From last to first, an order in which a reader that only moves forward would have to be
    // opened again for each file.
    for (int i = 19; i >= 0; --i)
        EXPECT_EQ(Read(archive, QStringLiteral("/dir/f%1").arg(i)), QByteArray(100 + i, char('k' + i))) << i;
    EXPECT_EQ(Read(archive, QStringLiteral("/dir/a.txt")), QByteArray(70'000, 'a'));
    // Empty content still counts as kept. Taken for "nothing kept", it would open a reader and
    // raise the count checked next.
    EXPECT_EQ(Read(archive, QStringLiteral("/empty.txt")), QByteArray());
    EXPECT_EQ(ArchiveReader::OpenedCount() - opened, 1);

    // Each is handed out once: asking again reads the file anew.
    EXPECT_EQ(Read(archive, QStringLiteral("/dir/f3")), QByteArray(103, 'n'));
    EXPECT_EQ(ArchiveReader::OpenedCount() - opened, 2);

    // Another version of the file (new time and length) is never served what was kept of the old.
    entries[5] = File("unread.txt", "new and longer");
    // unread.txt was kept by the listing and not handed out since, so its old content may still be
    // there. The changed time and length have to keep it from being served.
    WriteArchive(archive, FixtureFormat::Tar, FixtureFilter::Gzip, entries);
    SetModified(archive, 1'700'000'100);
    EXPECT_EQ(Read(archive, QStringLiteral("/unread.txt")), "new and longer");
}

TEST_F(ArchiveProviderTest, EntriesReadInAnyOrderAndPartlyHaveTheRightContent)
{
    // One format where entries stand alone, one that is a single compressed stream, and one with
    // its own packing, since reaching an entry out of order works differently in each.
    for (const FormatCase& format : { FormatCase { "many.zip", FixtureFormat::Zip, FixtureFilter::None },
             FormatCase { "many.tar.gz", FixtureFormat::Tar, FixtureFilter::Gzip },
             FormatCase { "many.7z", FixtureFormat::SevenZip, FixtureFilter::None } }) {
        SCOPED_TRACE(format.FileName);
        const QString archive = PathOf(QString::fromLatin1(format.FileName));
        QList<FixtureEntry> entries;
        // File i is 1000 + 37 * i bytes of one letter. The letters repeat after 26, but the
        // lengths do not: f0 and f26 are both all a, with 1000 and 1962 bytes.
        for (int i = 0; i < 40; ++i)
            entries << File(
                QByteArray("f" + QByteArray::number(i)).constData(), QByteArray(1000 + i * 37, char('a' + i % 26)));
        WriteArchive(archive, format.Format, format.Filter, entries);

        std::vector<int> order;
        // The order is 0, 3, 6 up to 39, then 38, 33, 28 down to 3. It holds skips, steps back and
        // repeats, as 33, 18 and 3 come twice.
        for (int i = 0; i < 40; i += 3)
            order.push_back(i);
        for (int i = 38; i >= 0; i -= 5)
            order.push_back(i);
        for (int i : order) {
            const QString path = QStringLiteral("/f%1").arg(i);
            if (i % 2 == 0) {
                EXPECT_EQ(Read(archive, path), entries[i].Data) << i;
            } else {
                // Half-read streams hand their reader back too.
                auto stream = m_provider.OpenRead(At(archive, path), {});
                // Ten bytes of more than a thousand are read, and the stream then ends by going
                // out of scope without a Close.
                char buffer[10];
                ASSERT_EQ(stream->ReadFully(buffer, sizeof buffer), 10);
                EXPECT_EQ(QByteArray(buffer, 10), entries[i].Data.left(10));
            }
        }
    }
}

TEST_F(ArchiveProviderTest, ArchivesMadeByCommandLineToolsAreListedAndRead)
{
    const QString source = PathOf(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/sub")));
    const QString unicodeName = QStringLiteral("caf\u00E9.txt");
    for (const auto& [name, data] : { std::pair { QStringLiteral("sub/one.txt"), QByteArray("one") },
             std::pair { unicodeName, QByteArray("coffee") } }) {
        QFile f(source + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // The archive path stands both in the arguments and in its own field, because each program
    // wants it at another place in its command line.
    struct Tool
    {
        QString Program;
        QStringList Arguments;
        QString Archive;
    };
    const QList<Tool> tools = {
        { QStringLiteral("7z"),
            { QStringLiteral("a"), QStringLiteral("-bd"), PathOf(QStringLiteral("cli.7z")), QStringLiteral("sub"),
                unicodeName },
            PathOf(QStringLiteral("cli.7z")) },
        { QStringLiteral("zip"),
            { QStringLiteral("-r"), PathOf(QStringLiteral("cli.zip")), QStringLiteral("sub"), unicodeName },
            PathOf(QStringLiteral("cli.zip")) },
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.Program.toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A UTF-8 locale makes the tools take the é in the file name as one character; under
        // another locale they may store the name differently.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(env);
        // The tools store names as given on the command line, so running inside the source folder
        // makes them relative: sub/one.txt.
        process.setWorkingDirectory(source);
        process.start(tool.Program, tool.Arguments);
        // Also false when the program could not be started, so the test needs both tools
        // installed.
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

        EXPECT_EQ(Names(tool.Archive), (QStringList { QStringLiteral("sub/"), unicodeName }));
        EXPECT_EQ(Read(tool.Archive, QStringLiteral("/sub/one.txt")), "one");
        EXPECT_EQ(Read(tool.Archive, u'/' + unicodeName), "coffee");
    }
}

TEST_F(ArchiveProviderTest, EntriesOfTheRootFoldersAndMissingKeys)
{
    const QString archive = PathOf(QStringLiteral("Tree.ZIP"));
    WriteArchive(archive, FixtureFormat::Zip, FixtureFilter::None, TreeEntries());

    const auto root = m_provider.GetEntry(Root(archive), {});
    ASSERT_TRUE(root);
    // The root is named after the archive file with its letter case kept, so the capital suffix
    // also shows that such a name is read as an archive.
    EXPECT_EQ(root->Name, QStringLiteral("Tree.ZIP"));
    EXPECT_EQ(root->Path, Root(archive));
    EXPECT_TRUE(root->IsDirectory);
    // The root stands for the archive as a folder and has no header of its own, so size and time
    // hold fixed values.
    EXPECT_EQ(root->Size, 0);
    EXPECT_EQ(root->Modified, DateTimeOffset::MinValue());

    const auto folder = m_provider.GetEntry(At(archive, QStringLiteral("/a/b")), {});
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->IsDirectory);
    EXPECT_EQ(folder->Name, QStringLiteral("b"));
    // A missing key gives an empty result here, while listing or opening one, further down,
    // throws.
    EXPECT_FALSE(m_provider.GetEntry(At(archive, QStringLiteral("/nope")), {}));

    EXPECT_TRUE(m_provider.Exists(Root(archive), {}));
    EXPECT_TRUE(m_provider.Exists(At(archive, QStringLiteral("/a")), {}));
    EXPECT_TRUE(m_provider.Exists(At(archive, QStringLiteral("/readme.txt")), {}));
    // "/readme" is the beginning of readme.txt, and a match by prefix would wrongly find it.
    EXPECT_FALSE(m_provider.Exists(At(archive, QStringLiteral("/readme")), {}));
    // A file key is no folder: its listing is empty, not an error.
    EXPECT_TRUE(m_provider.Enumerate(At(archive, QStringLiteral("/readme.txt")), {}).isEmpty());
    // A path the archive does not hold is no folder at all.
    for (const char* missing : { "/nope", "/a/nope", "/readme.txt/x" }) {
        try {
            m_provider.Enumerate(At(archive, QString::fromLatin1(missing)), {});
            // Records the failure without leaving the test, so the remaining paths are still
            // tried.
            ADD_FAILURE() << missing << " listed";
        } catch (const DirectoryNotFoundError& error) {
            EXPECT_TRUE(error.Message().contains(QString::fromLatin1(missing))) << error.Message().toStdString();
        }
    }

    try {
        m_provider.OpenRead(At(archive, QStringLiteral("/a/missing.txt")), {});
        FAIL();
    } catch (const FileNotFoundError& error) {
        // The message gives the key as the archive holds it, without the leading slash.
        EXPECT_EQ(error.Message(), QStringLiteral("Entry 'a/missing.txt' not found in archive."));
    }
}

TEST_F(ArchiveProviderTest, FailuresCarryTheirMessages)
{
    const QString missing = PathOf(QStringLiteral("missing.zip"));
    EXPECT_THROW(m_provider.Enumerate(Root(missing), {}), FileNotFoundError);
    // When the archive itself is missing, Exists throws instead of answering false: false is kept
    // for a key that a readable archive lacks.
    EXPECT_THROW(m_provider.Exists(Root(missing), {}), FileNotFoundError);
    EXPECT_THROW(m_provider.GetEntry(Root(missing), {}), FileNotFoundError);
    // Listing a missing archive gives FileNotFoundError, but opening an entry of it must give the
    // more general IoError. The narrower type is caught first, since the IoError handler would
    // take it as well and hide the difference.
    try {
        m_provider.OpenRead(At(missing, QStringLiteral("/x")), {});
        FAIL();
    } catch (const FileNotFoundError&) {
        FAIL() << "opening an entry reports an I/O error";
    } catch (const IoError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Could not open archive 'missing.zip': ")));
    }

    const QString garbage = PathOf(QStringLiteral("garbage.zip"));
    {
        // The block ends the life of the QFile, which writes out its buffer before the provider
        // opens the path.
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, '\x17'));
    }
    try {
        m_provider.Enumerate(Root(garbage), {});
        FAIL();
    } catch (const IoError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Could not read archive 'garbage.zip': ")))
            << error.what();
    }
    // Nothing was cached for the unreadable file: once it is a real archive, it lists.
    WriteArchive(garbage, FixtureFormat::Zip, FixtureFilter::None, { File("now.txt", "ok") });
    EXPECT_EQ(Names(garbage), QStringList { QStringLiteral("now.txt") });

    CancellationSource cancelled;
    // The archive is intact and has not been listed yet, so the exception can only come from the
    // token, which is stopped before the call.
    cancelled.request_stop();
    const QString other = PathOf(QStringLiteral("other.tar"));
    WriteArchive(other, FixtureFormat::Tar, FixtureFilter::None, { File("x", "x") });
    EXPECT_THROW(m_provider.Enumerate(Root(other), cancelled.get_token()), OperationCanceledError);

    // The two-argument form leaves out the host file, without which there is no archive to open.
    const VfsPath noContainer(QStringLiteral("zip"), QStringLiteral("/x"));
    try {
        m_provider.Enumerate(noContainer, {});
        FAIL();
    } catch (const NotSupportedError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("An archive path must carry its host file in Container."));
    }

    const QString readOnly = QStringLiteral("Archives are read-only; use pack/unpack to modify them.");
    const VfsPath inside = At(garbage, QStringLiteral("/now.txt"));
    const VfsPath renamed = At(garbage, QStringLiteral("/then.txt"));
    // Takes any callable, so one check serves plain and Async methods. An Async method may throw
    // at once or report through waitForFinished; both happen inside the call.
    auto expectReadOnly = [&](auto&& call) {
        try {
            call();
            ADD_FAILURE();
        } catch (const NotSupportedError& error) {
            EXPECT_EQ(error.Message(), readOnly);
        }
    };
    expectReadOnly([&] { m_provider.Rename(inside, renamed, {}); });
    expectReadOnly([&] { m_provider.RenameAsync(inside, renamed, {}).waitForFinished(); });
    expectReadOnly([&] { m_provider.OpenWrite(inside, true, {}); });
    expectReadOnly([&] { m_provider.OpenWriteAsync(inside, true, {}).waitForFinished(); });
    expectReadOnly([&] { m_provider.CreateDirectory(renamed, {}); });
    expectReadOnly([&] { m_provider.DeleteAsync(inside, true, {}).waitForFinished(); });
}

// Runs a program to its end, for at most 60 seconds, and demands exit code 0. A failed assert
// marks the test as failed but returns only from here, so the caller goes on.
void RunTool(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

TEST_F(ArchiveProviderTest, DamagedHeaderBetweenGoodEntriesIsSkippedWithoutAPhantomEntry)
{
    const QString source = PathOf(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(source));
    for (const char* name : { "a.txt", "b.txt", "c.txt" }) {
        QFile f(source + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(name) + " content");
    }
    const QString archive = PathOf(QStringLiteral("damaged.tar"));
    // The ustar format writes no extra header blocks for files like these, which the offset
    // computed below relies on.
    RunTool(QStringLiteral("tar"),
        { QStringLiteral("--format=ustar"), QStringLiteral("-cf"), archive, QStringLiteral("a.txt"),
            QStringLiteral("b.txt"), QStringLiteral("c.txt") },
        source);
    {
        // Each entry is a header block and one data block: the second header is at 1024.
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // a.txt takes a 512-byte header and one 512-byte block of data, so the header of b.txt
        // starts at 2 * 512 = 1024. The checksum field stands 148 bytes into a tar header and is 8
        // bytes long. It holds octal digits, so a row of nines cannot match.
        ASSERT_TRUE(f.seek(1024 + 148));
        f.write("99999999", 8);
    }
    // b.txt is gone, and neither its header nor the data block after it turns up as an entry of
    // some other name. c.txt behind the damage is still found.
    EXPECT_EQ(Names(archive), (QStringList { QStringLiteral("a.txt"), QStringLiteral("c.txt") }));
    EXPECT_EQ(Read(archive, QStringLiteral("/c.txt")), "c.txt content");
    EXPECT_EQ(Read(archive, QStringLiteral("/a.txt")), "a.txt content");
}

TEST_F(ArchiveProviderTest, CompressedArchiveUnpackingFarMoreBetweenEntriesIsStopped)
{
    // Between two entries: 80 MiB of bytes that are no header, a few hundred KiB packed.
    // Beside it, a sound archive whose entry content is as large, which the way to the
    // next header has to pass.
    const QString damaged = PathOf(QStringLiteral("area.tar.gz"));
    const QString sound = PathOf(QStringLiteral("large.tar.gz"));
    // entry() builds a whole tar in memory and cuts it to the header and the padded data, so that
    // pieces can be joined: one byte of data gives 512 + (1 + 511) // 512 * 512 = 1024 bytes. The
    // 1024 zero bytes at the end are the end mark of a tar file.
    const QString script
        = QStringLiteral("import gzip, io, sys, tarfile\n"
                         "size = 80 * 1024 * 1024\n"
                         "def entry(name, data):\n"
                         "    buffer = io.BytesIO()\n"
                         "    with tarfile.open(fileobj=buffer, mode='w', format=tarfile.USTAR_FORMAT) as t:\n"
                         "        info = tarfile.TarInfo(name)\n"
                         "        info.size = len(data)\n"
                         "        t.addfile(info, io.BytesIO(data))\n"
                         "    return buffer.getvalue()[:512 + (len(data) + 511) // 512 * 512]\n"
                         "end = bytes(1024)\n"
                         "with gzip.open(sys.argv[1], 'wb', 1) as f:\n"
                         "    f.write(entry('a.txt', b'a') + b'x' * size + entry('c.txt', b'c') + end)\n"
                         "with gzip.open(sys.argv[2], 'wb', 1) as f:\n"
                         "    f.write(entry('big.bin', b'y' * size) + entry('c.txt', b'c') + end)\n");
    RunTool(QStringLiteral("python3"), { QStringLiteral("-c"), script, damaged, sound }, m_dir.path());
    try {
        Names(damaged);
        // Leaves the test from inside the try block. GoogleTest does this with a return, not an
        // exception, so the handler below does not take it.
        FAIL() << "the damaged area was unpacked to its end";
    } catch (const IoError& error) {
        EXPECT_EQ(error.Message(),
            QStringLiteral("Could not read archive 'area.tar.gz': The archive unpacks to far more than its entries "
                           "hold; it may be damaged"));
    }
    // These 80 MiB belong to big.bin by its header, so they count as what the entries hold and the
    // same limit must let them pass.
    EXPECT_EQ(Names(sound), (QStringList { QStringLiteral("big.bin"), QStringLiteral("c.txt") }));
    EXPECT_EQ(Read(sound, QStringLiteral("/c.txt")), "c");
}

// A gzip stream inside a gzip stream: 16 GiB of one letter from a file of a few dozen KiB.
QString WriteNestedGzip(const QString& folder, const QString& name)
{
    const QString path = folder + u'/' + name;
    // The inner stream unpacks to 16 MiB. Gzip streams may follow each other in one file, so 1024
    // copies of it are valid input and unpack to 16 GiB, and copies that are all alike shrink
    // again in the outer pass.
    const QString script = QStringLiteral("import gzip, sys\n"
                                          "inner = gzip.compress(b'x' * (16 * 1024 * 1024), 9)\n"
                                          "open(sys.argv[1], 'wb').write(gzip.compress(inner * 1024, 9))\n");
    RunTool(QStringLiteral("python3"), { QStringLiteral("-c"), script, path }, folder);
    return path;
}

TEST_F(ArchiveProviderTest, DecompressionBombEndsWithAClearErrorAndCanBeCanceled)
{
    const QString bomb = WriteNestedGzip(m_dir.path(), QStringLiteral("bomb.gz"));
    // Guards the premise: under 1 MiB on disk against 16 GiB unpacked. A larger file could be
    // allowed more output, and the limit would not be met.
    ASSERT_LT(QFileInfo(bomb).size(), 1024 * 1024);
    EXPECT_EQ(Names(bomb), QStringList { QStringLiteral("bomb") });

    // Reads the entry to its end and turns each outcome into a text, so that the same code serves
    // the direct call and the one on another thread, where an assert could not end the test.
    auto drain = [this, &bomb](CancellationToken token) {
        try {
            auto stream = m_provider.OpenRead(At(bomb, QStringLiteral("/bomb")), token);
            std::vector<char> buffer(1 << 20);
            // As the copy job does: the token is looked at between blocks.
            while (stream->Read(buffer.data(), qint64(buffer.size())) > 0)
                ThrowIfCancellationRequested(token);
            return QStringLiteral("read to its end");
        } catch (const OperationCanceledError&) {
            return QStringLiteral("canceled");
        } catch (const NorvaneError& error) {
            return error.Message();
        }
    };
    // The empty token is never stopped, so only the provider's own limit can end this read.
    EXPECT_EQ(drain({}),
        QStringLiteral("Could not read 'bomb' from archive: The archive unpacks to far more than its own size "
                       "allows; it may be a decompression bomb"));

    CancellationSource source;
    // Without the async policy the task might be deferred until get(), and wait_for would then
    // report neither timeout nor ready.
    auto reading = std::async(std::launch::async, drain, source.get_token());
    // Still running after 100 ms shows that the cancel below arrives in the middle of the read and
    // not after the limit has ended it.
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    source.request_stop();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(reading.get(), QStringLiteral("canceled"));
}

// Three gzip streams, one inside the other, around a gzip header whose name never ends: a
// file of a few hundred bytes on which the library, left to find the streams itself, scans
// for the end of that name through every stream above it and grows without end. Beside it,
// a .tar.gz compressed once more, which still opens.
TEST_F(ArchiveProviderTest, StreamsNestedDeeperThanATarGzCompressedAgainAreRefusedAtOnce)
{
    const QString deep = PathOf(QStringLiteral("deep.gz"));
    // The innermost gzip header is written by hand, so the compressor runs with -15, which leaves
    // headers out. A full flush clears the compressor's history, which lets the same chunk of 1
    // MiB stand 64 times in a row. The loop then wraps the result twice, giving three streams in
    // all.
    const QString script
        = QStringLiteral("import gzip, sys, zlib\n"
                         "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
                         "body = c.compress(b'\\x1f\\x8b\\x08\\x08\\0\\0\\0\\0\\0\\x03') + c.flush(zlib.Z_FULL_FLUSH)\n"
                         "chunk = c.compress(b'x' * (1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)\n"
                         "data = b'\\x1f\\x8b\\x08\\0\\0\\0\\0\\0\\0\\x03' + body + chunk * 64 + c.flush() + bytes(8)\n"
                         "for _ in range(2):\n"
                         "    data = gzip.compress(data, 9)\n"
                         "open(sys.argv[1], 'wb').write(data)\n"
                         "tgz = open(sys.argv[2], 'rb').read()\n"
                         "open(sys.argv[3], 'wb').write(gzip.compress(tgz))\n");
    const QString tgz = PathOf(QStringLiteral("tree.tar.gz"));
    const QString again = PathOf(QStringLiteral("tree.tar.gz.gz"));
    WriteArchive(tgz, FixtureFormat::Tar, FixtureFilter::Gzip, TreeEntries());
    RunTool(QStringLiteral("python3"), { QStringLiteral("-c"), script, deep, tgz, again }, m_dir.path());
    // Guards the premise that so small a file is enough to cause the growth.
    ASSERT_LT(QFileInfo(deep).size(), 4096);
    try {
        Names(deep);
        FAIL() << "the nested streams were opened";
    } catch (const IoError& error) {
        EXPECT_EQ(error.Message(),
            QStringLiteral("Could not read archive 'deep.gz': The archive is a compressed stream packed inside 2 "
                           "more; it may be a decompression bomb"));
    }
    // One layer more than a usual .tar.gz is still allowed, and it must change neither names nor
    // content. This marks the lower side of the limit that deep.gz exceeds.
    EXPECT_EQ(Names(again), Names(tgz));
    EXPECT_EQ(Read(again, QStringLiteral("/a/b/c.txt")), "deep content");
}

// The second field of statm is the resident set in pages, so it is multiplied by the page size.
// When the file cannot be read the result is 0, and two such readings differ by 0.
qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// A 7-Zip archive whose header grows the library by gigabytes (WriteHostileSevenZip) is
// refused with a clear error, this process does not grow, and the provider goes on reading
// sound archives.
TEST_F(ArchiveProviderTest, HeaderClaimingHugeTablesIsRefusedWithoutGrowingTheProcess)
{
    const QString hostile = PathOf(QStringLiteral("tables.7z"));
    WriteHostileSevenZip(hostile);
    ASSERT_LT(QFileInfo(hostile).size(), 64 * 1024);
    // Taken after the archive is written, so that the work of building it does not count as
    // growth.
    const qint64 before = ResidentBytes();
    try {
        Names(hostile);
        FAIL() << "the hostile header was read";
    } catch (const IoError& error) {
        // Which limit it meets first depends on the machine's speed.
        const QString lead = QStringLiteral("Could not read archive 'tables.7z': Reading the archive's headers ");
        const QString tail = QStringLiteral(" than a sound archive's do; it may be damaged or hostile.");
        // Two texts are allowed, one for the memory limit and one for the time limit; anything
        // else fails.
        EXPECT_TRUE(error.Message() == lead + QStringLiteral("needs far more memory") + tail
            || error.Message() == lead + QStringLiteral("takes far longer") + tail)
            << error.Message().toStdString();
    }
    // 256 shifted left by 20 is 268,435,456 bytes, or 256 MiB, which leaves room for ordinary use
    // but not for tables of gigabytes.
    EXPECT_LT(ResidentBytes() - before, qint64(256) << 20);

    const QString sound = PathOf(QStringLiteral("sound.7z"));
    WriteArchive(sound, FixtureFormat::SevenZip, FixtureFilter::None, TreeEntries());
    // Read through the same provider, so a refused archive must not leave it unable to open the
    // next one.
    EXPECT_EQ(Read(sound, QStringLiteral("/a/b/c.txt")), "deep content");
}

// Hands out its data, then ends before the length that the listing claims.
class EndsEarlyReader final : public ArchiveReader
{
public:
    // Gives at most 4 bytes over its whole life. Asked for 10, the first call returns 4 and the
    // next 0, which stands for the end; m_position holds what has been given so far.
    qint64 ReadData(char* buffer, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, 4 - m_position);
        std::memset(buffer, 'x', size_t(qMax<qint64>(n, 0)));
        m_position += qMax<qint64>(n, 0);
        return qMax<qint64>(n, 0);
    }

private:
    qint64 m_position = 0;
};

TEST(ArchiveEntryStreamTest, ContentShorterThanListedIsAnError)
{
    // The listed length is 10 and the reader ends after 4, the two numbers that the message has to
    // name.
    ArchiveEntryStream stream(nullptr, {}, std::make_unique<EndsEarlyReader>(), QStringLiteral("f.bin"), 10);
    try {
        stream.ReadAll();
        FAIL() << "a short entry must not read as complete";
    } catch (const IoError& error) {
        EXPECT_EQ(error.Message(),
            QStringLiteral("Could not read 'f.bin' from archive: the entry ended after 4 of 10 bytes"));
    }
    ArchiveEntryStream unknown(nullptr, {}, std::make_unique<EndsEarlyReader>(), QStringLiteral("g"), std::nullopt);
    EXPECT_EQ(unknown.ReadAll(), "xxxx") << "without a listed length there is nothing to compare";
}

TEST_F(ArchiveProviderTest, SparseFilesEndingInAHoleReadWhole)
{
    const QString source = PathOf(QStringLiteral("sparse"));
    ASSERT_TRUE(QDir().mkpath(source));
    const qint64 size = 1024 * 1024;
    {
        QFile hole(source + QStringLiteral("/hole.bin"));
        ASSERT_TRUE(hole.open(QIODevice::WriteOnly));
        // Growing a new file by resize writes no data, so on file systems that support it the
        // whole megabyte is a hole.
        ASSERT_TRUE(hole.resize(size));
        QFile tail(source + QStringLiteral("/tail.bin"));
        ASSERT_TRUE(tail.open(QIODevice::WriteOnly));
        // 8192 bytes of data come first, and the resize adds a hole of 1,040,384 bytes up to the
        // full size. The entry therefore ends in bytes that the archive does not store.
        tail.write(QByteArray(8192, 'd'));
        ASSERT_TRUE(tail.resize(size));
    }
    const QString archive = PathOf(QStringLiteral("sparse.tar.gz"));
    // With --sparse tar stores the data and a map of where it belongs. The zeros of the holes have
    // to be filled in when the entry is read.
    RunTool(QStringLiteral("tar"),
        { QStringLiteral("--sparse"), QStringLiteral("-czf"), archive, QStringLiteral("hole.bin"),
            QStringLiteral("tail.bin") },
        source);
    for (const QString& name : { QStringLiteral("hole.bin"), QStringLiteral("tail.bin") }) {
        SCOPED_TRACE(name.toStdString());
        QFile original(source + u'/' + name);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const auto entry = m_provider.GetEntry(At(archive, u'/' + name), {});
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->Size, size);
        const QByteArray read = Read(archive, u'/' + name);
        // The size is compared on its own, and the content through a bool, so a failure does not
        // print a megabyte of bytes.
        EXPECT_EQ(read.size(), size);
        EXPECT_TRUE(read == original.readAll());
    }
}

TEST_F(ArchiveProviderTest, FileNamedDotIsLeftOutAsUnsafe)
{
    const QString archive = PathOf(QStringLiteral("dots.tar"));
    // Writes a regular file whose whole name is a dot, which ordinary packing would not produce.
    // Unlike the dot in front of ./top.txt, stripping it would leave no name at all.
    const QString script = QStringLiteral("import io, sys, tarfile\n"
                                          "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as t:\n"
                                          "    for name in ['.', 'real.txt']:\n"
                                          "        info = tarfile.TarInfo(name)\n"
                                          "        info.size = 4\n"
                                          "        t.addfile(info, io.BytesIO(b'data'))\n");
    RunTool(QStringLiteral("python3"), { QStringLiteral("-c"), script, archive }, m_dir.path());
    const DirectoryListing listing = m_provider.EnumerateListing(Root(archive), {});
    ASSERT_EQ(listing.Entries.size(), 1);
    EXPECT_EQ(listing.Entries[0].Name, QStringLiteral("real.txt"));
    QStringList unlisted;
    for (const UnlistedEntry& entry : listing.Unlisted)
        unlisted << entry.Name;
    EXPECT_EQ(unlisted, QStringList { QStringLiteral(".") });
    // dots.tar without its suffix gives "dots", the way a single compressed file gets its name.
    // The dropped entry must not appear under that name.
    EXPECT_FALSE(m_provider.Exists(At(archive, QStringLiteral("/dots")), {}));
}

TEST_F(ArchiveProviderTest, ReaderPoolKeepsAtMostOneReaderAndNoneAtTheEnd)
{
    QList<FixtureEntry> entries;
    // Each file holds its own name as content, so a read can be checked against the name it asked
    // for.
    for (const char* name : { "0", "1", "2", "3", "4" })
        entries << File(name, name);
    const QString archive = PathOf(QStringLiteral("pool.tar.gz"));
    WriteArchive(archive, FixtureFormat::Tar, FixtureFilter::Gzip, entries);
    Names(archive);
    // What the listing kept of the files is handed out once; readers serve the reads after it.
    for (const FixtureEntry& entry : entries)
        EXPECT_EQ(Read(archive, u'/' + QString::fromLatin1(entry.Name)), entry.Data);
    // Taken once the kept contents are used up, so that from here on each change in the count
    // comes from readers the provider opens or closes.
    const int alive = ArchiveReader::LiveCount();
    // Backwards: each read opens a reader afresh, and the one parked before is let go.
    for (const char* name : { "3", "2", "1", "0" }) {
        EXPECT_EQ(Read(archive, u'/' + QLatin1String(name)), name);
        EXPECT_LE(ArchiveReader::LiveCount(), alive + 1) << name;
    }
    // Forwards again: the reader left behind after entry 0 can serve 1, 2, 3 and 4 in turn.
    for (const char* name : { "1", "2", "3", "4" })
        EXPECT_EQ(Read(archive, u'/' + QLatin1String(name)), name);
    EXPECT_EQ(ArchiveReader::LiveCount(), alive) << "a reader past the last entry is closed at once";
}

TEST_F(ArchiveProviderTest, CancelStopsAnArchiveWhoseReadsStall)
{
    // A pipe that never delivers: the library waits in our read callback for its first block.
    const QString archive = PathOf(QStringLiteral("slow.tar.gz"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(archive).constData(), 0600), 0);
    // On Linux, opening a pipe for both reading and writing does not wait for a partner. Holding
    // it open also keeps the provider from seeing an end of file, so its read waits for bytes that
    // do not come.
    const int writer = ::open(QFile::encodeName(archive).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    CancellationSource source;
    // Declared after source, so its destructor, which waits for the task to end, runs while the
    // token's source still exists.
    auto listing = std::async(std::launch::async, [&] {
        try {
            m_provider.Enumerate(Root(archive), source.get_token());
            return QStringLiteral("listed");
        } catch (const OperationCanceledError&) {
            return QStringLiteral("canceled");
        } catch (const NorvaneError& error) {
            return error.Message();
        }
    });
    // Still waiting after 200 ms means that the listing is inside the stalled read when the stop
    // is requested.
    EXPECT_EQ(listing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    source.request_stop();
    // The cancel has to take effect within a second although not one byte arrives, so looking at
    // the token between blocks is not enough.
    ASSERT_EQ(listing.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(listing.get(), QStringLiteral("canceled"));
    ::close(writer);
    EXPECT_NE(m_provider.Pool(), ThreadPools::Disk()) << "archives have threads of their own";
}

TEST_F(ArchiveProviderTest, OpeningAnEntryOfADamagedArchiveCannotOpenIt)
{
    const QString garbage = PathOf(QStringLiteral("bad.zip"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The same kind of content as garbage.zip in the test on messages. Listing that archive says
    // "Could not read archive", while opening an entry says "Could not open archive".
    f.write(QByteArray(5000, '\x17'));
    f.close();
    try {
        m_provider.OpenRead(At(garbage, QStringLiteral("/x")), {});
        FAIL();
    } catch (const IoError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Could not open archive 'bad.zip': "))) << error.what();
    }
}

TEST_F(ArchiveProviderTest, HeaderSizesAreClaimsThatAShortEntryDoesNotMeet)
{
    // A stored 5-byte file whose headers claim 2 GiB.
    const QString archive = PathOf(QStringLiteral("claims.zip"));
    // Zip stores an entry's unpacked size twice: 22 bytes into the local header and 24 bytes into
    // the central directory record, which begins with PK 01 02. The script overwrites both and
    // leaves the packed size at 5, so the two headers agree with each other but not with the data.
    const QString script = QStringLiteral("import sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                                          "    z.writestr('five.txt', b'hello')\n"
                                          "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                                          "big = (0x7FFFFFFF).to_bytes(4, 'little')\n"
                                          "data[22:26] = big\n"
                                          "cd = data.find(b'PK\\x01\\x02')\n"
                                          "data[cd + 24:cd + 28] = big\n"
                                          "open(sys.argv[1], 'wb').write(data)\n");
    RunTool(QStringLiteral("python3"), { QStringLiteral("-c"), script, archive }, m_dir.path());
    const auto entry = m_provider.GetEntry(At(archive, QStringLiteral("/five.txt")), {});
    ASSERT_TRUE(entry);
    // 0x7FFFFFFF is 2,147,483,647. The listing repeats what the header claims, as it has no
    // content to compare with; the mismatch comes to light when the entry is read.
    EXPECT_EQ(entry->Size, 0x7FFFFFFF);
    try {
        const QByteArray data = Read(archive, QStringLiteral("/five.txt"));
        FAIL() << "read " << data.size() << " bytes as if complete";
    } catch (const IoError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Could not read 'five.txt' from archive: ")))
            << error.what();
    }
}

TEST(ArchiveNameTest, RecognisesArchiveExtensions)
{
    // Letter case does not matter, and the suffix has to match as a whole, so a.zipx is refused.
    // Something must stand before the dot, which rules out .zip, and a bare zip or a dot at the
    // end does not count.
    const std::pair<const char*, bool> cases[] = {
        { "a.zip", true },
        { "A.ZIP", true },
        { "x.tar.gz", true },
        { "x.TgZ", true },
        { "b.7z", true },
        { "c.rar", true },
        { "d.jar", true },
        { "e.tbz2", true },
        { "f.xz", true },
        { "g.bz2", true },
        { ".zip", false },
        { "zip.", false },
        { "zip", false },
        { "a.zipx", false },
        { "a.txt", false },
        { "a.tar", true },
        { "", false },
    };
    ArchiveFileSystemProvider provider;
    // The static check and the provider's CanOpen have to agree on each name, so both run over the
    // same table.
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ArchiveFileSystemProvider::IsArchiveName(QString::fromLatin1(name)), expected) << name;
        EXPECT_EQ(provider.CanOpen(QString::fromLatin1(name)), expected) << name;
    }
    EXPECT_EQ(provider.Scheme(), QStringLiteral("zip"));
    EXPECT_EQ(provider.Capabilities(), ProviderCapabilities::RecursiveSize);
    EXPECT_EQ(provider.GetNameComparer(), NameComparer::Ordinal());
}

} // namespace

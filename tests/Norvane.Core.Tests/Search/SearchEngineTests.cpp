/*
 * Checks which entries a search reports, in what order, and how it ends. Search validates the
 * criteria and returns a sequence, and the walk starts when Run is called with a sink that
 * receives hits one by one and returns false to stop. A cancelled token ends the walk with an
 * exception instead. The in-memory provider serves the tests on order, matching and injected
 * failures. Real folders serve those on links, devices, odd file names, read limits and
 * permissions, and one of these starts the test program again as another user when it runs as
 * root.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Search/SearchEngine.h"
#include "Norvane.Core/Search/SearchHit.h"

#include "FileSystem/LocalTestFiles.h"
#include "Support/MemoryFileSystemProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Carries the path of the prepared tree from the parent test to the child process.
constexpr const char* DeniedRootVariable = "NORVANE_SEARCH_DENIED_ROOT";

// The order of the hits is kept, so comparing the result checks the walk order as well.
QStringList Names(const QList<SearchHit>& hits)
{
    QStringList names;
    for (const SearchHit& hit : hits)
        names.append(hit.Path.Path());
    return names;
}

// The sink asks for more after every hit, so the whole tree is walked. An exception from Search or
// Run passes through to the caller.
QList<SearchHit> Collect(
    std::shared_ptr<IFileSystemProvider> provider, const VfsPath& root, const SearchCriteria& criteria)
{
    QList<SearchHit> hits;
    SearchEngine().Search(std::move(provider), root, criteria).Run([&](const SearchHit& hit) {
        hits.append(hit);
        return true;
    });
    return hits;
}

class SearchEngineTest : public ::testing::Test
{
protected:
    // Search takes shared ownership, and the fixture keeps its own reference so that a test can
    // add files, inject failures or read the log. GoogleTest builds a new fixture for each test,
    // so nothing carries over.
    std::shared_ptr<MemoryFileSystemProvider> mem = std::make_shared<MemoryFileSystemProvider>();
    QList<SearchHit> Find(const SearchCriteria& criteria, const QString& root = QStringLiteral("/"))
    {
        return Collect(mem, mem->PathOf(root), criteria);
    }
};

TEST_F(SearchEngineTest, HitsComeFolderByFolderAndSubfoldersLastListedFirst)
{
    mem->AddFile(QStringLiteral("/a"), "1");
    mem->AddFile(QStringLiteral("/b"), "1");
    mem->AddFolder(QStringLiteral("/c"));
    mem->AddFolder(QStringLiteral("/d"));
    mem->AddFile(QStringLiteral("/c/c1"), "1");
    mem->AddFolder(QStringLiteral("/c/cc"));
    mem->AddFile(QStringLiteral("/c/cc/deep"), "1");
    mem->AddFile(QStringLiteral("/d/d1"), "1");
    // A folder's entries are all reported before any subfolder is entered. After the root's four
    // hits the walk enters /d, which was listed last, then /c, and /c/cc after the entries of /c.
    EXPECT_EQ(Names(Find({})), QStringList({ "/a", "/b", "/c", "/d", "/d/d1", "/c/c1", "/c/cc", "/c/cc/deep" }));
    // Without recursion the subfolders are still hits themselves, but their contents are not.
    SearchCriteria flat;
    flat.Recursive = false;
    EXPECT_EQ(Names(Find(flat)), QStringList({ "/a", "/b", "/c", "/d" }));
    // A content search never yields folders but still descends.
    SearchCriteria content;
    content.ContentQuery = QStringLiteral("1");
    EXPECT_EQ(Names(Find(content)), QStringList({ "/a", "/b", "/d/d1", "/c/c1", "/c/cc/deep" }));
}

TEST_F(SearchEngineTest, SinkThatSaysEnoughStopsTheWalkAtOnce)
{
    for (int i = 0; i < 20; ++i)
        mem->AddFile(QStringLiteral("/f%1").arg(i, 2, 10, QLatin1Char('0')), "needle");
    SearchCriteria criteria;
    criteria.ContentQuery = QStringLiteral("needle");
    int seen = 0;
    // The sink returns true for hits 1 and 2 and false for the third. All 20 files match, so any
    // call after the refusal would push the count past 3.
    SearchEngine().Search(mem, mem->PathOf("/"), criteria).Run([&](const SearchHit&) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
}

// Folders of very different sizes, so that scans of files run across folder ends and split
// folders: hits still come in walk order, an unreadable file is skipped, a sink that has enough
// stops mid-scan, and a listing that fails for good ends the walk only after the hits met
// before it.
TEST_F(SearchEngineTest, ContentHitsKeepWalkOrderAcrossFoldersOfAnySize)
{
    // Every third file of a folder holds the needle. The sizes make 271 files in all, with folders
    // both far smaller and far larger than their neighbours.
    const QList<QPair<QString, int>> folders { { "/a", 1 }, { "/b", 70 }, { "/c", 3 }, { "/c/d", 130 }, { "/e", 2 },
        { "/f", 65 } };
    for (const auto& [folder, count] : folders) {
        mem->AddFolder(folder);
        for (int i = 0; i < count; ++i)
            mem->AddFile(QStringLiteral("%1/f%2").arg(folder).arg(i, 3, 10, QLatin1Char('0')),
                i % 3 == 0 ? QByteArray("hay needle hay") : QByteArray("hay"));
    }
    // Index 63 is divisible by 3, so this file would have been a hit. It drops out without ending
    // the search.
    mem->FailOn(MemoryFileSystemProvider::Op::OpenRead, QStringLiteral("/b/f063"),
        [] { throw IoError(QStringLiteral("gone")); });
    // Walk order: the root's folders last listed first, each to full depth.
    QStringList expected;
    // The root lists a, b, c, e, f, so they are entered in reverse. /c/d follows /c directly
    // because a subtree is finished before the next sibling starts.
    for (const QString& folder : QStringList { "/f", "/e", "/c", "/c/d", "/b", "/a" }) {
        const int count
            = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; })->second;
        // Steps of 3 pick the same files as the i % 3 == 0 test above.
        for (int i = 0; i < count; i += 3) {
            const QString path = QStringLiteral("%1/f%2").arg(folder).arg(i, 3, 10, QLatin1Char('0'));
            if (path != QLatin1String("/b/f063"))
                expected.append(path);
        }
    }
    SearchCriteria criteria;
    // MatchCase is off by default, so the capitals still find the lower-case needle.
    criteria.ContentQuery = QStringLiteral("NEEDLE");
    EXPECT_EQ(Names(Find(criteria)), expected);

    QStringList seen;
    SearchEngine().Search(mem, mem->PathOf("/"), criteria).Run([&](const SearchHit& hit) {
        seen.append(hit.Path.Path());
        // /f, /e and /c give 22 + 1 + 1 = 24 hits, so the fortieth is the sixteenth of /c/d, in
        // the middle of the largest folder. Hits found ahead of that point must not reach the
        // sink.
        return seen.size() < 40;
    });
    EXPECT_EQ(seen, expected.mid(0, 40));

    // /a is walked last and holds a single hit. The hits from the other folders must therefore
    // arrive before the exception, and just the last expected one is missing.
    mem->FailOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/a"),
        [] { throw InvalidDataError(QStringLiteral("broken listing")); });
    seen.clear();
    EXPECT_THROW(SearchEngine().Search(mem, mem->PathOf("/"), criteria).Run([&](const SearchHit& hit) {
        seen.append(hit.Path.Path());
        return true;
    }),
        InvalidDataError);
    EXPECT_EQ(seen, expected.mid(0, expected.size() - 1));
}

TEST_F(SearchEngineTest, NameMasksAndNameRegex)
{
    for (const char* name : { "a.txt", "b.log", "c.TXT", "d.doc" })
        mem->AddFile(QStringLiteral("/") + QLatin1String(name), "x");
    struct Case
    {
        // A blank string and an unset value both mean no restriction by that field.
        std::optional<QString> mask, regex;
        bool matchCase;
        QStringList expected;
    };
    // A name regex that is not blank replaces the mask: "*.doc" with "\.txt$" finds .txt files.
    // MatchCase applies to the regex, whereas a mask ignores case even when MatchCase is set, so
    // "*.txt" still finds c.TXT.
    const QList<Case> cases {
        { "*.txt; *.log", {}, false, { "/a.txt", "/b.log", "/c.TXT" } },
        { "*.doc,*", {}, false, { "/a.txt", "/b.log", "/c.TXT", "/d.doc" } },
        { "  \t ", {}, false, { "/a.txt", "/b.log", "/c.TXT", "/d.doc" } },
        { std::nullopt, {}, false, { "/a.txt", "/b.log", "/c.TXT", "/d.doc" } },
        { "*.txt", "   ", true, { "/a.txt", "/c.TXT" } },
        { "*.doc", "\\.txt$", true, { "/a.txt" } },
        { "*.doc", "\\.txt$", false, { "/a.txt", "/c.TXT" } },
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.NameMask = c.mask;
        criteria.NameRegex = c.regex;
        criteria.MatchCase = c.matchCase;
        EXPECT_EQ(Names(Find(criteria)), c.expected) << c.mask.value_or("-").toStdString();
    }
    // The blank after the semicolon is trimmed; kept, it would make the second mask look for names
    // that start with a space.
    EXPECT_EQ(SearchEngine::SplitMasks(QStringLiteral("*.txt; *.log")), QStringList({ "*.txt", "*.log" }));
}

TEST_F(SearchEngineTest, ContentTable)
{
    const QString text = QStringLiteral("first\r\n  the needle here \r\nlast line");
    // FF FE is the byte order mark of little-endian UTF-16, so the loop below writes the low byte
    // of each character first.
    QByteArray utf16 = "\xFF\xFE";
    for (QChar c : text)
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // The needle starts 10 bytes past the first MiB, beyond what the search reads, so /late must
    // stay out of the results.
    QByteArray big(2 * 1048576, 'a');
    big.replace(1048576 + 10, 6, "needle");
    mem->AddFile(QStringLiteral("/utf16bom"), utf16);
    // Without the mark the same bytes are not taken for UTF-16, and the search gives no hit.
    mem->AddFile(QStringLiteral("/utf16raw"), utf16.mid(2));
    mem->AddFile(QStringLiteral("/late"), big);
    mem->AddFile(QStringLiteral("/empty"), "");
    mem->AddFile(QStringLiteral("/blank"), "a b");
    mem->AddFile(QStringLiteral("/noblank"), "ab");
    // The second line has 150 + 6 + 144 = 300 characters. Its preview keeps 200 of them, so 44 of
    // the q's remain before the ellipsis.
    mem->AddFile(QStringLiteral("/long"), QByteArray("x\n") + QByteArray(150, 'p') + "needle" + QByteArray(144, 'q'));
    mem->AddFile(QStringLiteral("/lastline"), "one\ntwo needle");
    mem->AddFile(QStringLiteral("/upper"), "NEEDLE");
    // A dotless i and a long s upper-case to ASCII letters that no ASCII byte of them shows.
    mem->AddFile(QStringLiteral("/dotless"), "th\xC4\xB1\xC5\xBF");
    // The explicit length keeps the NUL in the data. A NUL rules the file out even though the
    // needle stands before it.
    mem->AddFile(QStringLiteral("/nul"), QByteArray("needle\0", 7));
    // The rarest letter of the text ('z') occurs first where the rest does not follow.
    mem->AddFile(QStringLiteral("/guard"), "xzyq-zYQ-q");
    struct Case
    {
        QString query;
        // matchCase applies to plain text and to regexes alike.
        bool regex, matchCase;
        QList<QPair<QString, QString>> expected; // path, preview
    };
    // Hits are expected in name order, not in the order the files were added. A query of one space
    // is searched as it is and not treated as blank. The regex rows vary what a match may begin
    // with: in "xzy?q|nomatch" neither branch is required, in "zYX*Q-" the X may be absent, and in
    // "zY[|]?Q" the bar stands in a class and separates nothing. "ne+dle\b" leaves out /long,
    // where a q follows the needle directly.
    const QList<Case> cases {
        { "needle", false, true,
            { { "/lastline", "two needle" },
                { "/long", QString(150, 'p') + "needle" + QString(44, 'q') + QChar(0x2026) },
                { "/utf16bom", "the needle here" } } },
        { "needle", false, false,
            { { "/lastline", "two needle" },
                { "/long", QString(150, 'p') + "needle" + QString(44, 'q') + QChar(0x2026) }, { "/upper", "NEEDLE" },
                { "/utf16bom", "the needle here" } } },
        { " ", false, false,
            { { "/blank", "a b" }, { "/lastline", "two needle" }, { "/utf16bom", "the needle here" } } },
        { "^$", true, false, { { "/empty", "" } } },
        { "THIS", false, false, { { "/dotless", QStringLiteral("th\u0131\u017F") } } },
        { "THIS", false, true, {} },
        { "ZYQ-Q", false, false, { { "/guard", "xzyq-zYQ-q" } } },
        { "zyq-q", false, true, {} },
        { "zYQ-q", false, true, { { "/guard", "xzyq-zYQ-q" } } },
        // What a pattern starts with is looked for in the bytes first: it must be what every
        // match needs, no more.
        { "xzy?q|nomatch", true, true, { { "/guard", "xzyq-zYQ-q" } } },
        { "nomatch|zYQ", true, true, { { "/guard", "xzyq-zYQ-q" } } },
        { "zYQ(-q|nomatch)", true, true, { { "/guard", "xzyq-zYQ-q" } } },
        { "zYX*Q-", true, true, { { "/guard", "xzyq-zYQ-q" } } },
        { "zY[|]?Q", true, true, { { "/guard", "xzyq-zYQ-q" } } },
        { "zYx[|]?Q", true, true, {} },
        { "ne+dle\\b", true, true, { { "/lastline", "two needle" }, { "/utf16bom", "the needle here" } } },
    };
    // Every case runs over all the files, so each file missing from a row is also checked for not
    // matching.
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.ContentQuery = c.query;
        criteria.ContentIsRegex = c.regex;
        criteria.MatchCase = c.matchCase;
        QList<QPair<QString, QString>> got;
        for (const SearchHit& hit : Find(criteria))
            got.append({ hit.Path.Path(), hit.Preview.value_or(QStringLiteral("<none>")) });
        EXPECT_EQ(got, c.expected) << c.query.toStdString();
    }
}

TEST(SearchEngineLines, PreviewCutKeepsSurrogatePairsWhole)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji takes two UTF-16 units, at indexes 199 and 200, so a plain cut after 200 units
    // would leave half of it.
    const QString line = QString(199, 'a') + emoji + QString(10, 'b');
    EXPECT_EQ(SearchEngine::ExtractLine(line, 0), QString(199, 'a') + QChar(0x2026));
    // Offset 2 is the line break itself and belongs to the line it ends. In the next check an
    // offset past the end is taken as the end of the text, which selects the last line.
    EXPECT_EQ(SearchEngine::ExtractLine(QStringLiteral("ab\ncd"), 2), QStringLiteral("ab"));
    EXPECT_EQ(SearchEngine::ExtractLine(QStringLiteral("ab\ncd"), 99), QStringLiteral("cd"));
    EXPECT_EQ(SearchEngine::ExtractLine(QString(), 0), QString());
}

TEST_F(SearchEngineTest, SizeAndTimeBoundsAreInclusiveAndCompareInstants)
{
    const DateTimeOffset t = DateTimeOffset::FromUnixMilliseconds(1700000000000);
    mem->AddFile(QStringLiteral("/small"), "12", t);
    mem->AddFile(QStringLiteral("/big"), "12345", DateTimeOffset::FromUnixMilliseconds(1700000001000));
    mem->AddFolder(QStringLiteral("/dir"));
    SearchCriteria sizes;
    // The bounds equal the sizes of the two files, 2 and 5 bytes, so both must be included. /dir
    // is no hit once a size bound is set.
    sizes.MinSize = 2;
    sizes.MaxSize = 5;
    EXPECT_EQ(Names(Find(sizes)), QStringList({ "/big", "/small" }));
    sizes.MinSize = 1;
    sizes.MaxSize = 4;
    EXPECT_EQ(Names(Find(sizes)), QStringList({ "/small" }));
    // The same instant written two hours east still counts as equal.
    SearchCriteria times;
    // Both bounds are the instant of /small, written at offsets of +120 and -300 minutes. /big is
    // one second later and falls outside.
    times.ModifiedBefore = DateTimeOffset(t.UtcTicks(), 120);
    times.ModifiedAfter = DateTimeOffset(t.UtcTicks(), -300);
    EXPECT_EQ(Names(Find(times)), QStringList({ "/small" }));
}

TEST_F(SearchEngineTest, InvalidPatternsFailTheCallBeforeAnyListing)
{
    mem->AddFile(QStringLiteral("/a"), "x");
    // The label serves twice: it chooses which field gets the broken pattern and it is the word
    // expected in the message.
    for (const QString& label : { QStringLiteral("content"), QStringLiteral("name") }) {
        SearchCriteria criteria;
        (label == QLatin1String("content") ? criteria.ContentQuery : criteria.NameRegex) = QStringLiteral("a(");
        criteria.ContentIsRegex = true;
        try {
            // Run is not called here, so the error has to come from Search itself.
            SearchEngine().Search(mem, mem->PathOf("/"), criteria);
            ADD_FAILURE() << "no error";
        } catch (const ArgumentError& error) {
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Invalid %1 regular expression: ").arg(label)))
                << error.what();
        }
    }
    // An empty log shows that the provider was not asked for anything before the patterns were
    // checked.
    EXPECT_TRUE(mem->Log().isEmpty());
    EXPECT_THROW(SearchEngine().Search(nullptr, mem->PathOf("/"), {}), ArgumentError);
}

TEST_F(SearchEngineTest, CatastrophicPatternCountsAsNoMatch)
{
    mem->AddFile(QStringLiteral("/evil"), QByteArray(5000, 'a') + "!");
    mem->AddFile(QStringLiteral("/fine"), "b");
    SearchCriteria criteria;
    // The nested repeats can split 5000 a's in a huge number of ways, and the final "!" makes
    // every one fail, so a backtracking matcher runs into its limit. The branch "|b" gives /fine a
    // match, which shows that the search goes on after giving up on /evil.
    criteria.ContentQuery = QStringLiteral("^(a+)+$|b");
    criteria.ContentIsRegex = true;
    EXPECT_EQ(Names(Find(criteria)), QStringList({ "/fine" }));
}

TEST_F(SearchEngineTest, CancelledTokenEndsTheWalk)
{
    mem->AddFile(QStringLiteral("/a"), "x");
    CancellationSource source;
    source.request_stop();
    // Search accepts a token that is already cancelled and returns normally. The exception comes
    // from Run, when the walk would begin.
    const SearchSequence sequence = SearchEngine().Search(mem, mem->PathOf("/"), {}, source.get_token());
    EXPECT_THROW(sequence.Run([](const SearchHit&) { return true; }), OperationCanceledError);
    CancellationSource later;
    later.request_stop();
    // A token passed to Run counts as well, even though Search was given none.
    EXPECT_THROW(
        SearchEngine().Search(mem, mem->PathOf("/"), {}).Run([](const SearchHit&) { return true; }, later.get_token()),
        OperationCanceledError);
}

// Works on a real folder that is removed with the fixture. Paths are given relative to it and
// joined by Local.
class SearchEngineLocalTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::shared_ptr<LocalFileSystemProvider> local = std::make_shared<LocalFileSystemProvider>();
    QString Local(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }
    // The target is stored as given, so it may point outside the folder or at nothing. A failed
    // ASSERT leaves this helper, not the test.
    void Link(const QString& target, const QString& relative)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Local(relative)).constData()), 0);
    }
};

TEST_F(SearchEngineLocalTest, FolderLinksAreHitsNotEnteredAndDevicesAreNotRead)
{
    QDir(dir.path()).mkpath(QStringLiteral("tree/sub"));
    WriteBytes(Local("tree/sub/note.txt"), "needle");
    // The link points back to the folder the walk started in. Following it would never come to an
    // end.
    Link(Local("tree"), QStringLiteral("tree/sub/loop"));
    // /dev/zero delivers bytes without end, so the content search must leave it unread.
    Link(QStringLiteral("/dev/zero"), QStringLiteral("tree/zero"));
    const VfsPath root = VfsPath::FromLocal(Local("tree"));
    QStringList names;
    for (const SearchHit& hit : Collect(local, root, {}))
        names.append(hit.Name);
    // The link loop ends: "loop" is a hit, its target is never walked again.
    names.sort();
    // The names are sorted because the order of a real directory listing is not fixed.
    EXPECT_EQ(names, QStringList({ "loop", "note.txt", "sub", "zero" }));
    SearchCriteria content;
    // The letter occurs in "needle", so note.txt has to match while the links and the folder yield
    // nothing.
    content.ContentQuery = QStringLiteral("e");
    names.clear();
    for (const SearchHit& hit : Collect(local, root, content))
        names.append(hit.Name);
    EXPECT_EQ(names, QStringList({ "note.txt" }));
}

// Local files are opened by name from their folder: names that are not UTF-8, links to files
// and deep folders read as by their paths, and what cannot be read (a FIFO, a dangling link)
// is skipped without holding up the walk. The order is the walk's own, as a search by name
// (which reads no content) gives it.
TEST_F(SearchEngineLocalTest, LocalContentSearchReadsEveryKindOfNameInWalkOrder)
{
    const QList<QPair<QString, int>> folders { { "tree", 2 }, { "tree/big", 90 }, { "tree/big/deeper", 1 },
        { "tree/small", 3 } };
    for (const auto& [folder, count] : folders) {
        QDir(dir.path()).mkpath(folder);
        for (int i = 0; i < count; ++i)
            WriteBytes(Local(QStringLiteral("%1/n%2.txt").arg(folder).arg(i)), i % 2 ? "plain" : "a needle");
    }
    // The byte E9 on its own is not valid UTF-8, so the path is put together as bytes and not as a
    // QString.
    const QByteArray latin1 = QFile::encodeName(Local("tree/small/")) + "caf\xE9.txt";
    ASSERT_EQ(::close(::open(latin1.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    {
        QFile raw;
        // QFile is given the open descriptor because its own file name is a QString.
        // AutoCloseHandle makes it close the descriptor at the end of the block, before the search
        // reads the file.
        ASSERT_TRUE(raw.open(::open(latin1.constData(), O_WRONLY), QIODevice::WriteOnly, QFile::AutoCloseHandle));
        raw.write("needle in latin-1 name");
    }
    Link(Local("tree/n0.txt"), QStringLiteral("tree/big/link.txt"));
    Link(Local("tree/missing"), QStringLiteral("tree/big/dangling.txt"));
    // Opening a FIFO for reading waits for a writer, and there is none here, so an attempt to read
    // it like a normal file would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Local("tree/small/pipe.txt")).constData(), 0600), 0);

    const VfsPath root = VfsPath::FromLocal(Local("tree"));
    QStringList expected;
    // The expected list is taken from a search without content criteria, so the test needs no
    // assumption about the order in which the file system lists names.
    for (const SearchHit& hit : Collect(local, root, {})) {
        // Files n<even>.txt, the link to n0.txt and the Latin-1 name hold the needle.
        const bool even
            = hit.Name.startsWith(QLatin1Char('n')) && hit.Name.section(QLatin1Char('.'), 0, 0).mid(1).toInt() % 2 == 0;
        if (!hit.IsDirectory
            && (even || hit.Name == QLatin1String("link.txt") || hit.Name.startsWith(QStringLiteral("caf"))))
            expected.append(hit.Path.Path());
    }
    // The even files are 1 in tree, 45 in big, 1 in deeper and 2 in small; the link and the
    // Latin-1 name add one each, 51 in all. The check guards against an expected list that is too
    // short to prove anything.
    ASSERT_EQ(expected.size(), 1 + 45 + 1 + 2 + 1 + 1);
    SearchCriteria content;
    content.ContentQuery = QStringLiteral("needle");
    QStringList got;
    for (const SearchHit& hit : Collect(local, root, content))
        got.append(hit.Path.Path());
    EXPECT_EQ(got, expected);
}

// Local files are read to their end or to the 1 MiB cap, whatever their size around the
// stream's 64 KiB buffer.
TEST_F(SearchEngineLocalTest, LocalFilesAreReadWholeUpToTheCap)
{
    QDir(dir.path()).mkpath(QStringLiteral("tree"));
    // The end offset is the one just past the needle, so the needle fills the bytes from end - 6
    // up to end - 1.
    auto withNeedleEndingAt = [](qint64 size, qint64 end) {
        QByteArray bytes(size, 'a');
        bytes.replace(end - 6, 6, "needle");
        return bytes;
    };
    const qint64 cap = SearchEngine::MaxContentBytes;
    // The first files put the needle at the very end, one byte below, at and above 64 KiB, so a
    // lost last block would show. Around the cap, capEnd has the whole needle inside, capCut has
    // just "nee" inside, and late starts beyond it. Only complete needles count.
    const QList<QPair<QString, QByteArray>> files {
        { "b65535", withNeedleEndingAt(65535, 65535) },
        { "b65536", withNeedleEndingAt(65536, 65536) },
        { "b65537", withNeedleEndingAt(65537, 65537) },
        { "b200000", withNeedleEndingAt(200000, 200000) },
        { "capEnd", withNeedleEndingAt(2 * cap, cap) },
        { "capCut", withNeedleEndingAt(2 * cap, cap + 3) },
        { "late", withNeedleEndingAt(2 * cap, cap + 100) },
        { "exactCap", withNeedleEndingAt(cap, cap) },
    };
    for (const auto& [name, bytes] : files)
        WriteBytes(Local(QStringLiteral("tree/") + name), bytes);
    SearchCriteria content;
    content.ContentQuery = QStringLiteral("needle");
    QStringList names;
    for (const SearchHit& hit : Collect(local, VfsPath::FromLocal(Local("tree")), content))
        names.append(hit.Name);
    names.sort();
    EXPECT_EQ(names, QStringList({ "b200000", "b65535", "b65536", "b65537", "capEnd", "exactCap" }));
}

// Shared by the direct run and the child process. The locked folder is a hit because its parent
// can be listed, but its contents are left out. Searching the locked folder itself gives no hits
// and no exception.
void CheckDeniedTree(const QString& root)
{
    QStringList names;
    for (const SearchHit& hit : Collect(std::make_shared<LocalFileSystemProvider>(), VfsPath::FromLocal(root), {}))
        names.append(hit.Name);
    names.sort();
    EXPECT_EQ(names, QStringList({ "a.txt", "locked", "open" }));
    EXPECT_TRUE(
        Collect(std::make_shared<LocalFileSystemProvider>(), VfsPath::FromLocal(root + "/locked"), {}).isEmpty());
}

// The DISABLED_ prefix keeps this out of normal runs, where the variable is not set. The parent
// test below starts it with the flag that runs disabled tests.
TEST(SearchEngineAccessChild, DISABLED_Run)
{
    const QString root = qEnvironmentVariable(DeniedRootVariable);
    ASSERT_FALSE(root.isEmpty());
    CheckDeniedTree(root);
}

TEST_F(SearchEngineLocalTest, DeniedFolderYieldsTheRestOfTheTree)
{
    QDir(dir.path()).mkpath(QStringLiteral("tree/open"));
    QDir(dir.path()).mkpath(QStringLiteral("tree/locked"));
    WriteBytes(Local("tree/open/a.txt"), "a");
    WriteBytes(Local("tree/locked/secret.txt"), "s");
    // QTemporaryDir creates its folder for the owner alone. Without this step the child's user
    // could not reach the tree at all.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Local("tree/locked")).constData(), 0700), 0);
    // Permission bits stop an ordinary user, even the owner, so mode 0000 is enough here and the
    // check can run in this process. The mode is put back afterwards so that the folder can be
    // removed.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(Local("tree/locked")).constData(), 0000), 0);
        CheckDeniedTree(Local("tree"));
        ::chmod(QFile::encodeName(Local("tree/locked")).constData(), 0755);
        return;
    }
    // Root is not held back by permission bits, so the check has to run under another user. For
    // that user the mode 0700 set above already closes the folder.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(DeniedRootVariable), Local("tree"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv changes the user and group, drops the extra groups and then runs this same test
    // program, with a filter that picks the one child test.
    child.start(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=SearchEngineAccessChild.DISABLED_Run") });
    // This is false when setpriv cannot be started as well as after two minutes without an end.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // The exit code is not enough: a filter that matches no test also ends with 0. The text proves
    // that the child test ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

} // namespace

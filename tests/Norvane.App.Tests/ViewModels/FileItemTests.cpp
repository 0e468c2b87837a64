/*
 * Checks how one directory entry becomes a panel row: its colour class, its display texts, its
 * place in the sort order and the path it gives back. Entries are built in memory, so the tests
 * touch no disk and list no folder. Rows come either one at a time from FromEntry or in shared
 * blocks from a FileRowSlab, and both ways must give the same facts. The only state that reaches
 * beyond a test is the process's own: the TZ variable, which PinnedZone changes and puts back, and
 * the random sequence that the sorting test seeds.
 */
#include "Norvane.App/Services/ConfigurableFileColorClassifier.h"
#include "Norvane.App/Services/DefaultFileColorClassifier.h"
#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

using namespace Norvane;

namespace {

// Puts the entry directly under "/d/" and writes the one time into both time fields; a test that
// needs them apart sets Created afterwards. A default time stands for "not known", which the rows
// show as empty text.
FileSystemEntry Entry(const QString& name, bool folder = false, qint64 size = 0, DateTimeOffset modified = {},
    FileEntryAttributes attributes = FileEntryAttributes::None)
{
    return { name, VfsPath(QStringLiteral("file"), QStringLiteral("/d/") + name), size, modified, modified, attributes,
        folder, false };
}

// Times are given in UTC so that the expected texts depend on the pinned zone alone and not on the
// machine's setting.
DateTimeOffset Utc(int y, int mo, int d, int h, int mi)
{
    return DateTimeOffset::FromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC));
}

// Pins the local time zone for the texts of one test.
class PinnedZone
{
public:
    explicit PinnedZone(const char* zone)
    {
        // getenv gives null for an unset variable, and its pointer may go stale once the
        // environment changes, so the text is copied before TZ is overwritten.
        if (const char* old = std::getenv("TZ"))
            m_old = QByteArray(old);
        qputenv("TZ", zone);
        // The C library keeps the zone it read earlier; without tzset, later local times could
        // still use the old one.
        tzset();
    }
    // Restores on every way out of the test, including the early return of a failed ASSERT, so
    // that later tests see the zone they started with.
    ~PinnedZone()
    {
        if (m_old)
            qputenv("TZ", *m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    // Empty means TZ was not set at all, which differs from set to an empty text: the destructor
    // then removes the variable instead of assigning it.
    std::optional<QByteArray> m_old;
};

} // namespace

// The built-in sets ignore the case of the extension, and being a folder wins over the name:
// "pics.png" as a folder is Folder, not a picture. User rules are then tried on top, with the
// built-in result as the fallback.
TEST(FileColorClassifier, BuiltInSetsAndUserRules)
{
    const DefaultFileColorClassifier builtIn;
    const struct
    {
        const char* name;
        bool folder;
        FileColorClass cls;
    } cases[] = {
        { "ARCHIVE.ZIP", false, FileColorClass::Archive },
        { "run.sh", false, FileColorClass::Executable },
        { "Makefile", false, FileColorClass::Default },
        { "pics.png", true, FileColorClass::Folder },
        { "main.qml", false, FileColorClass::Source },
        { "notes.md", false, FileColorClass::Document },
    };
    for (const auto& c : cases)
        EXPECT_EQ(builtIn.Classify(Entry(QString::fromUtf8(c.name), c.folder)), c.cls) << c.name;

    // A rule counts only if its pattern is not blank and its class exists. "Pink" and 42 name no
    // class, so notes.md and a.txt fall through to the built-in Document; were the blank pattern
    // taken as a match for everything, they would come out as Image.
    const ConfigurableFileColorClassifier rules({ { QStringLiteral("*.log"), QStringLiteral("archive") },
        { QStringLiteral("*.md"), QStringLiteral("Pink") }, { QStringLiteral("  "), QStringLiteral("Image") },
        { QStringLiteral("*.txt"), QStringLiteral("42") }, { QStringLiteral("*.c"), QStringLiteral("4") } });
    EXPECT_EQ(rules.Classify(Entry(QStringLiteral("app.LOG"))), FileColorClass::Archive);
    EXPECT_EQ(rules.Classify(Entry(QStringLiteral("notes.md"))), FileColorClass::Document);
    EXPECT_EQ(rules.Classify(Entry(QStringLiteral("a.txt"))), FileColorClass::Document); // 42 is no class
    EXPECT_EQ(rules.Classify(Entry(QStringLiteral("a.c"))), FileColorClass::Image);
    // User rules are asked before the folder check, so "*" colours even a directory.
    const ConfigurableFileColorClassifier everything({ { QStringLiteral("*"), QStringLiteral("Video") } });
    EXPECT_EQ(everything.Classify(Entry(QStringLiteral("dir"), true)), FileColorClass::Video);
}

// The caller chooses whether case matters for names. Numbers are accepted too, but only those of a
// member: 6 is Comment, while 7 and -1 give no value instead of an enum value outside the set.
TEST(FileColorClassifier, NamesOrNumbersParseOnlyForDefinedMembers)
{
    EXPECT_EQ(ParseSortColumn(QStringLiteral("Size"), Qt::CaseSensitive), SortColumn::Size);
    EXPECT_FALSE(ParseSortColumn(QStringLiteral("size"), Qt::CaseSensitive).has_value());
    EXPECT_EQ(ParseSortColumn(QStringLiteral("6"), Qt::CaseSensitive), SortColumn::Comment);
    EXPECT_FALSE(ParseSortColumn(QStringLiteral("7"), Qt::CaseSensitive).has_value());
    EXPECT_FALSE(ParseSortColumn(QStringLiteral("-1"), Qt::CaseSensitive).has_value());
    EXPECT_EQ(ParseFileColorClass(QStringLiteral("document"), Qt::CaseInsensitive), FileColorClass::Document);
}

TEST(FileItemViewModel, DisplayTextsOfEntriesAndTheParentRow)
{
    // Must stand before the texts are read, because ModifiedText converts to local time. In March
    // this zone is one hour ahead of UTC, so 13:07 becomes 14:07.
    PinnedZone zone("Europe/Berlin");
    const auto file
        = FileItemViewModel::FromEntry(Entry(QStringLiteral("report.pdf"), false, 1280, Utc(2024, 3, 5, 13, 7),
                                           FileEntryAttributes::ReadOnly | FileEntryAttributes::Hidden),
            nullptr);
    // 1280 / 1024 = 1.25, shown with one decimal and the half rounded up.
    EXPECT_EQ(file->SizeText(), QStringLiteral("1.3 KB"));
    EXPECT_EQ(file->ModifiedText(), QStringLiteral("2024-03-05 14:07"));
    EXPECT_EQ(file->AttributesText(), QStringLiteral("RH"));
    EXPECT_EQ(file->TypeText(), QStringLiteral("PDF file"));
    EXPECT_EQ(file->Glyph(), QStringLiteral("📃"));
    // Summer time of the same zone.
    const auto summer
        = FileItemViewModel::FromEntry(Entry(QStringLiteral("s"), false, 0, Utc(2024, 7, 1, 22, 30)), nullptr);
    // Two hours ahead in July, so 22:30 on the 1st becomes 00:30 on the 2nd: the date has to move
    // along with the hour.
    EXPECT_EQ(summer->ModifiedText(), QStringLiteral("2024-07-02 00:30"));

    // A folder's row drops the size its entry carries: 99 goes in, 0 is kept, so folders add
    // nothing to totals and tie when sorted by size.
    const auto folder = FileItemViewModel::FromEntry(Entry(QStringLiteral("dir"), true, 99), nullptr);
    EXPECT_EQ(folder->SizeText(), QStringLiteral("<DIR>"));
    EXPECT_EQ(folder->Size, 0);
    EXPECT_EQ(folder->ModifiedText(), QString());
    EXPECT_EQ(folder->TypeText(), QStringLiteral("Folder"));
    EXPECT_EQ(
        FileItemViewModel::FromEntry(Entry(QStringLiteral("Makefile")), nullptr)->TypeText(), QStringLiteral("File"));

    // The parent row takes its name, texts and colour from its role; the path it leads to, here
    // the root, shows in none of them.
    const auto parent = FileItemViewModel::Parent(VfsPath(QStringLiteral("file"), QStringLiteral("/")));
    EXPECT_EQ(parent->Name(), QStringLiteral(".."));
    EXPECT_EQ(parent->SizeText(), QStringLiteral("<UP>"));
    EXPECT_EQ(parent->TypeText(), QStringLiteral("Parent folder"));
    EXPECT_EQ(parent->Glyph(), QStringLiteral("↩"));
    EXPECT_EQ(parent->ColorClass, FileColorClass::Parent);
}

TEST(FileItemViewModel, RowOrderKeepsFoldersFirstAndBreaksTiesByName)
{
    QList<FileItemPtr> rows;
    const auto add = [&](const char* name, bool folder, qint64 size, DateTimeOffset time = {}) {
        rows.append(FileItemViewModel::FromEntry(Entry(QString::fromUtf8(name), folder, size, time), nullptr));
    };
    add("b.txt", false, 10, Utc(2024, 1, 2, 0, 0));
    add("A.txt", false, 10);
    add("a.txt", false, 30, Utc(2024, 1, 1, 0, 0));
    add("zdir", true, 0);
    add("Bdir", true, 0);
    // Sorts the shared list in place, so each call starts from the order the last one left. The
    // expected lists hold only because ties are settled by name and not by where a row stood
    // before.
    const auto order = [&](SortColumn column, bool ascending) {
        FilePanelRows::SortRows(rows, column, ascending);
        QStringList names;
        for (const auto& r : rows)
            names.append(r->Name());
        return names;
    };
    EXPECT_EQ(order(SortColumn::Name, true), (QStringList { "Bdir", "zdir", "A.txt", "a.txt", "b.txt" }));
    // Descending turns round the folders among themselves and the tie break too, but never moves
    // folders below files. Size 30 comes first, then the two files of size 10 as b.txt before
    // A.txt.
    EXPECT_EQ(order(SortColumn::Size, false), (QStringList { "zdir", "Bdir", "a.txt", "b.txt", "A.txt" }));
    // A.txt has no time and sorts before the dated files; a.txt of 1 January then precedes b.txt
    // of 2 January.
    EXPECT_EQ(order(SortColumn::Modified, true), (QStringList { "Bdir", "zdir", "A.txt", "a.txt", "b.txt" }));
    // All three files have the same type, so the name alone decides.
    EXPECT_EQ(order(SortColumn::Type, true), (QStringList { "Bdir", "zdir", "A.txt", "a.txt", "b.txt" }));
    // Index 2 is A.txt after the sort by type just above. Rows without a comment sort before those
    // with one, so the "z" sends it to the end of the files.
    rows[2]->SetComment(QStringLiteral("z"));
    EXPECT_EQ(order(SortColumn::Comment, true), (QStringList { "Bdir", "zdir", "a.txt", "b.txt", "A.txt" }));
}

// A row keeps only the listed folder when its path is that folder's child by name; every
// other row must still give back exactly the path its entry had.
TEST(FileItemViewModel, PathIsTheEntrysPathWhetherSharedOrOwn)
{
    const VfsPath archive(QStringLiteral("file"), QStringLiteral("/d/a.zip"));
    // The third argument is the file the path lies inside: this is "/in" within a.zip, not "/in"
    // on the disk.
    const VfsPath inArchive(QStringLiteral("zip"), QStringLiteral("/in"), archive);
    const VfsPath sftp(QStringLiteral("sftp"), QStringLiteral("/home/u"), std::nullopt, QStringLiteral("u@host:22"));
    // The last three cases are near misses, where joining folder and name would give a wrong path:
    // the find folder shows a file of "/e", the second sftp path has the same text but the
    // authority v@host, and the last path ends in "y" while the name is "x".
    const struct
    {
        const char* What;
        VfsPath Folder;
        VfsPath EntryPath;
        QString Name;
    } cases[] = {
        { "local child", VfsPath(QStringLiteral("file"), QStringLiteral("/d")),
            VfsPath(QStringLiteral("file"), QStringLiteral("/d/x.txt")), QStringLiteral("x.txt") },
        { "child of the root", VfsPath(QStringLiteral("file"), QStringLiteral("/")),
            VfsPath(QStringLiteral("file"), QStringLiteral("/x")), QStringLiteral("x") },
        { "local name with a line break", VfsPath(QStringLiteral("file"), QStringLiteral("/d")),
            VfsPath(QStringLiteral("file"), QStringLiteral("/d/a\nb")), QStringLiteral("a\nb") },
        { "inside an archive", inArchive, inArchive.AppendName(QStringLiteral("x")), QStringLiteral("x") },
        { "remote with authority", sftp, sftp.AppendName(QStringLiteral("x")), QStringLiteral("x") },
        { "remote name refused as a path segment", sftp,
            VfsPath(QStringLiteral("sftp"), QStringLiteral("/home/u/a\rb"), std::nullopt, QStringLiteral("u@host:22")),
            QStringLiteral("a\rb") },
        { "search hit in another folder", VfsPath(QStringLiteral("find"), QStringLiteral("/1")),
            VfsPath(QStringLiteral("file"), QStringLiteral("/e/x.txt")), QStringLiteral("x.txt") },
        { "same text, other host", sftp,
            VfsPath(QStringLiteral("sftp"), QStringLiteral("/home/u/x"), std::nullopt, QStringLiteral("v@host:22")),
            QStringLiteral("x") },
        { "name differs from the path's last part", VfsPath(QStringLiteral("file"), QStringLiteral("/d")),
            VfsPath(QStringLiteral("file"), QStringLiteral("/d/y")), QStringLiteral("x") },
    };
    for (const auto& c : cases) {
        FileSystemEntry entry { c.Name, c.EntryPath, 1, {}, {}, FileEntryAttributes::None, false, false };
        FileRowSlab slab(FileItemViewModel::MakeContext(c.Folder), nullptr);
        // Each case is built both ways. Braced initialisers run from left to right, so FromEntry
        // gets its copy before slab.Add moves the entry away; the reverse order would hand it an
        // emptied one.
        const FileItemPtr rows[] = {
            FileItemViewModel::FromEntry(FileSystemEntry(entry), std::make_shared<const VfsPath>(c.Folder), nullptr),
            slab.Add(std::move(entry)),
        };
        for (const FileItemPtr& row : rows) {
            EXPECT_EQ(row->Path(), c.EntryPath) << c.What;
            EXPECT_EQ(row->Path().ToString(), c.EntryPath.ToString()) << c.What;
            EXPECT_EQ(row->Name(), c.Name) << c.What;
        }
    }
}

// Rows made in blocks stay whole for as long as anyone holds them, past their list and the
// slab that made them, across the blocks' edges.
TEST(FileItemViewModel, SlabRowsOutliveTheirListAndSlab)
{
    const VfsPath folder(QStringLiteral("file"), QStringLiteral("/d"));
    FileItemPtr kept;
    FileItemPtr neighbour;
    FileItemPtr first;
    {
        FileRowSlab slab(FileItemViewModel::MakeContext(folder), nullptr);
        QList<FileItemPtr> rows;
        // Every third row is a folder: row 0 is one, while 2500 leaves remainder 1 and is a file
        // that keeps its size.
        for (int i = 0; i < 3000; ++i)
            rows.append(slab.Add(Entry(QStringLiteral("f%1.txt").arg(i), i % 3 == 0, i)));
        kept = rows[2500];
        // A second row of the same block, held so that the owner count below can tell shared
        // blocks from single rows.
        neighbour = rows[2501];
        first = rows[0];
        kept->SetComment(QStringLiteral("held"));
    }
    // The two owners are kept and neighbour. Rows made singly would count 1, a list or slab still
    // holding on would count more, and first lies in another block, or it would make 3.
    EXPECT_EQ(kept.use_count(), 2); // one block for both: the rows were not made one by one
    EXPECT_EQ(kept->Name(), QStringLiteral("f2500.txt"));
    EXPECT_EQ(kept->Size, 2500);
    // The path is put together from the folder the rows share, so that folder must outlive the
    // slab's context as well.
    EXPECT_EQ(kept->Path(), folder.AppendName(QStringLiteral("f2500.txt")));
    EXPECT_EQ(kept->Comment(), QStringLiteral("held"));
    EXPECT_EQ(kept->Extension(), QStringLiteral("txt"));
    EXPECT_TRUE(first->IsDirectory);
    EXPECT_EQ(first->Size, 0);
}

// A row's name is kept in its block right after it: names of any length (one longer than a
// block gets a block of its own) and any characters come back whole, beside the row's own
// facts, times with their zones among them.
TEST(FileItemViewModel, SlabRowsKeepNamesOfAnyLengthAndTheirFacts)
{
    const VfsPath folder(QStringLiteral("file"), QStringLiteral("/d"));
    // The five names take turns, so a short name always follows the 40000-character one and shows
    // whether filling goes on properly after a block of its own. The emoji takes two UTF-16 units.
    const QString names[] = { QStringLiteral("x"), QString::fromUtf8("\xf0\x9f\x98\x80 \xc3\xbc.txt"),
        QString(255, QLatin1Char('n')), QString(40000, QLatin1Char('L')), QStringLiteral("y.") };
    // The offsets are in minutes, +5:30 here and -8:00 below. They differ in sign, so swapped
    // times or a lost offset would show.
    const DateTimeOffset modified(Utc(2024, 3, 5, 13, 7).UtcTicks(), 330);
    const DateTimeOffset created(Utc(2023, 1, 2, 3, 4).UtcTicks(), -480);
    FileRowSlab slab(FileItemViewModel::MakeContext(folder), nullptr);
    QList<FileItemPtr> rows;
    for (int round = 0; round < 300; ++round) {
        for (const QString& name : names) {
            FileSystemEntry entry = Entry(name, false, round, modified, FileEntryAttributes::Hidden);
            entry.Created = created;
            entry.ModifiedIsApproximate = round % 2 == 1;
            rows.append(slab.Add(std::move(entry)));
        }
    }
    // Undoes the two loops above: row 7 has name 7 % 5 = 2 and round 7 / 5 = 1, so its size is 1
    // and its time is approximate.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const FileItemViewModel& row = *rows[i];
        const QString& name = names[i % std::size(names)];
        // Stops at the first wrong name, since the other facts of a damaged row would only add
        // noise.
        ASSERT_EQ(row.Name(), name) << i;
        EXPECT_EQ(row.NameView(), name);
        EXPECT_EQ(row.Size, i / qsizetype(std::size(names)));
        EXPECT_EQ(row.Modified(), modified);
        EXPECT_EQ(row.Modified().OffsetMinutes(), 330);
        EXPECT_EQ(row.Created(), created);
        EXPECT_EQ(row.Created().OffsetMinutes(), -480);
        EXPECT_EQ(row.Attributes, FileEntryAttributes::Hidden);
        EXPECT_EQ(row.ModifiedIsApproximate, (i / qsizetype(std::size(names))) % 2 == 1);
        EXPECT_EQ(row.Path(), folder.AppendName(name));
    }
    // Row 2 is the name of 255 letters without a dot, which gives an empty extension.
    EXPECT_EQ(rows[2]->Extension(), QStringView());
    EXPECT_EQ(rows[1]->Extension(), QStringLiteral("txt"));
}

// The flat-key sort puts the rows in place by following the order's cycles: on many rows in
// no order it agrees with sorting by the row order itself, for each column and direction.
TEST(FileItemViewModel, SortingManyRowsAgreesWithTheRowOrder)
{
    QList<FileItemPtr> rows;
    // A fixed seed, so a failure comes back with the same rows on the next run.
    std::srand(7);
    for (int i = 0; i < 3000; ++i) {
        // Prefixes that tie, fold (ÿ, ı, µ to units past a byte) or end early.
        static const char* const starts[] = { "", "a", "A", "\xc3\xbf", "\xc5\xb8", "\xc4\xb1", "I", "\xc2\xb5",
            "\xce\x9c", "\xc3\xa9", "\xc3\x89", "same-long-prefix-", "Same-Long-Prefix-", "\xe6\x97\xa5" };
        // Ending in i makes each name unique. No two rows compare equal, so exactly one order is
        // right and the unstable std::sort can serve as the yardstick.
        const QString name = QString::fromUtf8(starts[std::rand() % std::size(starts)])
            + QStringLiteral("%1_%2").arg(std::rand() % 500).arg(i);
        rows.append(FileItemViewModel::FromEntry(
            Entry(name, std::rand() % 5 == 0, std::rand() % 50, Utc(2024, 1, 1 + std::rand() % 20, 0, 0)), nullptr));
    }
    // With 50 sizes and 20 days spread over 3000 rows, every column but the name leaves long runs
    // of ties that the name must settle.
    for (const SortColumn column : { SortColumn::Name, SortColumn::Size, SortColumn::Modified, SortColumn::Created }) {
        for (const bool ascending : { true, false }) {
            QList<FileItemPtr> expected = rows;
            std::sort(expected.begin(), expected.end(), [&](const FileItemPtr& a, const FileItemPtr& b) {
                return FilePanelRows::RowLess(*a, *b, column, ascending);
            });
            QList<FileItemPtr> sorted = rows;
            FilePanelRows::SortRows(sorted, column, ascending);
            // Compares the pointers, so a row that was lost or doubled while moving fails as
            // surely as one in the wrong place.
            EXPECT_EQ(sorted, expected) << int(column) << ascending;
        }
    }
}

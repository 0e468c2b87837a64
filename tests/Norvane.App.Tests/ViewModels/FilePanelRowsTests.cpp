/*
 * Runs the file panel's view model over a real temporary folder and checks its rows, marks,
 * cursor, filter, sorting, renaming and folder sizes. Tests on the fixture write their files
 * first, then open a panel on the folder and wait for the listing, so a file written later needs a
 * refresh before it has a row. Listings and sorts are futures whose results land through the event
 * loop, which several tests use to change the panel between starting the work and awaiting it. The
 * mask and read-only tests need no disk and build their own inputs.
 */
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Support/MemoryFileSystemProvider.h"
#include "Support/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// A local folder with the given files (name -> size) and folders, listed by one panel.
class PanelRows : public ::testing::Test
{
protected:
    // Creates the file or truncates an existing one; its parent folder must exist already. A
    // failed ASSERT here leaves this helper alone, and the calling test goes on.
    void Write(const QString& relative, int size)
    {
        QFile f(temp.path() + QLatin1Char('/') + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }

    // Each call replaces the panel with a new one, so marks, filter and sort order start fresh.
    void Open(const QString& relative = {})
    {
        panel = std::make_unique<FilePanelViewModel>(QStringLiteral("Left"), registry, volumes);
        ASSERT_TRUE(Await(panel->NavigateCoreAsync(VfsPath::FromLocal(Folder(relative)), true)));
    }

    QString Folder(const QString& relative) const
    {
        return relative.isEmpty() ? temp.path() : temp.path() + QLatin1Char('/') + relative;
    }

    // Searches the unfiltered rows, so a row that the quick filter hides is still found. Names
    // compare by exact case, and a missing name gives nullptr.
    FileItemPtr Row(const QString& name) const
    {
        for (const FileItemPtr& row : panel->AllItems()) {
            if (row->Name() == name)
                return row;
        }
        return nullptr;
    }

    // Names in display order after filter and sort, with the parent row as "..".
    QStringList Shown() const
    {
        QStringList names;
        for (const FileItemPtr& row : panel->Items()->Rows())
            names.append(row->Name());
        return names;
    }

    // Declared before the panel and so destroyed after it: the folder outlives whatever lists it.
    QTemporaryDir temp;
    std::shared_ptr<VfsRegistry> registry = std::make_shared<VfsRegistry>(
        std::vector<std::shared_ptr<IFileSystemProvider>> { std::make_shared<LocalFileSystemProvider>() });
    std::shared_ptr<FixedVolumes> volumes = std::make_shared<FixedVolumes>();
    std::unique_ptr<FilePanelViewModel> panel;
};

} // namespace

TEST_F(PanelRows, MarksCountHiddenRowsAndSummariesAreExact)
{
    ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("Documents")));
    Write(QStringLiteral("readme.doc"), 1024);
    Write(QStringLiteral("notes.txt"), 512);
    Write(QStringLiteral("photo.png"), 2048);
    Open();
    // Upper case "DOC" matches both "Documents" and "readme.doc", and leaves two files hidden for
    // the marking below.
    panel->SetFilterText(QStringLiteral("DOC"));
    EXPECT_EQ(Shown(), (QStringList { "..", "Documents", "readme.doc" }));
    EXPECT_EQ(panel->SelectedItem(), panel->ParentItem());

    QSignalSpy changed(panel->Items(), &QAbstractItemModel::dataChanged);
    panel->MarkAll();
    EXPECT_EQ(changed.count(), 1); // one ranged notification for the whole list
    // The folder and three files are marked, two of them hidden by the filter; the parent row is
    // not counted. Their bytes are 1024 + 512 + 2048 = 3584, which is 3.5 KB, with the folder
    // adding nothing.
    EXPECT_EQ(panel->MarkedCount(), 4);
    EXPECT_EQ(panel->SelectionSummary(), QStringLiteral("4 marked · 3.5 KB"));
    EXPECT_EQ(panel->StatusSummary(), QStringLiteral("1 folders, 3 files · 3.5 KB   ▸ 4 selected · 3.5 KB"));
    EXPECT_EQ(panel->GetOperationTargets().size(), 4);
    // The folder is an operation target but not a file path, hence 4 targets and 3 paths.
    EXPECT_EQ(panel->MarkedFilePaths().size(), 3);

    panel->ToggleMark(panel->ParentItem()); // never marked
    // All four rows were marked, so inverting clears them. Had the parent row taken a mark or been
    // inverted, the count would not be 0.
    panel->InvertMarks();
    EXPECT_EQ(panel->MarkedCount(), 0);
    EXPECT_EQ(panel->SelectionSummary(), QString());
    EXPECT_EQ(panel->StatusSummary(), QStringLiteral("1 folders, 3 files · 3.5 KB"));

    // No marks: the cursor row, unless it is the parent row.
    EXPECT_TRUE(panel->GetOperationTargets().isEmpty());
    // The cursor goes from the parent row to "Documents", which is an operation target although a
    // folder gives no cursor file path.
    panel->MoveCursor(1);
    EXPECT_EQ(panel->GetOperationTargets(), (QList<VfsPath> { Row(QStringLiteral("Documents"))->Path() }));
    EXPECT_FALSE(panel->CursorFilePath().has_value());
    // Moves past either end stop at the last or first shown row: with three rows, 1 + 15 ends at
    // index 2, and 2 - 15 at index 0.
    panel->MoveCursor(15);
    EXPECT_EQ(panel->SelectedItem()->Name(), QStringLiteral("readme.doc"));
    panel->MoveCursor(-15);
    EXPECT_EQ(panel->SelectedItem(), panel->ParentItem());

    panel->ToggleFilter();
    panel->ToggleFilter();
    EXPECT_EQ(panel->FilterText(), QString());
    // With the filter text gone all rows are back: the parent row, one folder and three files.
    EXPECT_EQ(Shown().size(), 5);
}

// The quick filter ignores case as the name order does, and what listings and sorts made on
// their pool under one filter text never shows under another.
TEST_F(PanelRows, TheQuickFilterHoldsAcrossListingsAndSorts)
{
    Write(QStringLiteral("Alpha.txt"), 1);
    Write(QStringLiteral("beta.TXT"), 3);
    Write(QStringLiteral("gamma.log"), 2);
    Write(QStringLiteral("Été.md"), 1);
    Open();
    panel->SetFilterText(QStringLiteral("txt"));
    EXPECT_EQ(Shown(), (QStringList { "..", "Alpha.txt", "beta.TXT" }));
    // Ignoring case has to work beyond ASCII: both accented letters differ in case from those in
    // the name.
    panel->SetFilterText(QStringLiteral("éTÉ"));
    EXPECT_EQ(Shown(), (QStringList { "..", "Été.md" }));

    panel->SetFilterText(QStringLiteral("txt"));
    // Written while the filter is set, so the refreshed listing must pass through the same filter.
    Write(QStringLiteral("delta.txt"), 2);
    ASSERT_TRUE(Await(panel->RefreshAsync()));
    EXPECT_EQ(Shown(), (QStringList { "..", "Alpha.txt", "beta.TXT", "delta.txt" }));
    EXPECT_EQ(panel->FileCount(), 5); // totals count what the filter hides

    // The sort starts under "txt" and the filter changes before it lands. "ta." fits "beta.TXT"
    // and "delta.txt" but not "Alpha.txt". Size order puts delta (2) before beta (3), the reverse
    // of name order, so the result proves both the new filter and the sort.
    const QFuture<void> sorted = panel->SortByColumn(SortColumn::Size);
    panel->SetFilterText(QStringLiteral("ta."));
    ASSERT_TRUE(Await(sorted));
    EXPECT_EQ(Shown(), (QStringList { "..", "delta.txt", "beta.TXT" }));
}

TEST(PanelMasks, WholeNameWildcardsIgnoringCaseWithEscapes)
{
    // A "?" takes exactly one character, so "ac" fails "a?c". The doubled backslash is one in the
    // mask and makes the star literal. The mask must cover the name to its end, which rules out
    // "x.txt.bak" for "*.txt".
    const struct
    {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        { "readme.txt", "*.TXT", true },
        { "abc", "a?c", true },
        { "ac", "a?c", false },
        { "a*c", "a\\*c", true },
        { "abc", "a\\*c", false },
        { "x.txt.bak", "*.txt", false },
        { "", "*", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilePanelRows::MaskMatches(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
            << c.name << " " << c.mask;
}

TEST_F(PanelRows, RefreshRestoresMarksAndCursorByExactName)
{
    // Two names that differ only in case need a file system that tells case apart.
    Write(QStringLiteral("a"), 1);
    Write(QStringLiteral("A"), 2);
    Write(QStringLiteral("b"), 3);
    Open();
    panel->ToggleMark(Row(QStringLiteral("a")));
    panel->SelectByName(QStringLiteral("b"));
    ASSERT_TRUE(Await(panel->RefreshAsync()));
    EXPECT_TRUE(Row(QStringLiteral("a"))->IsMarked);
    EXPECT_FALSE(Row(QStringLiteral("A"))->IsMarked);
    EXPECT_EQ(panel->MarkedCount(), 1);
    EXPECT_EQ(panel->SelectedItem()->Name(), QStringLiteral("b"));

    // "a" is marked already and the mask adds "A", giving 2.
    panel->MarkByMask(QStringLiteral("A"), true); // letters ignore case in masks
    EXPECT_EQ(panel->MarkedCount(), 2);
    QSet<QString> compared { QStringLiteral("b") };
    // A comparison replaces the marks rather than adding to them: "a" and "A" lose theirs, and "b"
    // alone is left.
    panel->MarkComparison([&](const QString& name) { return compared.contains(name); });
    EXPECT_EQ(panel->MarkedCount(), 1);
    EXPECT_TRUE(Row(QStringLiteral("b"))->IsMarked);
}

TEST_F(PanelRows, MarksAndTheCursorChangedWhileARefreshRunsAreTheOnesKept)
{
    for (const char* name : { "a", "b", "c" })
        Write(QString::fromLatin1(name), 1);
    Open();
    panel->ToggleMark(Row(QStringLiteral("a")));
    panel->SelectByName(QStringLiteral("a"));
    QFuture<void> refreshed = panel->RefreshAsync();
    // The folder is read on the pool; the listing lands only when the event loop runs.
    panel->ToggleMark(Row(QStringLiteral("a")));
    // By now "a" is unmarked and "b" marked. Restoring the marks as they stood when the refresh
    // began would bring "a" back.
    panel->ToggleMark(Row(QStringLiteral("b")));
    panel->SelectByName(QStringLiteral("c"));
    ASSERT_TRUE(Await(refreshed));
    EXPECT_FALSE(Row(QStringLiteral("a"))->IsMarked);
    EXPECT_TRUE(Row(QStringLiteral("b"))->IsMarked);
    EXPECT_EQ(panel->MarkedCount(), 1);
    EXPECT_EQ(panel->MarkedBytes(), 1);
    ASSERT_NE(panel->SelectedItem(), nullptr);
    EXPECT_EQ(panel->SelectedItem()->Name(), QStringLiteral("c"));
}

TEST_F(PanelRows, TheCursorMovedWhileASortRunsIsTheOneKept)
{
    Write(QStringLiteral("a"), 1);
    Write(QStringLiteral("b"), 3);
    Write(QStringLiteral("c"), 2);
    Open();
    panel->SelectByName(QStringLiteral("a"));
    // Sizes 1, 3 and 2 give the order a, c, b, which differs from name order, so an unsorted
    // result would show.
    const QFuture<void> sorted = panel->SortByColumn(SortColumn::Size);
    // The rows are sorted on the pool; they land only when the event loop runs.
    panel->SelectByName(QStringLiteral("c"));
    ASSERT_TRUE(Await(sorted));
    EXPECT_EQ(Shown(), (QStringList { "..", "a", "c", "b" }));
    ASSERT_NE(panel->SelectedItem(), nullptr);
    EXPECT_EQ(panel->SelectedItem()->Name(), QStringLiteral("c"));
}

TEST_F(PanelRows, ASortAskedForWhileARefreshRunsHoldsForTheListedRows)
{
    Write(QStringLiteral("a"), 1);
    Write(QStringLiteral("b"), 3);
    Write(QStringLiteral("c"), 2);
    Open();
    // The refresh reads the folder in the name order; the sort starts from the old rows.
    const QFuture<void> refreshed = panel->RefreshAsync();
    // Both operations are in flight together. If the refresh landed its name-ordered rows last
    // without sorting them again, the list would read a, b, c.
    const QFuture<void> sorted = panel->SortByColumn(SortColumn::Size);
    ASSERT_TRUE(Await(refreshed));
    ASSERT_TRUE(Await(sorted));
    EXPECT_EQ(panel->SortBy(), SortColumn::Size);
    EXPECT_EQ(Shown(), (QStringList { "..", "a", "c", "b" }));
}

TEST_F(PanelRows, RefreshAfterAFallbackMarksNothingInTheOtherFolder)
{
    ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("gone")));
    Write(QStringLiteral("gone/same"), 1);
    Write(QStringLiteral("same"), 1);
    Open(QStringLiteral("gone"));
    // Marks "same" in the folder about to vanish. The parent folder has a file of that name, which
    // a restore by name alone would mark.
    panel->MarkAll();
    // Removed behind the panel's back, so the refresh finds no folder and falls back to the
    // parent.
    ASSERT_TRUE(QDir(Folder(QStringLiteral("gone"))).removeRecursively());
    ASSERT_TRUE(Await(panel->RefreshAsync()));
    EXPECT_EQ(panel->CurrentPathText(), temp.path());
    EXPECT_EQ(panel->MarkedCount(), 0);
    EXPECT_FALSE(Row(QStringLiteral("same"))->IsMarked);
}

TEST_F(PanelRows, InlineRenameRefusesSeparatorsAndExistingNamesAndRenamesCaseOnly)
{
    Write(QStringLiteral("a"), 1);
    Write(QStringLiteral("taken"), 5);
    Write(QStringLiteral("other"), 7);
    Open();
    // Runs one whole rename: begin, type, commit. The result tells whether the commit finished,
    // not whether the file was renamed; a refusal also finishes and is reported through the error
    // text.
    const auto rename = [&](const QString& from, const QString& to) {
        const FileItemPtr row = Row(from);
        panel->BeginInlineRename(row);
        EXPECT_TRUE(row->IsEditing);
        EXPECT_EQ(panel->SelectedItem(), row);
        panel->SetEditName(row, to);
        return Await(panel->CommitInlineRenameAsync(row));
    };
    // The blanks around the name are trimmed, leaving a change of case alone, which must not be
    // refused as an existing name.
    ASSERT_TRUE(rename(QStringLiteral("a"), QStringLiteral(" A ")));
    EXPECT_TRUE(QFile::exists(Folder(QStringLiteral("A"))));
    EXPECT_FALSE(QFile::exists(Folder(QStringLiteral("a"))));
    EXPECT_EQ(panel->SelectedItem()->Name(), QStringLiteral("A"));
    EXPECT_FALSE(panel->ErrorText().has_value());

    // The backslash is refused as well as the slash. Each refusal leaves the file as "A", so the
    // next round can start from it.
    for (const char* bad : { "x/y", "..", "x\\y" }) {
        ASSERT_TRUE(rename(QStringLiteral("A"), QString::fromUtf8(bad)));
        EXPECT_EQ(panel->ErrorText(), QStringLiteral("Could not rename A: %1").arg(QString::fromUtf8(bad)));
    }
    ASSERT_TRUE(rename(QStringLiteral("other"), QStringLiteral("taken")));
    ASSERT_TRUE(panel->ErrorText().has_value());
    EXPECT_TRUE(panel->ErrorText()->startsWith(QStringLiteral("Could not rename other: ")));
    // The differing sizes show that neither file was overwritten or moved.
    EXPECT_EQ(QFileInfo(Folder(QStringLiteral("taken"))).size(), 5);
    EXPECT_EQ(QFileInfo(Folder(QStringLiteral("other"))).size(), 7);
}

TEST(PanelRename, AReadOnlyFileSystemDoesNothingAndShowsNoError)
{
    // A provider without capabilities stands for file systems that cannot rename; the commit must
    // finish quietly and leave the entry in place.
    auto zipLike = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("zip"), ProviderCapabilities::None);
    zipLike->AddFile(QStringLiteral("/inner.txt"), "x");
    auto registry = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { zipLike });
    FilePanelViewModel panel(QStringLiteral("Left"), registry, std::make_shared<FixedVolumes>());
    ASSERT_TRUE(Await(panel.NavigateCoreAsync(zipLike->PathOf(QStringLiteral("/")), true)));
    const FileItemPtr row = panel.AllItems().at(0);
    panel.BeginInlineRename(row);
    panel.SetEditName(row, QStringLiteral("renamed.txt"));
    ASSERT_TRUE(Await(panel.CommitInlineRenameAsync(row)));
    EXPECT_FALSE(panel.ErrorText().has_value());
    EXPECT_TRUE(zipLike->Has(QStringLiteral("/inner.txt")));
}

TEST_F(PanelRows, FolderSizeAddsFilesBelowWithoutEnteringLinks)
{
    ASSERT_TRUE(QDir(temp.path()).mkpath(QStringLiteral("big/deep")));
    Write(QStringLiteral("big/one"), 1000);
    Write(QStringLiteral("big/deep/two"), 536);
    // The link inside "big/deep" points back to "big", so a walk that followed it would count the
    // files again or not end.
    ASSERT_TRUE(QFile::link(Folder(QStringLiteral("big")), Folder(QStringLiteral("big/deep/loop"))));
    Open();
    const FileItemPtr big = Row(QStringLiteral("big"));
    EXPECT_EQ(big->SizeText(), QStringLiteral("<DIR>"));
    ASSERT_TRUE(Await(panel->ComputeFolderSizeAsync(big)));
    // 1000 + 536 = 1536 bytes, or 1.5 KB. The computed sum appears in the text, while the row's
    // own size stays 0.
    EXPECT_EQ(big->SizeText(), QStringLiteral("1.5 KB"));
    EXPECT_EQ(big->Size, 0);
}

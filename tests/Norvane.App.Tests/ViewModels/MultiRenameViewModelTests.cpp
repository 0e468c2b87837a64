/*
 * Tests the batch rename model from template to disk: setters recompute a preview of new names,
 * ApplyAsync carries it out, and UndoAsync puts the names back from a log. While a batch counts as
 * applied the preview is frozen, and it is computed again once the undo is complete. One test
 * works on real files in a temporary folder; the others use a memory provider whose BeforeRename
 * hook can make a chosen rename fail. Files hold their own original name as content where it
 * matters, so reading one tells which file ended up under which name.
 */
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/MultiRenameViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Support/RenamingMemoryProvider.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Collects the previewed names in row order, which is the order the counter follows.
QStringList NewNames(const MultiRenameViewModel& model)
{
    QStringList names;
    for (const RenamePreviewRow& row : model.Preview()->Rows())
        names.append(row.NewName());
    return names;
}

class RenameModelTest : public ::testing::Test
{
protected:
    std::shared_ptr<RenamingMemoryProvider> provider = std::make_shared<RenamingMemoryProvider>();

    // Builds a model over files in /d and creates those that do not exist yet, each with its own
    // name as content. The files must be in the provider before GetEntry is called, because its
    // result is dereferenced unchecked.
    std::shared_ptr<MultiRenameViewModel> Model(const QStringList& names)
    {
        QList<FileSystemEntry> entries;
        for (const QString& name : names) {
            const QString path = QStringLiteral("/d/") + name;
            if (!provider->Has(path))
                provider->AddFile(path, name.toUtf8());
            entries.append(*provider->GetEntry(provider->PathOf(path), {}));
        }
        return std::make_shared<MultiRenameViewModel>(provider, entries);
    }
};

TEST(MultiRenameModel, SwapsTwoLocalFilesAndUndoesIt)
{
    QTemporaryDir dir;
    for (const char* name : { "1.txt", "2.txt" }) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    auto local = std::make_shared<LocalFileSystemProvider>();
    const QList<FileSystemEntry> entries = local->Enumerate(VfsPath::FromLocal(dir.path()), {});
    ASSERT_EQ(entries.size(), 2);
    // Enumeration promises no order, but the counter numbers rows as they come. 1.txt has to be
    // first for the names below to be a swap.
    auto model = std::make_shared<MultiRenameViewModel>(
        local, entries[0].Name == QLatin1String("1.txt") ? entries : QList { entries[1], entries[0] });
    model->SetNameTemplate(QStringLiteral("[C]"));
    model->SetCounterStart(2);
    // Counting from 2 in steps of -1 gives 2 and then 1, so each file takes the other's name. The
    // template covers the name without its extension, so .txt stays.
    model->SetCounterStep(-1);
    EXPECT_EQ(NewNames(*model), QStringList({ "2.txt", "1.txt" }));
    EXPECT_EQ(model->StatusText(), QStringLiteral("2 to rename"));
    ASSERT_TRUE(model->ApplyCommand()->CanExecute());

    model->ApplyAsync().waitForFinished();
    // A file that cannot be opened reads as empty and so fails the comparison instead of passing
    // unnoticed.
    const auto read = [&dir](const char* name) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Each file now holds the other's name. A plain rename in sequence would have met an existing
    // target at the first step.
    EXPECT_EQ(read("1.txt"), QByteArray("2.txt"));
    EXPECT_EQ(read("2.txt"), QByteArray("1.txt"));
    EXPECT_EQ(model->StatusText(), QStringLiteral("Renamed 2 file(s)"));
    EXPECT_TRUE(model->IsApplied());
    EXPECT_FALSE(model->ApplyCommand()->CanExecute());
    EXPECT_TRUE(model->UndoCommand()->CanExecute());
    // Edits while applied are kept but the preview stays frozen.
    model->SetNameTemplate(QStringLiteral("x"));
    EXPECT_EQ(NewNames(*model), QStringList({ "2.txt", "1.txt" }));

    model->UndoAsync().waitForFinished();
    EXPECT_EQ(read("1.txt"), QByteArray("1.txt"));
    EXPECT_EQ(read("2.txt"), QByteArray("2.txt"));
    // Recomputed after "Reverted", now with the template edited while applied.
    EXPECT_EQ(NewNames(*model), QStringList({ "x.txt", "x.txt" }));
    EXPECT_EQ(model->StatusText(), QStringLiteral("0 to rename · conflicts must be resolved"));
    EXPECT_FALSE(model->IsApplied());
    // Still two files: neither was overwritten, and no intermediate name was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(RenameModelTest, AFileOutsideTheBatchSurvivesAnOverwritingProvider)
{
    provider->AddFile(QStringLiteral("/d/keep.txt"), "precious");
    auto model = Model({ QStringLiteral("a.txt") });
    // Turns a.txt into keep.txt, a name taken by a file that is not among the model's entries.
    model->SetNameTemplate(QStringLiteral("keep"));
    model->ApplyAsync().waitForFinished();
    EXPECT_EQ(provider->Content(QStringLiteral("/d/keep.txt")), QByteArray("precious"));
    EXPECT_EQ(provider->Content(QStringLiteral("/d/a.txt")), QByteArray("a.txt"));
    // The clash is met while applying and the row is skipped, not treated as an error. With
    // nothing renamed there is nothing to undo, so the model stays unapplied and Apply can be
    // tried again.
    EXPECT_EQ(model->StatusText(), QStringLiteral("Renamed 0 file(s) · some were skipped"));
    EXPECT_FALSE(model->IsApplied());
    EXPECT_FALSE(model->UndoCommand()->CanExecute());
    EXPECT_TRUE(model->ApplyCommand()->CanExecute());
}

TEST_F(RenameModelTest, ProblemsAreShownAndNeverApplied)
{
    auto model = Model({ QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.log") });
    model->SetSearch(QStringLiteral("c"));
    model->SetReplace(QStringLiteral("a"));
    // c.log -> a.log; a.txt and b.txt become A.txt and B.txt; no conflict yet.
    model->SetCaseMode(NameCase::Upper);
    // The replacement comes before the case change: c becomes a, then A. Extensions are left as
    // they are.
    EXPECT_EQ(NewNames(*model), QStringList({ "A.txt", "B.txt", "A.log" }));
    model->SetExtTemplate(QStringLiteral("txt"));
    EXPECT_TRUE(model->HasConflicts());
    // The fixed extension makes a.txt and c.log both A.txt. Those two rows are in conflict and not
    // counted, which leaves b.txt as the one to rename.
    EXPECT_EQ(model->StatusText(), QStringLiteral("1 to rename · conflicts must be resolved"));
    EXPECT_EQ(model->Preview()->At(0).StatusText(), QStringLiteral("conflict"));

    model->SetExtTemplate(QStringLiteral("[E]"));
    // Replacing c by a slash would put a path separator into the name of c.log. The other two
    // names contain no c and stay valid.
    model->SetReplace(QStringLiteral("/"));
    model->SetCaseMode(NameCase::Unchanged);
    EXPECT_EQ(model->Preview()->At(2).StatusText(), QStringLiteral("invalid name"));
    EXPECT_TRUE(model->Preview()->At(2).IsProblem());
    model->SetNameTemplate(QStringLiteral("[N]2"));
    // Apply goes ahead despite the invalid row: a2.txt and b2.txt are made, and c.log keeps its
    // name.
    model->ApplyAsync().waitForFinished();
    EXPECT_EQ(model->StatusText(), QStringLiteral("Renamed 2 file(s)"));
    EXPECT_EQ(provider->Names(QStringLiteral("/d")), QStringList({ "a2.txt", "b2.txt", "c.log" }));
}

TEST_F(RenameModelTest, AnUnfinishedPatternKeepsThePreview)
{
    auto model = Model({ QStringLiteral("img12.png") });
    model->SetSearchIsRegex(true);
    model->SetReplace(QStringLiteral("#$1"));
    // The search is set last, when the regex mode and the replacement are in place. The group
    // catches 12, so "#$1" yields #12.
    model->SetSearch(QStringLiteral("(\\d+)"));
    EXPECT_EQ(NewNames(*model), QStringList({ "img#12.png" }));
    model->SetSearch(QStringLiteral("("));
    EXPECT_TRUE(model->StatusText().startsWith(QStringLiteral("Invalid search regular expression: ")));
    // A pattern that does not compile changes the status text alone; the names from the last valid
    // pattern stay.
    EXPECT_EQ(NewNames(*model), QStringList({ "img#12.png" }));
    // Step 0 counts as 1 and width 0 as 1.
    model->SetSearch(QString());
    model->SetNameTemplate(QStringLiteral("[C]"));
    model->SetCounterStep(0);
    model->SetCounterWidth(0);
    EXPECT_EQ(NewNames(*model), QStringList({ "1.png" }));
}

TEST_F(RenameModelTest, UndoKeepsWhatItCouldNotRevert)
{
    auto model = Model({ QStringLiteral("a"), QStringLiteral("b") });
    model->SetNameTemplate(QStringLiteral("[N]-new"));
    model->ApplyAsync().waitForFinished();
    ASSERT_EQ(provider->Names(QStringLiteral("/d")), QStringList({ "a-new", "b-new" }));
    // Only the way back is blocked, since b-new is the source of a rename during undo. An access
    // error counts against that one file, and the run continues with the others.
    provider->BeforeRename = [](const QString& from, const QString&) {
        if (from == QLatin1String("/d/b-new"))
            throw AccessDeniedError(QStringLiteral("locked"));
    };
    model->UndoAsync().waitForFinished();
    EXPECT_EQ(provider->Names(QStringLiteral("/d")), QStringList({ "a", "b-new" }));
    EXPECT_TRUE(model->IsApplied());
    // The log shrinks to what is still to be reverted, as the file's current path and its former
    // name. A second undo therefore does not touch the file already put back.
    EXPECT_EQ(model->UndoLog(),
        (QList<RenamePair> { { provider->PathOf(QStringLiteral("/d/b-new")), QStringLiteral("b") } }));
    EXPECT_EQ(model->StatusText(), QStringLiteral("Reverted 1 file(s) · 1 could not be put back"));
    EXPECT_TRUE(model->UndoCommand()->CanExecute());

    provider->BeforeRename = nullptr;
    model->UndoAsync().waitForFinished();
    EXPECT_EQ(provider->Names(QStringLiteral("/d")), QStringList({ "a", "b" }));
    EXPECT_FALSE(model->IsApplied());
    // With the log empty the preview is live again, and the unchanged template offers the same two
    // renames.
    EXPECT_EQ(model->StatusText(), QStringLiteral("2 to rename"));
}

TEST_F(RenameModelTest, AnErrorThatEndsTheRunStillLeavesAnUndoableLog)
{
    auto model = Model({ QStringLiteral("a"), QStringLiteral("b") });
    model->SetNameTemplate(QStringLiteral("[N]-new"));
    const QString before = model->StatusText();
    // Unlike an access error, this one ends the whole run. It strikes at the second file, when the
    // first has already been renamed.
    provider->BeforeRename = [](const QString&, const QString& to) {
        if (to == QLatin1String("/d/b-new"))
            throw InvalidOperationError(QStringLiteral("session broke"));
    };
    // Waiting on the future throws the error stored in it, so the caller sees the failure.
    EXPECT_THROW(model->ApplyAsync().waitForFinished(), InvalidOperationError);
    EXPECT_EQ(provider->Names(QStringLiteral("/d")), QStringList({ "a-new", "b" }));
    EXPECT_FALSE(model->IsBusy());
    EXPECT_EQ(model->StatusText(), before);
    // One finished rename is enough to count as applied, and its log entry is what allows it to be
    // undone. The busy flag must be cleared on this path too.
    EXPECT_TRUE(model->IsApplied());
    EXPECT_EQ(model->UndoLog().size(), 1);
}

TEST_F(RenameModelTest, ABigPlanReachesViewsAsOneReset)
{
    QList<FileSystemEntry> entries;
    for (int i = 0; i < 10000; ++i) {
        // The entries are made up without adding files to the provider, as this test never applies
        // the plan.
        FileSystemEntry entry { .Name = QStringLiteral("f%1.dat").arg(i),
            .Path = provider->PathOf(QStringLiteral("/d/f%1.dat").arg(i)),
            .Size = 0,
            .Modified = {},
            .Created = {},
            .Attributes = FileEntryAttributes::None,
            .IsDirectory = false,
            .IsSymlink = false };
        entries.append(entry);
    }
    MultiRenameViewModel model(provider, entries);
    // Both spies are attached after construction, so the first filling of the preview is not
    // counted.
    QSignalSpy resets(model.Preview(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model.Preview(), &QAbstractItemModel::rowsInserted);
    model.SetNameTemplate(QStringLiteral("[N]_[C]"));
    // Ten thousand changed rows must arrive as a single reset; a signal per row would make
    // attached views update over and over.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(model.Preview()->Count(), 10000);
    // The counter starts at 1 by default, so the row at index 9999 gets 10000.
    EXPECT_EQ(model.Preview()->At(9999).NewName(), QStringLiteral("f9999_10000.dat"));
    // A model without a provider is refused in the constructor, not at the first rename.
    EXPECT_THROW(MultiRenameViewModel(nullptr, entries), ArgumentError);
}

} // namespace

#include "Norvane.App/ViewModels/ColumnLayoutViewModel.h"
#include "Norvane.App/ViewModels/ColumnState.h"
#include "Norvane.App/ViewModels/FolderTreeViewModel.h"
#include "Norvane.App/ViewModels/PathSegment.h"
#include "Norvane.Core/Connections/ConnectionsFileSystemProvider.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Support/MemoryFileSystemProvider.h"
#include "Support/PanelTestSupport.h"
#include "Support/RecordingConfigService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

using namespace Norvane;
using namespace Norvane::Testing;

TEST(ColumnLayout, LoadsSavedEntriesAndSavesAllSixInOrder)
{
    auto settings = std::make_shared<RecordingConfigService>();
    // Three stored entries cover three cases: "created" has width 0 and comes back as 150, "size"
    // keeps its own 55 and stays hidden, and "unknown" matches no column, so it is missing from
    // what is saved later.
    settings->Current().Columns() = { { QStringLiteral("created"), true, 0 }, { QStringLiteral("size"), false, 55 },
        { QStringLiteral("unknown"), false, 10 } };
    {
        ColumnLayoutViewModel layout(settings);
        EXPECT_TRUE(layout.Created()->Visible());
        EXPECT_EQ(layout.Created()->Width(), 150);
        EXPECT_FALSE(layout.Size()->Visible());
        EXPECT_EQ(layout.Size()->Width(), 55);
        // Loading by itself must not write the settings back, even though the stored list differs
        // from the one that a save would produce.
        EXPECT_EQ(settings->Recorder().Saves, 0);

        layout.Comment()->SetVisible(true);
        layout.Comment()->SetWidth(210);
        // Repeats the width already set, which must not count as a further change.
        layout.Comment()->SetWidth(210);
        EXPECT_TRUE(layout.HasPendingSave());
        ASSERT_TRUE(SpinUntil([&] { return settings->Recorder().Saves == 1; })); // two changes, one save
        layout.Modified()->SetWidth(NAN);
        // NaN never compares equal to itself, so a plain comparison would see this repeat as a new
        // value. The width must simply stay NaN.
        layout.Modified()->SetWidth(NAN);
        EXPECT_TRUE(std::isnan(layout.Modified()->Width()));
        // Leaves a finite width pending when the scope ends, so the second save comes from the
        // destructor and not from waiting.
        layout.Modified()->SetWidth(160);
    } // a pending change is saved on destruction
    EXPECT_EQ(settings->Recorder().Saves, 2);
    const auto& saved = settings->Current().Columns();
    ASSERT_EQ(saved.size(), 6);
    QStringList keys;
    for (const auto& c : saved)
        keys.append(c.Key.value_or(QString()));
    // The saved order is the fixed column order, not the loaded one: "created" was first in the
    // settings and is fourth here.
    EXPECT_EQ(keys, (QStringList { "size", "modified", "type", "created", "attributes", "comment" }));
    EXPECT_EQ(saved[5], (ColumnConfig { QStringLiteral("comment"), true, 210 }));
}

TEST(PathSegments, LabelsForFoldersArchivesAndTheConnectionsList)
{
    const VfsPath archive = VfsPath::FromLocal(QStringLiteral("/home/u/pack.zip"));
    // The archive path is the outer part of this one. Its four segments come first, then "docs"
    // and "a", six in all: the root inside the archive adds no segment of its own, since
    // "pack.zip" already stands for it.
    const VfsPath inner(QStringLiteral("zip"), QStringLiteral("/docs/a"), archive);
    QStringList labels;
    for (const PathSegment& s : PathSegment::Build(inner))
        labels.append(s.Label);
    EXPECT_EQ(labels, (QStringList { "/", "home", "u", "pack.zip", "docs", "a" }));

    const auto net = PathSegment::Build(ConnectionsFileSystemProvider::Root());
    ASSERT_EQ(net.size(), 1);
    EXPECT_EQ(net[0].Label, QStringLiteral("Connections"));
    // A bare root must give exactly one segment that leads to itself, neither an empty list nor an
    // extra blank label.
    const auto root = PathSegment::Build(VfsPath::FromLocal(QStringLiteral("/")));
    EXPECT_EQ(root, (QList<PathSegment> { { QStringLiteral("/"), VfsPath::FromLocal(QStringLiteral("/")) } }));
}

TEST(FolderTree, LoadsSubFoldersOnceLeavingLinksAndDeniedFoldersOut)
{
    QTemporaryDir temp;
    ASSERT_TRUE(QDir(temp.path()).mkpath(QStringLiteral("b")));
    ASSERT_TRUE(QDir(temp.path()).mkpath(QStringLiteral("A/inner")));
    ASSERT_TRUE(QDir(temp.path()).mkpath(QStringLiteral(".hidden")));
    // The link points at a real folder, so following it would list "b" twice under two names.
    ASSERT_TRUE(QFile::link(temp.path() + QStringLiteral("/b"), temp.path() + QStringLiteral("/link")));
    QFile file(temp.path() + QStringLiteral("/file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));

    auto denied = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("mem"));
    denied->AddFolder(QStringLiteral("/locked"));
    denied->FailOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/locked"),
        [] { throw AccessDeniedError(QStringLiteral("denied")); });
    auto registry = std::make_shared<VfsRegistry>(
        std::vector<std::shared_ptr<IFileSystemProvider>> { std::make_shared<LocalFileSystemProvider>(), denied });
    auto volumes = std::make_shared<FixedVolumes>(
        QList<VolumeEntry> { { QStringLiteral("Temp"), VfsPath::FromLocal(temp.path()) },
            { QStringLiteral("Memory"), denied->PathOf(QStringLiteral("/")) } });
    FolderTreeViewModel tree(registry, volumes);
    ASSERT_EQ(tree.Roots().size(), 1u); // only local volumes
    FolderNode* root = tree.Roots()[0].get();
    // An unloaded folder already has one row, the placeholder, so a view can offer to expand it
    // before anything has been read.
    ASSERT_EQ(tree.rowCount(tree.IndexOf(root)), 1);
    EXPECT_TRUE(root->Children[0]->IsPlaceholder);
    EXPECT_TRUE(tree.canFetchMore(tree.IndexOf(root)));

    QSignalSpy navigate(&tree, &FolderTreeViewModel::NavigateRequested);
    tree.SetSelected(root->Children[0].get());
    EXPECT_EQ(navigate.count(), 0); // a placeholder leads nowhere

    // Loading swaps the placeholder for the real sub-folders. "file.txt" and "link" are left out,
    // while the hidden folder is kept.
    ASSERT_TRUE(Await(tree.EnsureLoadedAsync(root)));
    QStringList names;
    for (const auto& child : root->Children)
        names.append(child->Name);
    EXPECT_EQ(names, (QStringList { ".hidden", "A", "b" }));
    EXPECT_FALSE(tree.canFetchMore(tree.IndexOf(root)));
    tree.SetSelected(root->Children[1].get());
    ASSERT_EQ(navigate.count(), 1);

    // This node belongs to no root of the tree, because the memory volume was filtered out. It can
    // still be loaded directly.
    auto lockedNode = FolderNode::Make(QStringLiteral("locked"), denied->PathOf(QStringLiteral("/locked")), nullptr);
    ASSERT_TRUE(Await(tree.EnsureLoadedAsync(lockedNode.get())));
    EXPECT_TRUE(lockedNode->Children.empty());
    // A denied folder ends up loaded and empty, with no error passed on and no placeholder left
    // behind.
    EXPECT_TRUE(lockedNode->IsLoaded);
}

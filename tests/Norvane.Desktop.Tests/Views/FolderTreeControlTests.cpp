/*
 * Shows a FolderTreeControl over a FolderTreeViewModel that reads a real temporary folder, and
 * follows one root node from its placeholder to its loaded children. Expanding in the view makes
 * the model load, and making a node current in the view makes the model emit NavigateRequested.
 * The steps build on each other: the rows loaded by the first expansion are the ones later
 * compared and selected.
 */
#include "Norvane.App.Tests/Support/PanelTestSupport.h"
#include "Norvane.App/ViewModels/FolderTreeViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Desktop/Views/FolderTreeControl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Reads the direct children through the model interface without expanding or loading anything, so
// it can look at a node before and after its load.
QStringList ChildNames(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList names;
    for (int i = 0; i < model.rowCount(parent); ++i)
        names.append(model.index(i, 0, parent).data().toString());
    return names;
}

} // namespace

TEST(FolderTreeControl, ANodeLoadsOnceWhenFirstExpandedAndSelectionNavigates)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : { "beta", "Alpha", "gamma/inner" })
        ASSERT_TRUE(QDir().mkpath(dir.path() + QLatin1Char('/') + QString::fromUtf8(name)));
    // The registry knows a local provider only, while the second volume has an sftp path. The root
    // check below expects that volume to be left out.
    auto registry = std::make_shared<VfsRegistry>(
        std::vector<std::shared_ptr<IFileSystemProvider>> { std::make_shared<LocalFileSystemProvider>() });
    auto volumes = std::make_shared<FixedVolumes>(
        QList<VolumeEntry> { { QStringLiteral("temp"), VfsPath::FromLocal(dir.path()) },
            { QStringLiteral("elsewhere"), VfsPath(QStringLiteral("sftp"), QStringLiteral("/")) } });
    FolderTreeViewModel model(registry, volumes);
    FolderTreeControl control;
    control.SetModel(&model);
    control.resize(260, 300);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    QTreeView* tree = control.findChild<QTreeView*>(QStringLiteral("Tree"));
    ASSERT_EQ(tree, control.Tree());
    ASSERT_EQ(tree->model(), &model);

    const QModelIndex root = model.index(0, 0);
    EXPECT_EQ(ChildNames(model, {}), QStringList { "temp" });
    // An unloaded node holds a single placeholder child, which gives the view something to expand.
    EXPECT_EQ(ChildNames(model, root), QStringList { "…" });

    tree->expand(root);
    ASSERT_TRUE(SpinUntil([&] { return ChildNames(model, root) == QStringList { "Alpha", "beta", "gamma" }; }));

    // Collapsed and expanded again, the node is not listed anew.
    ASSERT_TRUE(QDir().mkdir(dir.path() + QStringLiteral("/delta")));
    tree->collapse(root);
    tree->expand(root);
    // Gives a second listing time to arrive; without the wait the check could pass before delta
    // had a chance to show up.
    QTest::qWait(100);
    EXPECT_EQ(ChildNames(model, root), (QStringList { "Alpha", "beta", "gamma" }));

    QList<VfsPath> navigate;
    QObject::connect(&model, &FolderTreeViewModel::NavigateRequested, &control,
        [&navigate](const VfsPath& path) { navigate.append(path); });
    // Row 2 in the loaded order Alpha, beta, gamma. It has a folder on disk but was not expanded,
    // so its child is still the placeholder.
    const QModelIndex gamma = model.index(2, 0, root);
    tree->setCurrentIndex(model.index(0, 0, gamma)); // the placeholder of an unloaded node
    EXPECT_EQ(navigate.count(), 0);
    tree->setCurrentIndex(gamma);
    ASSERT_EQ(navigate.count(), 1);
    EXPECT_EQ(navigate.at(0), VfsPath::FromLocal(dir.path() + QStringLiteral("/gamma")));
    EXPECT_EQ(model.Selected(), model.NodeAt(gamma));
}

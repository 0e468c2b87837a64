#include "Norvane.App/Services/FileOperationCoordinator.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/ConflictDecision.h"
#include "Norvane.Core/Operations/ITrashService.h"
#include "Norvane.Core/Operations/OperationQueue.h"
#include "Support/MemoryFileSystemProvider.h"
#include "Support/PanelTestSupport.h"
#include "Support/RecordingConfigService.h"

#include <QDir>
#include <QFile>
#include <QQueue>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Norvane {
namespace {

using namespace Testing;

// Records every question; prompts and confirmations are answered from queues (an empty
// queue answers "cancel" / "no").
class ScriptedDialogs final : public IDialogService
{
public:
    QFuture<std::optional<QString>> PromptAsync(
        const QString& title, const QString& message, const QString& initial) override
    {
        Asked.append(title + QStringLiteral(" | ") + message + QStringLiteral(" | ") + initial);
        return QtFuture::makeReadyFuture(Prompts.isEmpty() ? std::optional<QString>() : Prompts.dequeue());
    }
    QFuture<std::optional<PasswordPromptResult>> PromptPasswordAsync(const QString&, const QString&, bool) override
    {
        return QtFuture::makeReadyFuture(std::optional<PasswordPromptResult>());
    }
    QFuture<bool> ConfirmAsync(const QString& title, const QString& message) override
    {
        Asked.append(title + QStringLiteral(" | ") + message);
        return QtFuture::makeReadyFuture(!Confirms.isEmpty() && Confirms.dequeue());
    }
    QFuture<void> ShowErrorAsync(const QString& title, const QString& message) override
    {
        Errors.append(title + QStringLiteral(" | ") + message);
        return QtFuture::makeReadyFuture();
    }
    QFuture<std::optional<ConflictDecision>> ResolveConflictAsync(const ConflictInfo&) override
    {
        return QtFuture::makeReadyFuture(std::optional<ConflictDecision>());
    }
    QQueue<std::optional<QString>> Prompts;
    QQueue<bool> Confirms;
    QStringList Asked;
    QStringList Errors;
};

class RecordingTrash final : public ITrashService
{
public:
    void SendToTrash(const VfsPath& path, CancellationToken) override
    {
        Trashed.append(path);
        QFile::remove(path.Path());
    }
    QList<VfsPath> Trashed;
};

class CoordinatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(left.isValid() && right.isValid());
        for (const char* name : { "a.txt", "b.txt", "report.txt" }) {
            QFile file(left.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
        memory->AddFile(QStringLiteral("/r/remote.txt"), "remote");
        Open(leftPanel, VfsPath::FromLocal(left.path()));
        Open(rightPanel, VfsPath::FromLocal(right.path()));
    }

    void Open(FilePanelViewModel& panel, const VfsPath& folder)
    {
        ASSERT_TRUE(Await(panel.NavigateCoreAsync(folder, false)));
    }
    void Cursor(FilePanelViewModel& panel, const QString& name) { panel.SelectByName(name); }
    void Mark(FilePanelViewModel& panel, const QString& name)
    {
        for (const FileItemPtr& row : panel.AllItems())
            if (row->Name == name)
                panel.ToggleMark(row);
    }
    void Run(QFuture<void> command)
    {
        ASSERT_TRUE(Await(command));
        command.waitForFinished(); // rethrows a failure of the command
    }

    QTemporaryDir left;
    QTemporaryDir right;
    std::shared_ptr<MemoryFileSystemProvider> memory = std::make_shared<MemoryFileSystemProvider>();
    std::shared_ptr<VfsRegistry> registry = std::make_shared<VfsRegistry>(
        std::vector<std::shared_ptr<IFileSystemProvider>> { std::make_shared<LocalFileSystemProvider>(), memory });
    std::shared_ptr<OperationQueue> queue
        = std::make_shared<OperationQueue>(std::make_shared<AutoSkipConflictResolver>());
    std::shared_ptr<RecordingTrash> trash = std::make_shared<RecordingTrash>();
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<RecordingConfigService> config = std::make_shared<RecordingConfigService>();
    std::shared_ptr<FixedVolumes> volumes = std::make_shared<FixedVolumes>();
    FilePanelViewModel leftPanel { QStringLiteral("L"), registry, volumes };
    FilePanelViewModel rightPanel { QStringLiteral("R"), registry, volumes };
    FileOperationCoordinator coordinator { registry, queue, trash, dialogs, config };
};

TEST_F(CoordinatorTest, CopyOfTwoMarkedAsksWithCountAndTargetThenCopiesAndClearsMarks)
{
    Mark(leftPanel, QStringLiteral("a.txt"));
    Mark(leftPanel, QStringLiteral("b.txt"));
    dialogs->Confirms.enqueue(true);
    Run(coordinator.CopyAsync(&leftPanel, &rightPanel, false));
    ASSERT_EQ(dialogs->Asked.size(), 1);
    EXPECT_EQ(
        dialogs->Asked[0], QStringLiteral("Copy | Copy 2 item(s) to:\n") + VfsPath::FromLocal(right.path()).Path());
    EXPECT_TRUE(QFile::exists(right.filePath(QStringLiteral("a.txt"))));
    EXPECT_TRUE(QFile::exists(right.filePath(QStringLiteral("b.txt"))));
    EXPECT_EQ(leftPanel.MarkedCount(), 0);
    EXPECT_TRUE(std::any_of(rightPanel.AllItems().begin(), rightPanel.AllItems().end(),
        [](const FileItemPtr& row) { return row->Name == QStringLiteral("a.txt"); }));
}

TEST_F(CoordinatorTest, CursorOnParentAsksNothing)
{
    Open(leftPanel, VfsPath::FromLocal(left.path()));
    leftPanel.SetSelectedItem(leftPanel.ParentItem());
    Run(coordinator.CopyAsync(&leftPanel, &rightPanel, true));
    EXPECT_TRUE(dialogs->Asked.isEmpty());
}

TEST_F(CoordinatorTest, DeleteTable)
{
    struct Case
    {
        bool Permanent;
        bool ConfirmDelete;
        bool Remote;
        bool Asks;
        const char* Title;
        bool ToTrash;
    };
    const Case cases[] = {
        { false, false, false, false, "", true },
        { false, true, false, true, "Delete to recycle bin", true },
        { true, false, false, true, "Delete permanently", false },
        { false, false, true, true, "Delete permanently", false },
        { true, true, true, true, "Delete permanently", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Permanent << c.ConfirmDelete << c.Remote);
        dialogs->Asked.clear();
        trash->Trashed.clear();
        config->Current().SetConfirmDelete(c.ConfirmDelete);
        QFile(left.filePath(QStringLiteral("gone.txt"))).open(QIODevice::WriteOnly);
        memory->AddFile(QStringLiteral("/r/gone.txt"), "x");
        FilePanelViewModel& panel = c.Remote ? rightPanel : leftPanel;
        Open(panel, c.Remote ? memory->PathOf(QStringLiteral("/r")) : VfsPath::FromLocal(left.path()));
        Cursor(panel, QStringLiteral("gone.txt"));
        dialogs->Confirms.enqueue(true);
        Run(coordinator.DeleteAsync(&panel, c.Permanent));
        dialogs->Confirms.clear();
        ASSERT_EQ(dialogs->Asked.size(), c.Asks ? 1 : 0);
        if (c.Asks) {
            EXPECT_EQ(dialogs->Asked[0],
                QString::fromLatin1(c.Title) + QStringLiteral(" | ") + QString::fromLatin1(c.Title)
                    + QStringLiteral(": 1 item(s)?"));
        }
        EXPECT_EQ(trash->Trashed.size(), c.ToTrash ? 1 : 0);
        EXPECT_FALSE(c.Remote ? memory->Has(QStringLiteral("/r/gone.txt"))
                              : QFile::exists(left.filePath(QStringLiteral("gone.txt"))));
    }
}

TEST_F(CoordinatorTest, TypedNamesThatLeaveTheFolderAreRefused)
{
    QDir(left.path()).mkdir(QStringLiteral("sub"));
    Open(leftPanel, VfsPath::FromLocal(left.path()));
    for (const char* answer : { "../x", "sub/x", "/tmp/x" }) {
        Cursor(leftPanel, QStringLiteral("report.txt"));
        dialogs->Prompts.enqueue(QString::fromLatin1(answer));
        Run(coordinator.RenameAsync(&leftPanel));
        EXPECT_TRUE(QFile::exists(left.filePath(QStringLiteral("report.txt")))) << answer;
    }
    EXPECT_EQ(dialogs->Errors.size(), 3);
    EXPECT_TRUE(QDir(left.path() + QStringLiteral("/sub")).isEmpty());

    dialogs->Prompts.enqueue(QStringLiteral("x/y"));
    Run(coordinator.MakeDirectoryAsync(&leftPanel));
    EXPECT_TRUE(QFileInfo(left.filePath(QStringLiteral("x/y"))).isDir());
    dialogs->Prompts.enqueue(QStringLiteral("../escape"));
    Run(coordinator.MakeDirectoryAsync(&leftPanel));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(left.path()).absolutePath() + QStringLiteral("/escape")));
}

TEST_F(CoordinatorTest, PackSuggestsTheNameKeepsZipAndAsksBeforeReplacing)
{
    Cursor(leftPanel, QStringLiteral("report.txt"));
    dialogs->Prompts.enqueue(QStringLiteral("Report.ZIP"));
    Run(coordinator.PackAsync(&leftPanel, &rightPanel));
    EXPECT_TRUE(dialogs->Asked.value(0).endsWith(QStringLiteral(" | report.txt.zip")));
    EXPECT_TRUE(QFile::exists(right.filePath(QStringLiteral("Report.ZIP"))));
    const qint64 size = QFileInfo(right.filePath(QStringLiteral("Report.ZIP"))).size();

    QFile(right.filePath(QStringLiteral("Report.ZIP"))).resize(3);
    dialogs->Asked.clear();
    dialogs->Prompts.enqueue(QStringLiteral("Report.ZIP"));
    dialogs->Confirms.enqueue(false);
    Run(coordinator.PackAsync(&leftPanel, &rightPanel));
    ASSERT_EQ(dialogs->Asked.size(), 2);
    EXPECT_TRUE(dialogs->Asked[1].contains(QStringLiteral("exists already")));
    EXPECT_EQ(QFileInfo(right.filePath(QStringLiteral("Report.ZIP"))).size(), 3);
    EXPECT_GT(size, 3);
}

TEST_F(CoordinatorTest, MissingPanelsAreArgumentErrors)
{
    EXPECT_THROW(coordinator.CopyAsync(nullptr, &rightPanel, false).waitForFinished(), ArgumentError);
    EXPECT_THROW(coordinator.DeleteAsync(nullptr, false).waitForFinished(), ArgumentError);
}

} // namespace
} // namespace Norvane

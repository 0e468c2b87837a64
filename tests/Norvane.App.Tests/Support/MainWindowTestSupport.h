/*
 * Gives tests a complete main-window model whose outward calls end up as plain strings that a test
 * can compare. SetUp() builds a folder tree, hands the shared services to the model and then tells
 * the coordinator about that model, which it needs to translate panels into sides. A test then
 * opens folders with Open() or OpenLocal(), triggers something on the model, and reads the
 * recorded lists or the panel rows. The fields keep their own pointers to the services, so a test
 * can prepare or inspect them while the model uses the same objects.
 */
#pragma once

// The main-window model over test services: the local disk plus in-memory file systems, a
// coordinator that records each file command (and can hold it open), a command runner
// that records, and a window that records what actions ask of it.
#include "Norvane.App/Actions/ActionRegistry.h"
#include "Norvane.App/Actions/DefaultActions.h"
#include "Norvane.App/Services/ICommandRunner.h"
#include "Norvane.App/Services/IFileOperationCoordinator.h"
#include "Norvane.App/Services/IShellView.h"
#include "Norvane.App/Services/MacroService.h"
#include "Norvane.App/Services/ToolbarService.h"
#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.App/ViewModels/PanelSideViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Support/MemoryFileSystemProvider.h"
#include "Support/PanelTestSupport.h"
#include "Support/RecordingConfigService.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace Norvane::Testing {

// Nothing is shown: a call leaves its name in Calls, and the asynchronous ones return a future
// that is already finished, so a caller waiting for a window to close goes straight on.
class RecordingShellView final : public IShellView
{
public:
    void FocusActivePanel() override { Calls << QStringLiteral("FocusActivePanel"); }
    void FocusJobList() override { Calls << QStringLiteral("FocusJobList"); }
    void BeginPathEdit() override { Calls << QStringLiteral("BeginPathEdit"); }
    void BeginFilter() override { Calls << QStringLiteral("BeginFilter"); }
    void OpenDriveSelector(bool left) override
    {
        Calls << (left ? QStringLiteral("OpenDriveSelector(left)") : QStringLiteral("OpenDriveSelector(right)"));
    }
    QFuture<void> ShowViewerAsync() override { return Record("ShowViewerAsync"); }
    QFuture<void> ShowEditorAsync() override { return Record("ShowEditorAsync"); }
    QFuture<void> ShowLogFilterAsync() override { return Record("ShowLogFilterAsync"); }
    QFuture<void> ShowPropertiesAsync() override { return Record("ShowPropertiesAsync"); }
    QFuture<void> ShowSearchAsync() override { return Record("ShowSearchAsync"); }
    QFuture<void> ShowMultiRenameAsync() override { return Record("ShowMultiRenameAsync"); }
    QFuture<void> ShowChecksumAsync() override { return Record("ShowChecksumAsync"); }
    QFuture<void> ShowSplitAsync() override { return Record("ShowSplitAsync"); }
    QFuture<void> ShowDiffAsync() override { return Record("ShowDiffAsync"); }
    QFuture<void> ShowSyncAsync() override { return Record("ShowSyncAsync"); }
    QFuture<void> ToggleMacroRecordingAsync() override { return Record("ToggleMacroRecordingAsync"); }
    QFuture<void> ShowMacrosAsync() override { return Record("ShowMacrosAsync"); }
    QFuture<void> ShowTabSetsAsync() override { return Record("ShowTabSetsAsync"); }
    QFuture<void> ShowConnectAsync() override { return Record("ShowConnectAsync"); }
    QFuture<void> ShowBookmarksAsync() override { return Record("ShowBookmarksAsync"); }
    QFuture<void> AddCurrentBookmarkAsync() override { return Record("AddCurrentBookmarkAsync"); }
    QFuture<void> ShowCommandPaletteAsync() override { return Record("ShowCommandPaletteAsync"); }
    QFuture<void> ShowToolbarCustomizeAsync() override { return Record("ShowToolbarCustomizeAsync"); }
    QFuture<void> ShowSettingsAsync() override { return Record("ShowSettingsAsync"); }
    QFuture<void> OpenSessionLogAsync() override { return Record("OpenSessionLogAsync"); }
    QFuture<void> ShowAboutAsync() override { return Record("ShowAboutAsync"); }

    QStringList Calls;

private:
    // The name is logged before the future is returned, so Calls keeps the order in which the
    // model asked.
    QFuture<void> Record(const char* name)
    {
        Calls << QString::fromLatin1(name);
        return QtFuture::makeReadyFuture();
    }
};

// Records each file command as "Name(from,to,flag)" with the panels' titles "L"/"R" by side.
// While Hold is set, a command stays running until Release().
class RecordingCoordinator final : public IFileOperationCoordinator
{
public:
    // A move from the left panel to the right one is recorded as "CopyAsync(L,R,true)", a plain
    // copy as "CopyAsync(L,R,false)".
    QFuture<void> CopyAsync(const PanelSelection& from, const PanelSelection& to, bool move) override
    {
        return Record(QStringLiteral("CopyAsync(%1,%2,%3)").arg(Name(from), Name(to), Flag(move)));
    }
    // The dropped paths are left out of the record, so a test can check the target side and the
    // flag here but not what was dropped.
    QFuture<void> DropAsync(const PanelSelection& target, const QList<VfsPath>&, bool move) override
    {
        return Record(QStringLiteral("DropAsync(%1,%2)").arg(Name(target), Flag(move)));
    }
    QFuture<void> DeleteAsync(const PanelSelection& panel, bool permanent) override
    {
        return Record(QStringLiteral("DeleteAsync(%1,%2)").arg(Name(panel), Flag(permanent)));
    }
    QFuture<void> WipeAsync(const PanelSelection& panel) override { return One("WipeAsync", panel); }
    QFuture<void> MakeDirectoryAsync(const PanelSelection& panel) override { return One("MakeDirectoryAsync", panel); }
    QFuture<void> CreateFileAsync(const PanelSelection& panel) override { return One("CreateFileAsync", panel); }
    QFuture<void> RenameAsync(const PanelSelection& panel) override { return One("RenameAsync", panel); }
    QFuture<void> EditCommentAsync(const PanelSelection& panel) override { return One("EditCommentAsync", panel); }
    QFuture<void> PackAsync(const PanelSelection& from, const PanelSelection& to) override
    {
        return Two("PackAsync", from, to);
    }
    QFuture<void> UnpackAsync(const PanelSelection& from, const PanelSelection& to) override
    {
        return Two("UnpackAsync", from, to);
    }
    // arg() fills the lowest-numbered markers still left, so the chain has to follow the order of
    // the text: both names first, then the size, then the flag. A part size of 1024 with a
    // checksum gives "SplitAsync(L,R,1024,true)".
    QFuture<void> SplitAsync(const PanelSelection& from, const PanelSelection& to, qint64 partSize, bool crc) override
    {
        return Record(QStringLiteral("SplitAsync(%1,%2,%3,%4)").arg(Name(from), Name(to)).arg(partSize).arg(Flag(crc)));
    }
    QFuture<void> CombineAsync(const PanelSelection& from, const PanelSelection& to) override
    {
        return Two("CombineAsync", from, to);
    }
    QFuture<void> MarkByMaskAsync(const PanelSelection& panel, bool select) override
    {
        return Record(QStringLiteral("MarkByMaskAsync(%1,%2)").arg(Name(panel), Flag(select)));
    }

    // Finishes the held commands in the order they came. Hold itself stays as it is, so while it
    // is still set the next command is held again. finish() has to come before clear(), because a
    // QPromise destroyed unfinished cancels its future instead of completing it.
    void Release()
    {
        for (const auto& promise : m_held)
            promise->finish();
        m_held.clear();
    }

    // Not owned. It must point to a living model whenever a command with a real panel arrives;
    // while it is null, sides are recorded as "?".
    MainWindowViewModel* Main = nullptr;
    // Looked at when a command arrives; clearing it does not finish commands that are already
    // held, which takes Release().
    bool Hold = false;
    // The next commands fail with this error instead.
    std::exception_ptr Error;
    // Failed and held commands are listed too, since the call is logged before its outcome is
    // chosen.
    QStringList Calls;

private:
    // Gives "?" when there is no model yet, or when the selection has no panel or one of another
    // type. A panel that the left side does not contain counts as "R", without asking the right
    // side.
    QString Name(const PanelSelection& selection) const
    {
        const auto* panel = dynamic_cast<const FilePanelViewModel*>(selection.Panel.Get());
        if (Main == nullptr || panel == nullptr)
            return QStringLiteral("?");
        return Main->LeftSide()->Contains(panel) ? QStringLiteral("L") : QStringLiteral("R");
    }
    static QString Flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    // Builds the one-panel form, such as "WipeAsync(L)".
    QFuture<void> One(const char* name, const PanelSelection& panel)
    {
        return Record(QString::fromLatin1(name) + QLatin1Char('(') + Name(panel) + QLatin1Char(')'));
    }
    // Builds the source and target form, such as "PackAsync(L,R)".
    QFuture<void> Two(const char* name, const PanelSelection& from, const PanelSelection& to)
    {
        return Record(QStringLiteral("%1(%2,%3)").arg(QString::fromLatin1(name), Name(from), Name(to)));
    }
    // The common end of the file commands: log, then fail, finish or hold.
    QFuture<void> Record(const QString& call)
    {
        Calls << call;
        // Error wins over Hold and is not reset here, so commands keep failing until the test
        // clears it.
        if (Error)
            return FailedFuture<void>(Error);
        if (!Hold)
            return QtFuture::makeReadyFuture();
        // A QPromise can be moved but not copied, so it is shared to fit in a QList. start() marks
        // the future as running, which is what the model sees until Release().
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_held << promise;
        return promise->future();
    }

    // Keeps the promises of held commands alive; without it they would be destroyed on return and
    // their futures cancelled.
    QList<std::shared_ptr<QPromise<void>>> m_held;
};

// Starts no process, so tests can run arbitrary command lines through the model.
class RecordingCommandRunner final : public ICommandRunner
{
public:
    void Run(const QString& command, const QString& workingFolder) override
    {
        // Command and folder share one string, for example "make @ /tmp/x", so one comparison
        // checks both.
        Runs << command + QStringLiteral(" @ ") + workingFolder;
    }
    QStringList Runs;
};

// A main-window model over a temporary local folder tree and two in-memory file systems:
// "mem" (case-sensitive, as a server of this platform) and "ci" (ignores case).
class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion leaves SetUp() here, before a model is built over a folder that does
        // not exist.
        ASSERT_TRUE(root.isValid());
        for (const char* folder : { "left", "right", "left/sub", "docs" })
            ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(folder)));
        // Designated initializers must follow the declaration order of the fields in
        // MainWindowServices and its Panels part.
        model = std::make_unique<MainWindowViewModel>(
            MainWindowServices { .Panels = { .Registry = registry, .Volumes = volumes, .Settings = config },
                .Coordinator = coordinator,
                .CommandRunner = runner,
                .Actions = actions,
                .Toolbar = toolbar,
                .Macros = macros });
        // Possible only once the model exists; the coordinator had to be passed to its constructor
        // first.
        coordinator->Main = model.get();
    }

    // Without an argument this is the temporary root itself; Local("left/sub") is the folder below
    // it.
    QString Local(const QString& relative = {}) const
    {
        return relative.isEmpty() ? root.path() : root.filePath(relative);
    }
    // The parent folder must exist: "left/a.txt" works because SetUp() made "left". An existing
    // file is overwritten, and the QFile closes on return, so the content is on disk when the
    // caller goes on.
    void WriteFile(const QString& relative, const QByteArray& content = "x") const
    {
        QFile file(root.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Runs the event loop until the navigation has finished. The assertion checks that it ended,
    // not that it succeeded, and a failure leaves this helper but not the test that called it.
    void Open(FilePanelViewModel* panel, const VfsPath& folder) const
    {
        ASSERT_TRUE(Await(panel->NavigateCoreAsync(folder, true)));
    }
    void OpenLocal(FilePanelViewModel* panel, const QString& relative) const
    {
        Open(panel, VfsPath::FromLocal(Local(relative)));
    }
    // Compares names exactly, even for a panel on the file system that ignores case. Null means no
    // such row, so check the result before using it.
    static FileItemPtr Row(const FilePanelViewModel* panel, const QString& name)
    {
        for (const FileItemPtr& row : panel->AllItems()) {
            if (row->Name() == name)
                return row;
        }
        return nullptr;
    }
    // Names come in the panel's row order, so an expected list has to be written in that order.
    static QStringList Marked(const FilePanelViewModel* panel)
    {
        QStringList names;
        for (const FileItemPtr& row : panel->AllItems()) {
            if (row->IsMarked)
                names << row->Name();
        }
        return names;
    }

    // Declared first and so destroyed last: the folder is removed after the model and services
    // have been torn down.
    QTemporaryDir root;
    std::shared_ptr<MemoryFileSystemProvider> memory
        = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("mem"), ProviderCapabilities::CaseSensitive);
    std::shared_ptr<MemoryFileSystemProvider> caseless = std::make_shared<MemoryFileSystemProvider>(
        QStringLiteral("ci"), ProviderCapabilities::None, NameComparer::OrdinalIgnoreCase());
    // Stands in for the list of saved connections ("net").
    std::shared_ptr<MemoryFileSystemProvider> connectionList
        = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("net"));
    // Initialised from the providers above, so it must stay below them. It shares those same
    // objects, which is why files a test adds through memory or caseless show up in the panels.
    std::shared_ptr<VfsRegistry> registry
        = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> {
            std::make_shared<LocalFileSystemProvider>(), memory, caseless, connectionList });
    std::shared_ptr<FixedVolumes> volumes = std::make_shared<FixedVolumes>();
    std::shared_ptr<RecordingCoordinator> coordinator = std::make_shared<RecordingCoordinator>();
    std::shared_ptr<RecordingCommandRunner> runner = std::make_shared<RecordingCommandRunner>();
    // Must stay above toolbar and macros, which are built from it. The model gets it too, so all
    // three work on the same settings.
    std::shared_ptr<RecordingConfigService> config = std::make_shared<RecordingConfigService>();
    std::shared_ptr<ActionRegistry> actions = std::make_shared<ActionRegistry>(DefaultActions::CreateAll());
    std::shared_ptr<ToolbarService> toolbar = std::make_shared<ToolbarService>(config);
    std::shared_ptr<MacroService> macros = std::make_shared<MacroService>(config);
    // SetUp() does not connect this to the model; it is here for tests that need a window.
    RecordingShellView shell;
    // Declared last and so destroyed first, while the services and the folder still exist.
    std::unique_ptr<MainWindowViewModel> model;
};

} // namespace Norvane::Testing

#pragma once

#include "Norvane.App.Tests/Support/PanelTestSupport.h"
#include "Norvane.App/Services/IFileOperationCoordinator.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Desktop/Views/FilePanelHost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace Norvane::Testing {

// Records drops; the other file commands are not used by the panel view.
class RecordingOperations final : public IFileOperationCoordinator
{
public:
    struct Drop
    {
        // Null when the target's panel is not a FilePanelViewModel, because the pointer comes from
        // a dynamic_cast.
        FilePanelViewModel* Target;
        QList<VfsPath> Sources;
        bool Move;
    };

    // The entry is stored before the call returns and no file is touched, so a test can check it
    // right after sending the drop event.
    QFuture<void> DropAsync(const PanelSelection& target, const QList<VfsPath>& sources, bool move) override
    {
        Drops.append({ dynamic_cast<FilePanelViewModel*>(target.Panel.Get()), sources, move });
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> CopyAsync(const PanelSelection&, const PanelSelection&, bool) override { return Done(); }
    QFuture<void> DeleteAsync(const PanelSelection&, bool) override { return Done(); }
    QFuture<void> WipeAsync(const PanelSelection&) override { return Done(); }
    QFuture<void> MakeDirectoryAsync(const PanelSelection&) override { return Done(); }
    QFuture<void> CreateFileAsync(const PanelSelection&) override { return Done(); }
    QFuture<void> RenameAsync(const PanelSelection&) override { return Done(); }
    QFuture<void> EditCommentAsync(const PanelSelection&) override { return Done(); }
    QFuture<void> PackAsync(const PanelSelection&, const PanelSelection&) override { return Done(); }
    QFuture<void> UnpackAsync(const PanelSelection&, const PanelSelection&) override { return Done(); }
    QFuture<void> SplitAsync(const PanelSelection&, const PanelSelection&, qint64, bool) override { return Done(); }
    QFuture<void> CombineAsync(const PanelSelection&, const PanelSelection&) override { return Done(); }
    QFuture<void> MarkByMaskAsync(const PanelSelection&, bool) override { return Done(); }

    QList<Drop> Drops;

private:
    static QFuture<void> Done() { return QtFuture::makeReadyFuture(); }
};

// The window side of the panel views: activation makes exactly one panel active, as the
// main window model does.
class RecordingHost final : public IFilePanelHost
{
public:
    // A panel missing from Panels is recorded but its flag stays as it was, so tests fill that
    // list first. With left and right listed, activating right clears left and sets right.
    void SetActivePanel(FilePanelViewModel* panel) override
    {
        Activated.append(panel);
        for (FilePanelViewModel* p : Panels)
            p->SetIsActive(p == panel);
    }
    void InvokeAction(const QString& actionId) override { Invoked.append(actionId); }
    IFileOperationCoordinator* FileOperations() override { return &Operations; }

    QList<FilePanelViewModel*> Panels;
    QList<FilePanelViewModel*> Activated;
    QStringList Invoked;
    RecordingOperations Operations;
};

// Panels over the real local file system, with a temporary folder as their world.
class LocalPanels
{
public:
    // The temporary folder lies under both entries, so the drive list has to choose the longer
    // root.
    LocalPanels()
    {
        volumes->Volumes = { VolumeEntry { QStringLiteral("/"), VfsPath::FromLocal(QStringLiteral("/")) },
            VolumeEntry { QStringLiteral("temp"), VfsPath::FromLocal(dir.path()) } };
    }

    // The volume list is shared, not fixed at this point: a test that changes volumes->Volumes
    // later changes what its panels offer.
    std::unique_ptr<FilePanelViewModel> MakePanel(const QString& title = QStringLiteral("Left"))
    {
        return std::make_unique<FilePanelViewModel>(title, registry, volumes);
    }

    QString PathOf(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }

    // Creates missing parent folders first; an existing file is overwritten.
    void MakeFile(const QString& relative, const QByteArray& content = "x") const
    {
        QDir().mkpath(QFileInfo(PathOf(relative)).path());
        QFile file(PathOf(relative));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }

    void MakeFolder(const QString& relative) const { QDir().mkpath(PathOf(relative)); }

    VfsPath Local(const QString& relative = {}) const
    {
        return VfsPath::FromLocal(relative.isEmpty() ? dir.path() : PathOf(relative));
    }

    // Declared first and so destroyed last: the folder is removed from disk after the registry and
    // volume pointers held here are released.
    QTemporaryDir dir;
    std::shared_ptr<VfsRegistry> registry = std::make_shared<VfsRegistry>(
        std::vector<std::shared_ptr<IFileSystemProvider>> { std::make_shared<LocalFileSystemProvider>() });
    std::shared_ptr<FixedVolumes> volumes = std::make_shared<FixedVolumes>();
};

// Exact, case-sensitive match that returns -1 when the name is not listed. The index holds just
// until the rows are sorted, filtered or listed again, so look it up anew after that.
inline int RowOf(const FilePanelViewModel& panel, const QString& name)
{
    const auto& rows = panel.Items()->Rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i]->Name() == name)
            return i;
    }
    return -1;
}

} // namespace Norvane::Testing

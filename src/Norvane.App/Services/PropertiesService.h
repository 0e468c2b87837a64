#pragma once

#include "Norvane.App/Services/IPropertiesService.h"

#include <memory>

namespace Norvane {

class IFileSystemProvider;
class IVfsRegistry;

// Reads entries and measures folders through their providers, off the UI thread.
class PropertiesService final : public IPropertiesService
{
public:
    explicit PropertiesService(std::shared_ptr<IVfsRegistry> registry);

    QFuture<std::optional<EntryProperties>> GetMetadataAsync(const VfsPath& path, CancellationToken token) override;
    QFuture<FolderSize> MeasureFolderAsync(const VfsPath& folder, CancellationToken token) override;
    QFuture<SelectionTotals> MeasureSelectionAsync(const QList<VfsPath>& paths, CancellationToken token) override;

    // Blocking walk of a folder's tree. Links to folders are counted but not entered, so a
    // link cycle ends; a folder that cannot be listed adds what was read of it and the walk
    // goes on with the rest. The stack is explicit: deep trees never reach the call stack.
    static FolderSize Measure(IFileSystemProvider& provider, const VfsPath& folder, CancellationToken token);

private:
    std::shared_ptr<IVfsRegistry> m_registry;
};

} // namespace Norvane

#pragma once

#include "Norvane.App/Services/FileCommands/FileCommandSteps.h"
#include "Norvane.App/Services/PanelSelection.h"

#include <QFuture>
#include <QList>

namespace Norvane {

// Pack to ZIP, unpack archives, split a file into parts and combine them again: each reads
// the selection of one panel and writes into the folder of the other.
class ArchiveCommands
{
public:
    explicit ArchiveCommands(FileCommandSteps& steps);

    QFuture<void> PackAsync(const PanelSelection& from, const PanelSelection& to);
    QFuture<void> UnpackAsync(const PanelSelection& from, const PanelSelection& to);
    QFuture<void> SplitAsync(const PanelSelection& from, const PanelSelection& to, qint64 partSize, bool writeCrcFile);
    QFuture<void> CombineAsync(const PanelSelection& from, const PanelSelection& to);

private:
    // The archive name the user gives (".zip" added), once a name that exists is confirmed.
    QFuture<bool> AskArchiveName(const PanelSelection& from, const VfsPath& targetFolder,
        const std::shared_ptr<VfsPath>& archive, const QString& suggestion);
    QFuture<void> UnpackOne(
        const QList<VfsPath>& archives, int index, VfsPath targetFolder, const FileCommandSteps::QueuedHook& queued);

    FileCommandSteps& m_steps;
};

} // namespace Norvane

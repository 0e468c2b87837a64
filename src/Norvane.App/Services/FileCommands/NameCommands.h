#pragma once

#include "Norvane.App/Services/PanelSelection.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>

#include <functional>
#include <memory>

namespace Norvane {

class CommentMap;
class FileCommandSteps;

// The commands that ask the user for a name or a text and act at once, without a job:
// make a folder, make a file, rename, edit a comment, mark by mask.
class NameCommands
{
public:
    explicit NameCommands(FileCommandSteps& steps);

    QFuture<void> MakeDirectoryAsync(const PanelSelection& panel);
    QFuture<void> CreateFileAsync(const PanelSelection& panel);
    QFuture<void> RenameAsync(const PanelSelection& panel);
    QFuture<void> EditCommentAsync(const PanelSelection& panel);
    QFuture<void> MarkByMaskAsync(const PanelSelection& panel, bool select);

    // Blocking reads and writes of a folder's "descript.ion". Only a missing file reads as no
    // comments; a file that cannot be read, or whose text did not decode cleanly, is an error,
    // so a rewrite never replaces comments it could not see.
    static CommentMap ReadComments(IFileSystemProvider& provider, const VfsPath& folder, CancellationToken token);
    static void WriteComments(
        IFileSystemProvider& provider, const VfsPath& folder, const CommentMap& comments, CancellationToken token);

private:
    // Makes one change on the provider's pool, then puts the panel's cursor on `result`. A
    // change that failed or was refused leaves the panel as it stands.
    QFuture<void> ChangeThenReveal(const std::shared_ptr<IFileSystemProvider>& provider, const PanelRef& panel,
        const VfsPath& result, std::function<void(IFileSystemProvider&)> change);

    FileCommandSteps& m_steps;
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Threading.h"

#include <QList>
#include <QString>

namespace Norvane {

class IFileSystemProvider;

// One rename of a batch: the item's path and the name to give it. The same shape records
// what was done (the new path and the name it had before), which is exactly what undoing
// that rename asks for.
struct RenamePair
{
    VfsPath Path;
    QString Name;
    bool operator==(const RenamePair&) const = default;
};

// Renames a batch in two phases (every item to a temporary ".nvren-<guid>" name first, then
// each to its final name) so that names can be swapped or changed only in case.
class BatchRenamer
{
public:
    static constexpr QLatin1StringView TemporaryMarker { ".nvren-" };

    // Runs the batch on the calling thread. `renamed` receives (new path, previous name) for
    // each item the moment its final rename has succeeded, so the caller's undo log is
    // complete however the run ends. A step that fails with an I/O, access-denied or
    // not-supported error skips that item; a final name that exists already counts as such
    // a failure, so a file outside the batch is never replaced (FTP servers overwrite on
    // rename), and an item whose final name another skipped item must go back to is skipped
    // too. Whatever ends the run, every item still at a temporary name is put back; one that
    // cannot be is returned, and is in `renamed` under its temporary name so that undo
    // brings it back. Other errors end the run and are rethrown afterwards.
    static QList<VfsPath> Run(IFileSystemProvider& provider, const QList<RenamePair>& pairs, QList<RenamePair>& renamed,
        CancellationToken token = {});

    // One rename; false when it failed with one of the three errors above.
    static bool TryRename(IFileSystemProvider& provider, const VfsPath& from, const VfsPath& to);
};

} // namespace Norvane

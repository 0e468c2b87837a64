#pragma once

#include "Norvane.Core/Threading.h"

#include <QString>

namespace Norvane {

class IFileSystemProvider;
class VfsPath;

// Where the main window keeps local copies it works on: a file copied with administrator
// rights for the viewer or the editor ("elevated/<id>/<name>") and a remote log copied for
// the log filter ("logfilter/<id>-<name>"). Both live in the per-user private cache folder
// (0700, owner and links checked), on disk rather than in the small runtime tmpfs, since a
// log can be gigabytes. Ids are 32 lower-case hex digits; outside names that could reach
// elsewhere are replaced.
class TemporaryCopies
{
public:
    struct ElevatedSlot
    {
        QString Folder;
        QString Copy;
    };

    // A new id folder (0700) holding an empty file (0600) made by this user under the
    // protected file's name, for the elevated copy to fill: the copy never belongs to root.
    static ElevatedSlot CreateElevatedSlot(const QString& name);
    // Streams the file through a fixed buffer into a new private file and returns its path.
    // Blocking; a failure (or cancellation) removes the partial file and throws.
    static QString DownloadToTemp(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token);

    static QString ElevatedFolder();
    static QString LogFilterFolder();
    // Failures are ignored: a copy that cannot be removed stays for the user to remove.
    static void TryDeleteDirectory(const QString& folder);
    static void TryDeleteFile(const QString& file);

    static constexpr qint64 BufferBytes = 1024 * 1024;
};

} // namespace Norvane

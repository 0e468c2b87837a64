#pragma once

#include "Norvane.Core/Threading.h"

#include <QString>

#include <memory>

namespace Norvane {

class IFileSystemProvider;
class VfsPath;

// Where the main window keeps local copies it works on: a file copied with administrator
// rights for the viewer or the editor ("elevated/<id>/<name>") and a remote log copied for
// the log filter ("logfilter/<id>-<name>"). Elevated copies hold protected contents: they
// live in the per-user private runtime folder, which the session's end removes, and what a
// crash left there goes at the next start. Remote logs can be gigabytes and go to the
// private cache folder on disk. Both folders are 0700 with owner and links checked. Ids are
// 32 lower-case hex digits; outside names that could reach elsewhere are replaced.
class TemporaryCopies
{
public:
    // An elevated copy's folder and file. While any copy of the slot lives, the folder is
    // locked, so that the start-up sweep of another running instance leaves it alone.
    struct ElevatedSlot
    {
        QString Folder;
        QString Copy;
        std::shared_ptr<const void> Lock;
    };

    // A new id folder (0700) holding an empty file (0600) made by this user under the
    // protected file's name, for the elevated copy to fill: the copy never belongs to root.
    static ElevatedSlot CreateElevatedSlot(const QString& name);
    // Marks the slot's copy as kept for the user (its write-back failed and was reported):
    // no sweep removes it.
    static void KeepElevatedCopy(const ElevatedSlot& slot);
    // Removes the elevated copies that nothing uses any more (left by a crash, a kill or a
    // logout without one), except kept ones. Failures are ignored.
    static void SweepElevatedCopies();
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

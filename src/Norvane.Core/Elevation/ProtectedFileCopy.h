#pragma once

#include "Norvane.Core/Elevation/RootFileOps.h"
#include "Norvane.Core/Platform/IElevationService.h"

#include <QString>

#include <optional>

#include <sys/types.h>

namespace Norvane {

// Copies the regular file `source` to `target` so that `target` is never half-written: the
// bytes go to a new temporary file beside it (O_EXCL|O_NOFOLLOW) that is then renamed over
// it. An existing target keeps its owner, group, mode and extended attributes (ACLs, security
// labels, capabilities, user attributes); one that cannot be carried is refused with the file
// left as it was. A new target gets `newFileMode` & 0777 when given, else the source's mode
// & 0777 (never set-user-ID, set-group-ID or sticky). A symbolic link at `target` is refused
// rather than replaced; so is a source that is a link or anything but a regular file (opened
// without blocking, so a FIFO cannot hang the copy). Both paths are walked from "/" without
// following any link on the way (RootFileOps::WalkParent). With `overwrite` false an existing target
// is an IoError and nothing changes. Any failure or a stop at `checkpoint` (called between
// blocks) leaves the old file whole and removes the temporary file. Both paths are absolute
// local paths.
void CopyFileReplacing(const QString& source, const QString& target, bool overwrite,
    const WorkerCheckpoint& checkpoint = {}, std::optional<mode_t> newFileMode = std::nullopt);

// The same, replacing: what the one-shot elevated copy does with the paths it is given.
void CopyFileWalked(const QString& source, const QString& target);

// Copies the protected file `source` into `copy` (an existing file of the user, which keeps
// its owner and mode) and returns the identity of the file and its folder as read. Both
// paths are walked without following links.
ProtectedFileIdentity CopyProtectedIn(const QString& source, const QString& copy);

// Writes `copy` back over `target` when `target` is still the file `expected` names, in the
// folder it names, and nobody but root and `user` could have changed the folders on its path
// or the file's name since; otherwise an error, with nothing written. A missing target is
// never created; the replaced one keeps its owner, mode and extended attributes.
void WriteProtectedBack(const QString& copy, const QString& target, const ProtectedFileIdentity& expected, uid_t user);

// The identity as one line of text for the elevated process's arguments and record file.
QString IdentityToText(const ProtectedFileIdentity& identity);
std::optional<ProtectedFileIdentity> IdentityFromText(const QString& text);

} // namespace Norvane

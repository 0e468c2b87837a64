#pragma once

#include "Norvane.Core/Elevation/RootFileOps.h"

#include <QString>

namespace Norvane {

// Copies the regular file `source` to `target` so that `target` is never half-written: the
// bytes go to a new temporary file beside it (O_EXCL|O_NOFOLLOW) that is then renamed over
// it. An existing target keeps its owner, group and mode; a new one gets the source's mode.
// A symbolic link at `target` is refused rather than replaced; so is a source that is a link
// or anything but a regular file (opened without blocking, so a FIFO cannot hang the copy).
// Both are reached through their opened folders. With `overwrite` false an existing target
// is an IoError and nothing changes. Any failure or a stop at `checkpoint` (called between
// blocks) leaves the old file whole and removes the temporary file. Both paths are absolute
// local paths.
void CopyFileReplacing(
    const QString& source, const QString& target, bool overwrite, const WorkerCheckpoint& checkpoint = {});

} // namespace Norvane

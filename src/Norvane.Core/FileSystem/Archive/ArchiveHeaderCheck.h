#pragma once

#include "Norvane.Core/Threading.h"

#include <QByteArray>
#include <QtGlobal>

namespace Norvane {

// A 7-Zip archive keeps all its headers together, and the archive library builds its tables
// from them in one go, without reading from us in between: a header of a few KiB that
// claims millions of folders grows the process by gigabytes before the library gives up.
// So such an archive's headers are first read by a helper program (norvane-archive-check),
// which is killed when it grows past the memory budget or runs past a few seconds; the
// archive is then refused with a clear error and this process has not grown. A file that
// passed (same device, inode, time and length) is not checked again.
class ArchiveHeaderCheck
{
public:
    // How long the helper may take, so that opening any archive ends within a few seconds.
    static constexpr int TimeLimitMilliseconds = 4000;

    // Whether a file that starts with these bytes needs the check.
    static bool Applies(const QByteArray& start);
    // Throws IoError when the helper went past a limit or ended abnormally, and
    // OperationCanceledError on a cancel. Without the helper (a broken install) the file is
    // read unchecked, with a warning.
    static void Require(int fd, qint64 memoryBudget, CancellationToken token);
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/Threading.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace Norvane {

// A 7-Zip archive keeps all its headers together, and the archive library builds its tables
// from them in one go, without reading from us in between: a header of a few KiB that
// claims millions of folders grows the process by gigabytes before the library gives up.
// So such an archive's headers are first read by a helper program (norvane-archive-check,
// installed in libexec/norvane and found only relative to the running executable), which is
// killed when it grows past the memory budget; it limits its own processor time. The archive
// is then refused with a clear error and this process has not grown. The library reads a
// 7-Zip archive through a compression stream too, so the helper unpacks the same streams
// the reader does. A file that passed (same device, inode, change and modification times
// and length) is not checked again: the change time is what no user can set back. Without
// a usable helper no 7-Zip archive is read.
class ArchiveHeaderCheck
{
public:
    // Only a helper that hangs meets this: its processor time is limited in the helper
    // itself, so that a sound archive on a slow or sleeping disk is not called hostile.
    static constexpr int TimeLimitMilliseconds = 60000;
    // How much of a file's start Applies needs. The library finds a 7-Zip archive behind a
    // self-extractor stub (a file that starts with "MZ" or ELF) when its signature lies from
    // 0x27000 to 0x60000; the whole first MiB is searched, so a stub never hides one.
    static constexpr qint64 SniffSize = qint64(1) << 20;

    // Whether a file that starts with these bytes (its first SniffSize, or all of it) needs
    // the check: it may be read as a 7-Zip archive.
    static bool Applies(const QByteArray& start);
    // The same for a stream whose start `read` hands out (as much as it has up to maxSize
    // bytes a call, 0 at its end); only a stub's stream is read past its first bytes.
    static bool Applies(const std::function<qint64(char* buffer, qint64 maxSize)>& read);
    // The same for the regular file open on fd, read without moving its offset.
    static bool Applies(int fd);
    // Checks the archive in the regular file open on fd, unpacked through `filters` (the
    // archive library's filter codes, outermost first) as the reader unpacks it.
    // Throws IoError when the helper is missing or unusable, went past a limit or ended
    // abnormally, or how it ended cannot be learned; OperationCanceledError on a cancel.
    static void Require(int fd, const std::vector<int>& filters, qint64 memoryBudget, CancellationToken token);
};

} // namespace Norvane

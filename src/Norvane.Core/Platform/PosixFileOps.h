#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace Norvane::Platform {

// The bytes the kernel sees for a local path (UTF-8 on this platform).
QByteArray EncodePath(const QString& path);

// The name of a directory entry as text, or none when the bytes do not survive the trip
// to text and back: such a name could not be addressed again, and a lossy decoding could
// even name a different file.
bool DecodeEntryName(const char* bytes, size_t length, QString& name);

// Moves `from` to `to` without ever replacing what is at `to`. Uses the kernel's
// no-replace rename; where the file system refuses that flag, a hard link plus unlink for
// files (atomic as well) or, for folders and file systems without hard links, a last
// existence check before a plain rename. Returns false, having changed nothing, when
// something exists at `to`; other failures throw (a move to another file system, EXDEV,
// is an IoError).
[[nodiscard]] bool TryRenameNoReplace(const QString& from, const QString& to, bool isDirectory);

// write(2) until everything is written; throws on failure naming `what`.
void WriteAll(int fd, const char* data, qint64 size, const QString& what);

// close(2) that reports failure by throwing (write-back errors surface here).
void CloseOrThrow(int fd, const QString& what);

} // namespace Norvane::Platform

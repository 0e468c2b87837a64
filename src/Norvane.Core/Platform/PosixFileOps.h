#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

struct stat;

namespace Norvane::Platform {

// The bytes the kernel sees for a local path: UTF-8, with each escaped byte of a name that
// is not UTF-8 (see Text/FileNameCodec.h) turned back into that byte. A path holding
// U+0000 is an ArgumentError: the C call would silently cut it short.
QByteArray EncodePath(const QString& path);

// The name of a directory entry as text, without loss (bytes that are not UTF-8 are kept
// as escapes that EncodePath turns back into them).
QString DecodeName(const char* bytes, size_t length);

// The kernel calls that TryRenameNoReplace makes, so that tests can make the no-replace
// flag or hard links fail and drive the fallbacks on any file system.
struct RenameCalls
{
    int (*RenameAt2)(int, const char*, int, const char*, unsigned int);
    int (*Link)(const char*, const char*);
    int (*Unlink)(const char*);
    int (*Rename)(const char*, const char*);
    int (*LstatAt)(int, const char*, struct stat*, int);

    static const RenameCalls& System();
};

// Moves `from` to `to` without ever replacing what is at `to`. Uses the kernel's
// no-replace rename; where the file system refuses that flag, a hard link plus unlink for
// files (atomic as well) or, for folders and file systems without hard links, a last
// existence check before a plain rename. Returns false, having changed nothing, when
// something exists at `to`; other failures throw (a move to another file system, EXDEV,
// is an IoError). A change of case only, refused by a file system that ignores case
// because the target "exists" as the source itself, goes through a unique temporary name.
[[nodiscard]] bool TryRenameNoReplace(
    const QString& from, const QString& to, bool isDirectory, const RenameCalls& calls = RenameCalls::System());

// write(2) until everything is written; throws on failure naming `what`.
void WriteAll(int fd, const char* data, qint64 size, const QString& what);
inline void WriteAll(int fd, const QByteArray& data, const QString& what)
{
    WriteAll(fd, data.constData(), data.size(), what);
}

// Everything the regular file `from` holds, from its first byte (its own offset stays where it
// was), written at the current offset of `to`; a failure throws naming `readWhat` or
// `writeWhat`. `checkpoint`, where given, runs before each block (a cancel throws from it).
void CopyContent(
    int from, int to, const QString& readWhat, const QString& writeWhat, const std::function<void()>& checkpoint = {});

// close(2) that reports failure by throwing (write-back errors surface here).
void CloseOrThrow(int fd, const QString& what);

// Creates the folder and any missing parents with `mode` (before the umask). An existing
// folder is fine; a file in the way is an IoError.
void CreateDirectoryChain(const QString& path, mode_t mode = 0777);

// Removes one empty folder (never recursively). False, having removed nothing, when the
// folder still holds something; true when it is gone (or was gone already).
[[nodiscard]] bool RemoveEmptyDirectory(const QString& path);

// For writing "over" a path: a symbolic link to an existing regular file stands for that
// file (the link stays a link, as cp does); anything else is the path itself.
QString ResolveLinkToFile(const QString& path);

// Whether the user may change the file itself (links followed), as an editor must ask
// before it writes a new file over it: the file's mode grants write permission (checked
// with the effective ids), and for root, whom no mode refuses, it has a write bit at all.
// A missing file counts as writable: a save makes it anew.
bool MayWriteFile(const QString& path);

// Creates a new file with a unique name beside `target` ("." + name + random + ".tmp",
// O_CREAT|O_EXCL|O_NOFOLLOW), so two writers never share one temporary inode and a link
// planted at the name is never followed. Returns the descriptor and sets `tempPath`.
// ENOENT (no such folder) is a DirectoryNotFoundError.
int CreateUniqueTemporary(const QString& target, mode_t mode, QString& tempPath);

// 0666 and 0777 less the process's umask: the modes a new file and a new folder get when
// there is no source mode to carry.
mode_t DefaultFileMode();
mode_t DefaultFolderMode();

// The rest of an open file. More than `maxBytes` is a FormatError: a file may grow while it
// is read.
QByteArray ReadToEnd(int fd, const QString& path, qint64 maxBytes);

// The bytes of a file that someone else chose or put in place (an import, another program's
// session file): opened without blocking, so a FIFO in its place cannot hold the caller for
// good; a regular file only (IoError otherwise); never more than `maxBytes` (FormatError).
QByteArray ReadOutsideFile(const QString& path, qint64 maxBytes);

// Whether the open folder `folderFd` is the root of another mount than the one its parent
// folder `parentFd` lies on: another device, or a bind mount of a folder of the same file
// system (the mount root mark, or another mount id, tells those). A recursive delete or wipe
// goes no further than such a folder. `shown` names the folder in an error.
bool IsMountPointOf(int parentFd, int folderFd, const QString& shown);

// The text a recursive delete ends with for the mount points it left: "'<path>' is another
// mounted file system; it was left as it is." for each.
QString MountPointsLeftMessage(const QStringList& paths);

} // namespace Norvane::Platform

#pragma once

#include <QByteArray>
#include <QString>

namespace Norvane {

// Files that must never be half-written: the content goes to a new temporary file with a
// unique name beside the target (so two writers never share one), is synced, renamed over
// the target, and the folder is synced. A path that is a symbolic link to a file writes
// that file and the link stays; a replaced file keeps its mode.
//
// Failures before the rename throw (IoError, AccessDeniedError) and leave the old file as
// it was. A failure after it (the folder could not be flushed) throws an IoError whose
// text says the new content is in place.
class AtomicFile
{
public:
    struct Options
    {
        // Create the file readable and writable by its owner only (secrets, keys).
        bool OwnerOnly = false;
    };

    static void Write(const QString& path, const QByteArray& content, Options options);
    static void Write(const QString& path, const QByteArray& content) { Write(path, content, Options {}); }
};

} // namespace Norvane

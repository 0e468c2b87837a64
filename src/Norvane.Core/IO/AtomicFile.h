#pragma once

#include <QByteArray>
#include <QString>

namespace Norvane {

// Files that must never be half-written: the content goes to "<path>.tmp", is synced,
// renamed over the target, and the folder is synced. Failures throw (IoError,
// AccessDeniedError) and leave the old file as it was.
class AtomicFile
{
public:
    struct Options
    {
        // Create the file readable and writable by its owner only (secrets, keys).
        bool OwnerOnly = false;
    };

    static void Write(const QString& path, const QByteArray& content, Options options);
    static void Write(const QString& path, const QByteArray& content) { Write(path, content, Options{}); }
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/DirectoryListing.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

namespace Norvane {

// One file or folder as the elevated worker saw it.
struct ElevatedEntry
{
    QString Name;
    bool IsDirectory = false;
    qint64 Size = 0;
    DateTimeOffset Modified;
    bool IsHidden = false;
    // A symbolic link; the fields above describe what it leads to (itself when it dangles).
    bool IsSymlink = false;
    // The link's text and the user who owns the link.
    QString LinkTarget = {};
    quint32 LinkOwner = 0;
    bool operator==(const ElevatedEntry&) const = default;
};

// A folder as the worker listed it, with the items it could not describe.
struct ElevatedListing
{
    QList<ElevatedEntry> Entries;
    QList<UnlistedEntry> Unlisted;
    bool operator==(const ElevatedListing&) const = default;
};

// The program's long-lived connection to its elevated worker. Paths are absolute local
// paths. The blocking members are for pool threads; a failed request is an IoError with
// the worker's message, a request without a connected worker an InvalidOperationError.
class IElevatedSession
{
public:
    virtual ~IElevatedSession() = default;
    virtual bool IsSupported() const = 0;
    virtual bool IsConnected() const = 0;
    // Starts a worker unless one is connected; true when one is connected afterwards.
    virtual bool Start() = 0;
    virtual QFuture<bool> StartAsync() = 0;
    virtual QList<ElevatedEntry> List(const QString& path, CancellationToken token = {}) = 0;
    // List with what it left out; a session that leaves nothing out need not override it.
    virtual ElevatedListing ListAll(const QString& path, CancellationToken token = {})
    {
        return ElevatedListing { List(path, token), {} };
    }
    virtual std::optional<ElevatedEntry> Stat(const QString& path, CancellationToken token = {}) = 0;
    // A new target gets `newFileMode` & 0777 when set (an upload made from a private staging
    // file carries the mode of the file the user copied), else the source's mode.
    virtual void Copy(const QString& source, const QString& target, bool overwrite, std::optional<quint32> newFileMode,
        CancellationToken token = {})
        = 0;
    void Copy(const QString& source, const QString& target, bool overwrite, CancellationToken token = {})
    {
        Copy(source, target, overwrite, std::nullopt, token);
    }
    // A recursive delete leaves a folder that is another mounted file system, with all in
    // it, and then fails naming it, after removing the rest.
    virtual void Delete(const QString& path, bool recursive, CancellationToken token = {}) = 0;
    virtual void CreateDirectory(const QString& path, CancellationToken token = {}) = 0;
    virtual void Rename(const QString& source, const QString& target, CancellationToken token = {}) = 0;
    // The folder's path with every link on it resolved, as root sees it now. Every other
    // request walks its path without following links, so a folder entered through a link is
    // resolved once, when it is entered.
    virtual QString ResolveFolder(const QString& path, CancellationToken token = {}) = 0;
};

} // namespace Norvane

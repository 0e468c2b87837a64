#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/Remote/RemoteCommandResult.h"
#include "Norvane.Core/FileSystem/Remote/RemoteEntry.h"
#include "Norvane.Core/Threading.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace Norvane {

class ReadStream;
class WriteStream;

// The bytes of a server path as they go into a request. A line break or NUL could end the
// request or the name early and make the server act on another item, so a path that holds
// one is refused (ArgumentError) before any request is built.
QByteArray RemotePathBytes(const QString& path);

// The most bytes of one folder's listing a session takes from a server; past it the listing
// fails with ThrowListingTooLarge rather than use memory without end.
inline constexpr qint64 kMaxListingBytes = 256 * 1024 * 1024;
[[noreturn]] void ThrowListingTooLarge(const QString& path, const QString& where);

// One connection to one server. Paths are absolute server paths as text ("/" at the root);
// names that are not UTF-8 travel as DecodeFileName text and go back to the server through
// EncodeFileName.
//
// Only blocking forms: the remote provider runs them on the network pool. A session may be
// called from several threads at once (panels, jobs and tools share it) and guards itself.
// Time-outs: connecting, each request and an idle connection end with TimeoutError or
// ConnectionException instead of hanging.
class IRemoteSession
{
public:
    virtual ~IRemoteSession() = default;

    // Opens the connection and checks the server's identity; returns at once when the
    // session is already connected.
    virtual void Connect(CancellationToken token) = 0;
    // Whether the connection ended under the session (the server closed it) and the session
    // does not make it again by itself: what it did is known to have failed, so this only
    // reads what the session has seen and never asks the server. Default: never.
    virtual bool IsLost() const { return false; }
    // Whether the server has closed the connection, though no call has met that yet: a
    // connect then makes a new session rather than say a dead one is connected. Asks the
    // local socket only. Default: never.
    virtual bool HasEnded() const { return false; }
    // The direct children of the folder, never "." or "..", in the server's order.
    virtual QList<RemoteEntry> List(const QString& path, CancellationToken token) = 0;
    // The item at the path; none when nothing is there. A final symbolic link is reported
    // as a link (IsSymlink), with its target's kind, size and time where the session can
    // see them, as a local link is.
    virtual std::optional<RemoteEntry> GetEntry(const QString& path, CancellationToken token) = 0;
    // Something exists at the path itself: a dangling link exists.
    virtual bool Exists(const QString& path, CancellationToken token) = 0;
    virtual std::unique_ptr<ReadStream> OpenRead(const QString& path, CancellationToken token) = 0;
    // Creates the file once the stream's Close() returns; with `replace` an existing one is
    // replaced. Without it an existing item is refused at once with IoError "The remote file
    // '<path>' already exists.", and Close() fails with IoError when something has come to
    // the path meanwhile (a no-replace move where the protocol has one, else a check just
    // before). Never over a folder.
    virtual std::unique_ptr<WriteStream> OpenWrite(const QString& path, bool replace, CancellationToken token) = 0;
    // Nothing when something already exists at the path; parents are not created.
    virtual void CreateDirectory(const QString& path, CancellationToken token) = 0;
    // Removes a file or a link (never what a link points to).
    virtual void DeleteFile(const QString& path, CancellationToken token) = 0;
    // Removes a folder with everything in it; links inside are removed, not followed.
    virtual void DeleteDirectory(const QString& path, CancellationToken token) = 0;
    // Removes the folder only if it is empty; false, with nothing removed, when it still
    // holds anything, true when it is gone. The default lists and then deletes, which leaves
    // a moment for an item to arrive in between: protocols with a removal that refuses a
    // folder with content (rmdir) override it.
    virtual bool RemoveEmptyDirectory(const QString& path, CancellationToken token);
    // Renames or moves on this server; never replaces an existing item.
    virtual void Rename(const QString& from, const QString& to, CancellationToken token) = 0;
    // Default: NotSupportedError "This protocol cannot set modification times."
    virtual void SetModifiedTime(const QString& path, DateTimeOffset time, CancellationToken token);

    // Whether Execute runs commands on this session's host.
    virtual bool CanExecuteCommands() const { return false; }
    // Runs a shell command on the host and hands its standard-output lines to onLine in
    // order; returns how it ended. Cancelling closes the command's channel and throws
    // OperationCanceledError at once (the remote process is not waited for).
    // Default: NotSupportedError "This protocol cannot run remote commands."
    virtual RemoteCommandResult Execute(const QString& command, const RemoteLineSink& onLine, CancellationToken token);

    // Closes the connection and frees what the session holds; later calls fail.
    virtual void Dispose() = 0;

protected:
    // What a refused removal of an empty folder means: false when the folder still holds
    // items (reported by the caller, not a failure), true when it is gone after all; the
    // refusal is rethrown when the folder stands there empty.
    bool RemovalRefused(const QString& path, const std::exception_ptr& refusal, CancellationToken token);
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/FileSystem/Remote/RemoteCommandResult.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QString>

namespace Norvane {

class VfsPath;

// Shell commands on the host of a remote path (only SSH connections run them). Callers
// test whether the provider of a path offers this interface and CanExecuteCommands(path).
class IRemoteCommandExecutor
{
public:
    virtual ~IRemoteCommandExecutor() = default;

    // False when the path has no open connection or its connection cannot run commands.
    virtual bool CanExecuteCommands(const VfsPath& path) const = 0;
    // Blocking: runs the command on the host of the path, hands each standard-output line
    // to onLine in order on the calling thread and returns how the command ended.
    // Cancelling returns at once with OperationCanceledError. Fails with NotSupportedError
    // "This protocol cannot run remote commands." before anything is sent when the
    // connection cannot run commands, and with ArgumentError "command" for an empty command.
    virtual RemoteCommandResult Execute(
        const VfsPath& path, const QString& command, const RemoteLineSink& onLine, CancellationToken token)
        = 0;
    // Execute on the network pool; onLine is called on that pool thread.
    virtual QFuture<RemoteCommandResult> ExecuteAsync(
        const VfsPath& path, const QString& command, RemoteLineSink onLine, CancellationToken token)
        = 0;
};

} // namespace Norvane

#include "Norvane.Core/FileSystem/Remote/IRemoteSession.h"

#include "Norvane.Core/Errors.h"

namespace Norvane {

void IRemoteSession::SetModifiedTime(const QString&, DateTimeOffset, CancellationToken)
{
    throw NotSupportedError(QStringLiteral("This protocol cannot set modification times."));
}

RemoteCommandResult IRemoteSession::Execute(const QString&, const RemoteLineSink&, CancellationToken)
{
    throw NotSupportedError(QStringLiteral("This protocol cannot run remote commands."));
}

} // namespace Norvane

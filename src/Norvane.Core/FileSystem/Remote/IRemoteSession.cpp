#include "Norvane.Core/FileSystem/Remote/IRemoteSession.h"

#include "Norvane.Core/Errors.h"

namespace Norvane {

void IRemoteSession::SetModifiedTime(const QString&, DateTimeOffset, CancellationToken)
{
    throw NotSupportedError(QStringLiteral("This protocol cannot set modification times."));
}

bool IRemoteSession::RemoveEmptyDirectory(const QString& path, CancellationToken token)
{
    if (!GetEntry(path, token))
        return true;
    if (!List(path, token).isEmpty())
        return false;
    DeleteDirectory(path, token);
    return true;
}

bool IRemoteSession::RemovalRefused(const QString& path, const std::exception_ptr& refusal, CancellationToken token)
{
    if (!GetEntry(path, token))
        return true;
    if (!List(path, token).isEmpty())
        return false;
    if (refusal)
        std::rethrow_exception(refusal);
    throw IoError(QStringLiteral("The folder '%1' could not be removed.").arg(path));
}

RemoteCommandResult IRemoteSession::Execute(const QString&, const RemoteLineSink&, CancellationToken)
{
    throw NotSupportedError(QStringLiteral("This protocol cannot run remote commands."));
}

} // namespace Norvane

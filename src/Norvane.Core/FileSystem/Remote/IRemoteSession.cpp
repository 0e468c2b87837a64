/*
 * Holds what remote sessions share: the path check before a request, the error for an oversized
 * listing, and the fallbacks for optional operations. The folder-removal helpers ask the session's
 * own GetEntry and List what is there.
 */
#include "Norvane.Core/FileSystem/Remote/IRemoteSession.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Text/FileNameCodec.h"

namespace Norvane {

QByteArray RemotePathBytes(const QString& path)
{
    // Tested on the text before encoding; the message shows a line feed as \n, so it stays on one
    // line.
    if (path.contains(QLatin1Char('\r')) || path.contains(QLatin1Char('\n')) || path.contains(QChar(0)))
        throw ArgumentError(QStringLiteral("path"),
            QStringLiteral("A remote path cannot hold a line break or NUL: '%1'.")
                .arg(QString(path)
                         .replace(QLatin1Char('\r'), QStringLiteral("\\r"))
                         .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
                         .replace(QChar(0), QStringLiteral("\\0"))));
    return EncodeFileName(path);
}

void ThrowListingTooLarge(const QString& path, const QString& where)
{
    // Whole MiB: 268435456 / 1048576 gives 256.
    throw IoError(QStringLiteral("The listing of '%1' on %2 is larger than %3 MiB; it was not read.")
                      .arg(path, where)
                      .arg(kMaxListingBytes / (1024 * 1024)));
}

void IRemoteSession::SetModifiedTime(const QString&, DateTimeOffset, CancellationToken)
{
    throw NotSupportedError(QStringLiteral("This protocol cannot set modification times."));
}

bool IRemoteSession::RemoveEmptyDirectory(const QString& path, CancellationToken token)
{
    // A folder that is already gone counts as removed.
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
    // Checked before the rethrow, so a refusal over a folder with content becomes false, not an
    // error.
    if (!List(path, token).isEmpty())
        return false;
    if (refusal)
        std::rethrow_exception(refusal);
    // Reached only with a null refusal, which std::rethrow_exception must not be given.
    throw IoError(QStringLiteral("The folder '%1' could not be removed.").arg(path));
}

RemoteCommandResult IRemoteSession::Execute(const QString&, const RemoteLineSink&, CancellationToken)
{
    throw NotSupportedError(QStringLiteral("This protocol cannot run remote commands."));
}

} // namespace Norvane

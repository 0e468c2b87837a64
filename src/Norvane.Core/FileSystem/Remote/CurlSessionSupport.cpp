/*
 * Helpers that a curl-based session calls around a request: one gathers the reply in memory, one
 * words the place of a failure, and two turn a certificate refusal recorded by the TLS check into
 * an exception. Those two do nothing without a check object or a refusal.
 */
#include "Norvane.Core/FileSystem/Remote/CurlSessionSupport.h"

#include "Norvane.Core/FileSystem/Remote/IRemoteSession.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/TlsCertificateCheck.h"

#include <QByteArray>

namespace Norvane {

size_t CollectReply(char* data, size_t size, size_t count, void* target)
{
    auto* body = static_cast<QByteArray*>(target);
    // Tested before the append, so the body never grows past the limit; a reply of exactly
    // kMaxListingBytes still passes.
    if (body->size() + qint64(size * count) > kMaxListingBytes)
        return 0;
    body->append(data, qsizetype(size * count));
    return size * count;
}

QString FailurePlace(const QString& path, const QString& hostAndPort)
{
    return path.isEmpty() ? hostAndPort : QStringLiteral("'%1' on %2").arg(path, hostAndPort);
}

void ThrowIfCertificateRefused(const TlsCertificateCheck* tls, const QString& where)
{
    if (!tls)
        return;
    if (const auto refusal = tls->LastRefusal())
        throw ConnectionException(
            QStringLiteral("%1: the server's TLS certificate was refused (%2).").arg(where, refusal->PolicyErrors));
}

void ThrowIfCertificateUnverified(const TlsCertificateCheck* tls)
{
    if (!tls)
        return;
    // Carries the identity and status along, which the plain ConnectionException above has only as
    // text.
    if (const auto refusal = tls->LastRefusal())
        throw CertificateUnverifiedException(refusal->Identity, refusal->Status, refusal->PolicyErrors);
}

} // namespace Norvane

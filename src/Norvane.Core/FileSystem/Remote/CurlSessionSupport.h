#pragma once

#include <QString>

#include <cstddef>

namespace Norvane {

class TlsCertificateCheck;

// What the libcurl sessions (FTP, WebDAV) share around a request.

// A write callback that collects a reply into the QByteArray of CURLOPT_WRITEDATA; a reply
// past kMaxListingBytes ends the transfer (CURLE_WRITE_ERROR), so a server cannot make us
// hold more.
size_t CollectReply(char* data, size_t size, size_t count, void* target);

// `where` of a failure: the session's "host:port", or "'path' on host:port".
QString FailurePlace(const QString& path, const QString& hostAndPort);

// Throws ConnectionException when the last handshake ended on a refused certificate: the
// transfer's own error would only say that TLS failed.
void ThrowIfCertificateRefused(const TlsCertificateCheck* tls, const QString& where);

// For a failed connect: throws CertificateUnverifiedException when a refused certificate
// was the cause, so that the user can be asked to trust it.
void ThrowIfCertificateUnverified(const TlsCertificateCheck* tls);

} // namespace Norvane

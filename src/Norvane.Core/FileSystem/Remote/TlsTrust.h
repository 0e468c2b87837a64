#pragma once

#include "Norvane.Core/FileSystem/Remote/CertificateIdentity.h"

#include <QByteArray>
#include <QString>

namespace Norvane::TlsTrust {

// "SHA256:" and the 64 upper-case hex digits of the SHA-256 of the certificate's DER form.
// Throws ArgumentError "certificate" for empty bytes.
QString Fingerprint(const QByteArray& derCertificate);
// The identity of a DER certificate seen at host:port. Throws ArgumentError "certificate"
// for empty bytes and InvalidDataError when the bytes are not a certificate.
CertificateIdentity Identify(const QString& host, int port, const QByteArray& derCertificate);

} // namespace Norvane::TlsTrust

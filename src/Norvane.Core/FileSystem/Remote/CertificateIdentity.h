#pragma once

#include <QString>

namespace Norvane {

// A server's TLS certificate as the session saw it.
struct CertificateIdentity
{
    QString Host;
    int Port = 0;
    QString Subject;
    QString Issuer;
    // TlsTrust::Fingerprint of the certificate.
    QString Fingerprint;

    bool operator==(const CertificateIdentity&) const = default;
};

enum class CertificateTrustStatus { Trusted = 0, Unknown = 1, Changed = 2 };

} // namespace Norvane

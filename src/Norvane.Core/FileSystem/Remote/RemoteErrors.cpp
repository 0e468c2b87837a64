/*
 * Builds the messages of the two verification errors and keeps the identity and status beside
 * them, so that a handler can show what was presented and offer to trust it.
 */
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"

namespace Norvane {

namespace {
// Serves both status enums through their integer values: 2 reads as "changed", 1 as "unknown", and
// anything else as "trusted".
QString StatusText(int status)
{
    return status == 2 ? QStringLiteral("changed")
        : status == 1  ? QStringLiteral("unknown")
                       : QStringLiteral("trusted");
}
} // namespace

HostKeyUnverifiedException::HostKeyUnverifiedException(HostKeyIdentity identity, HostKeyStatus status)
    : NorvaneError(QStringLiteral("The host key for %1:%2 is %3.")
                       .arg(identity.Host)
                       .arg(identity.Port)
                       .arg(StatusText(static_cast<int>(status))))
    , m_identity(std::move(identity))
    , m_status(status)
{
}

// The base class is built before the members, so the message reads the host, port and policy
// errors before they are moved away.
CertificateUnverifiedException::CertificateUnverifiedException(
    CertificateIdentity identity, CertificateTrustStatus status, QString policyErrors)
    : NorvaneError(QStringLiteral("The TLS certificate for %1:%2 is %3 (%4).")
                       .arg(identity.Host)
                       .arg(identity.Port)
                       .arg(StatusText(static_cast<int>(status)), policyErrors))
    , m_identity(std::move(identity))
    , m_status(status)
    , m_policyErrors(std::move(policyErrors))
{
}

} // namespace Norvane

#pragma once

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/CertificateIdentity.h"
#include "Norvane.Core/FileSystem/Remote/HostKeyIdentity.h"

namespace Norvane {

// The connection to a server could not be made or was lost (refused, dropped, timed out
// while connected). The message names the host and what happened, never a secret.
NORVANE_DECLARE_ERROR(ConnectionException, IoError)

// The server's host key is not the trusted one; the user may trust it and connect again.
class HostKeyUnverifiedException : public NorvaneError
{
public:
    HostKeyUnverifiedException(HostKeyIdentity identity, HostKeyStatus status);
    const HostKeyIdentity& Identity() const noexcept { return m_identity; }
    HostKeyStatus Status() const noexcept { return m_status; }

private:
    HostKeyIdentity m_identity;
    HostKeyStatus m_status;
};

// The server's certificate failed the system's validation and was not trusted by the user.
class CertificateUnverifiedException : public NorvaneError
{
public:
    CertificateUnverifiedException(CertificateIdentity identity, CertificateTrustStatus status, QString policyErrors);
    const CertificateIdentity& Identity() const noexcept { return m_identity; }
    CertificateTrustStatus Status() const noexcept { return m_status; }
    const QString& PolicyErrors() const noexcept { return m_policyErrors; }

private:
    CertificateIdentity m_identity;
    CertificateTrustStatus m_status;
    QString m_policyErrors;
};

} // namespace Norvane

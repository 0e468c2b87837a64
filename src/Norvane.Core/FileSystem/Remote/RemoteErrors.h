#pragma once

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/CertificateIdentity.h"
#include "Norvane.Core/FileSystem/Remote/HostKeyIdentity.h"

#include <exception>

namespace Norvane {

// The connection to a server could not be made or was lost (refused, dropped, timed out
// while connected). The message names the host and what happened, never a secret. A failed
// attempt of the saved-connections service carries the session's own error as Inner().
class ConnectionException : public IoError
{
public:
    explicit ConnectionException(QString message, std::exception_ptr inner = nullptr)
        : IoError(std::move(message))
        , m_inner(std::move(inner))
    {
    }
    const std::exception_ptr& Inner() const noexcept { return m_inner; }

private:
    std::exception_ptr m_inner;
};

// The session of a connection ended under it (the server closed it, the link broke). The
// provider has dropped the session: connecting again makes a new one, with every check of a
// first connect.
class ConnectionLostError : public ConnectionException
{
public:
    using ConnectionException::ConnectionException;
};

// No session is open for the connection a path names: it was never opened, was closed, or
// was dropped when it was found lost. Connecting makes one.
NORVANE_DECLARE_ERROR(NotConnectedError, InvalidOperationError)

// The server refused the user name or password (or key); asking the user again may help.
NORVANE_DECLARE_ERROR(AuthenticationFailedError, AccessDeniedError)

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

#include "Norvane.Core/Errors.h"

#include <cerrno>
#include <cstring>

namespace Norvane {

NorvaneError::NorvaneError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

ArgumentError::ArgumentError(QString parameterName, QString message)
    : NorvaneError(message.isEmpty()
            ? QStringLiteral("Value cannot be null or empty. (Parameter '%1')").arg(parameterName)
            : message)
    , m_paramName(std::move(parameterName))
{
}

OperationCanceledError::OperationCanceledError()
    : NorvaneError(QStringLiteral("The operation was canceled."))
{
}

void ThrowErrno(int errorNumber, const QString& what)
{
    const QString text = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorNumber));
    switch (errorNumber) {
    case ENOENT:
        throw FileNotFoundError(text);
    case ENOTDIR:
        throw DirectoryNotFoundError(text);
    case EACCES:
    case EPERM:
        throw AccessDeniedError(text);
    case ETIMEDOUT:
        throw TimeoutError(text);
    case EINVAL:
    case ENAMETOOLONG:
    // A read-only mount: retrying as administrator cannot help, so it is no access denial.
    case EROFS:
    // The system's own "cancelled" (an aborted asynchronous call) is a failure with its
    // text, never taken for the user's cancellation.
    case ECANCELED:
        throw IoError(text);
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
    case ENOSYS:
        throw NotSupportedError(text);
    default:
        throw IoError(text);
    }
}

void ThrowLastErrno(const QString& what)
{
    ThrowErrno(errno, what);
}

} // namespace Norvane

#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace Norvane {

// Every failure of the system is one of these. The message is user-facing English text;
// what() hands the same text to code that only knows std::exception.
class NorvaneError : public std::exception
{
public:
    explicit NorvaneError(QString message);
    const QString& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

class ArgumentError : public NorvaneError
{
public:
    ArgumentError(QString parameterName, QString message = {});
    const QString& ParamName() const noexcept { return m_paramName; }

private:
    QString m_paramName;
};

class ArgumentOutOfRangeError : public ArgumentError
{
public:
    using ArgumentError::ArgumentError;
};

#define NORVANE_DECLARE_ERROR(Name, Base)                                                                              \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
    };

// What can go wrong with one item (a file, a folder, a listing, a program to start) while
// the rest of the work can go on: it could not be read or written, access to it was
// refused, or its provider cannot do what was asked. Code that carries on past a failed
// item catches this base; code that must tell the three apart still can.
NORVANE_DECLARE_ERROR(ItemError, NorvaneError)
NORVANE_DECLARE_ERROR(NotSupportedError, ItemError)
NORVANE_DECLARE_ERROR(IoError, ItemError)
NORVANE_DECLARE_ERROR(FileNotFoundError, IoError)
NORVANE_DECLARE_ERROR(DirectoryNotFoundError, IoError)
// Not an IoError: a refusal is told apart from a failed read or write.
NORVANE_DECLARE_ERROR(AccessDeniedError, ItemError)
NORVANE_DECLARE_ERROR(InvalidOperationError, NorvaneError)
NORVANE_DECLARE_ERROR(InvalidDataError, NorvaneError)
NORVANE_DECLARE_ERROR(TimeoutError, NorvaneError)
NORVANE_DECLARE_ERROR(FormatError, NorvaneError)

class OperationCanceledError : public NorvaneError
{
public:
    OperationCanceledError();
    using NorvaneError::NorvaneError;
};

// The one place where an errno value becomes an error of the system. `what` is the action
// or path the message should name, e.g. "Could not open '/a/b'".
[[noreturn]] void ThrowErrno(int errorNumber, const QString& what);
// Same, for the current errno.
[[noreturn]] void ThrowLastErrno(const QString& what);

} // namespace Norvane

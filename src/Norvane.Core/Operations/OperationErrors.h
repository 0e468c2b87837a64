#pragma once

#include "Norvane.Core/Errors.h"

#include <utility>

namespace Norvane {

// A file-not-found error of a job that also names the file, apart from its message, for
// callers that offer to show it. Caught as FileNotFoundError by everything else.
class MissingFileError final : public FileNotFoundError
{
public:
    MissingFileError(QString message, QString fileName)
        : FileNotFoundError(std::move(message))
        , m_fileName(std::move(fileName))
    {
    }
    const QString& FileName() const noexcept { return m_fileName; }

private:
    QString m_fileName;
};

// An argument-out-of-range error that carries the refused value; the message stays the
// plain sentence.
class ValueOutOfRangeError final : public ArgumentOutOfRangeError
{
public:
    ValueOutOfRangeError(QString parameterName, QString message, qint64 actualValue)
        : ArgumentOutOfRangeError(std::move(parameterName), std::move(message))
        , m_actualValue(actualValue)
    {
    }
    qint64 ActualValue() const noexcept { return m_actualValue; }

private:
    qint64 m_actualValue;
};

} // namespace Norvane

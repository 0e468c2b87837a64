#pragma once

#include <QString>

namespace Norvane {

// One row of the checksum window; its values never change after construction.
class ChecksumRowViewModel
{
public:
    ChecksumRowViewModel(QString name, QString hash, QString status, bool isError)
        : m_name(std::move(name))
        , m_hash(std::move(hash))
        , m_status(std::move(status))
        , m_isError(isError)
    {
    }

    // The entry's name (compute) or the name as the list writes it (verify).
    const QString& Name() const { return m_name; }
    // Lower-case hexadecimal, or empty when nothing was computed.
    const QString& Hash() const { return m_hash; }
    // Empty for a hashed file in compute mode, else the translated status word.
    const QString& Status() const { return m_status; }
    // MISMATCH, MISSING and ERROR rows.
    bool IsError() const { return m_isError; }
    bool HasStatus() const { return !m_status.isEmpty(); }

    bool operator==(const ChecksumRowViewModel&) const = default;

private:
    QString m_name;
    QString m_hash;
    QString m_status;
    bool m_isError = false;
};

} // namespace Norvane

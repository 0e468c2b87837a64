#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Norvane {

// Passwords of saved connections, keyed by the connection's id (case-sensitive).
class ISecretStore
{
public:
    virtual ~ISecretStore() = default;

    // None for an empty key or when nothing is stored under it.
    virtual std::optional<QString> Get(const QString& key) = 0;
    // An empty key is ArgumentError "key"; a missing or empty value removes the key.
    virtual void Set(const QString& key, const std::optional<QString>& value) = 0;
    // An empty key does nothing.
    virtual void Delete(const QString& key) = 0;
    // The keys that hold a value; none while the store cannot be read.
    virtual QStringList Keys() = 0;
};

} // namespace Norvane

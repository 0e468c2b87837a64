/*
 * Keeps the values in a hash behind one mutex, so calls from several threads take turns. An empty
 * value is never stored, so a key that is present holds real text.
 */
#include "Norvane.Core/Security/InMemorySecretStore.h"

#include "Norvane.Core/Errors.h"

namespace Norvane {

std::optional<QString> InMemorySecretStore::Get(const QString& key)
{
    if (key.isEmpty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    // The copy is made before the lock is released; a later insert could rehash and leave the
    // iterator dangling.
    return *it;
}

void InMemorySecretStore::Set(const QString& key, const std::optional<QString>& value)
{
    if (key.isEmpty())
        throw ArgumentError(QStringLiteral("key"));
    std::lock_guard lock(m_mutex);
    if (value && !value->isEmpty())
        m_values.insert(key, *value);
    else
        m_values.remove(key);
}

void InMemorySecretStore::Delete(const QString& key)
{
    if (key.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    m_values.remove(key);
}

QStringList InMemorySecretStore::Keys()
{
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

} // namespace Norvane

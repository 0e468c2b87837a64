#pragma once

#include "Norvane.Core/Security/ISecretStore.h"

#include <QHash>

#include <mutex>

namespace Norvane {

// Passwords for the running process only; nothing reaches the disk.
class InMemorySecretStore final : public ISecretStore
{
public:
    InMemorySecretStore() = default;

    std::optional<QString> Get(const QString& key) override;
    void Set(const QString& key, const std::optional<QString>& value) override;
    void Delete(const QString& key) override;
    QStringList Keys() override;

private:
    // Callers may come from the UI thread and from connect work on the pool.
    std::mutex m_mutex;
    QHash<QString, QString> m_values;
};

} // namespace Norvane

#include "Norvane.Core/DependencyInjection/ServiceProvider.h"

#include <algorithm>

namespace Norvane {

std::shared_ptr<ServiceProvider> ServiceCollection::BuildServiceProvider()
{
    return std::make_shared<ServiceProvider>(m_registrations);
}

ServiceProvider::ServiceProvider(std::vector<ServiceRegistration> registrations)
    : m_registrations(std::move(registrations)), m_creating(m_registrations.size(), false)
{
}

ServiceProvider::~ServiceProvider()
{
    Dispose();
}

std::shared_ptr<void> ServiceProvider::Materialize(size_t index)
{
    ServiceRegistration& r = m_registrations[index];
    if (r.Instance)
        return r.Instance;
    if (m_disposed)
        throw InvalidOperationError(QStringLiteral("The service provider has been disposed."));
    if (m_creating[index])
        throw InvalidOperationError(QStringLiteral("A circular dependency was found while creating service '%1'.")
                                        .arg(QString::fromLatin1(r.Service.name())));
    m_creating[index] = true;
    try {
        r.Instance = r.Create(*this);
    } catch (...) {
        m_creating[index] = false;
        throw;
    }
    m_creating[index] = false;
    m_creationOrder.push_back(index);
    return r.Instance;
}

std::shared_ptr<void> ServiceProvider::ResolveLast(std::type_index type, bool required, const QString& typeName)
{
    std::lock_guard lock(m_mutex);
    for (size_t i = m_registrations.size(); i-- > 0;) {
        if (m_registrations[i].Service == type)
            return Materialize(i);
    }
    if (required)
        throw InvalidOperationError(QStringLiteral("No service for type '%1' has been registered.").arg(typeName));
    return nullptr;
}

std::vector<std::shared_ptr<void>> ServiceProvider::ResolveAll(std::type_index type)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<void>> result;
    for (size_t i = 0; i < m_registrations.size(); ++i) {
        if (m_registrations[i].Service == type)
            result.push_back(Materialize(i));
    }
    return result;
}

void ServiceProvider::Dispose()
{
    std::vector<size_t> order;
    {
        std::lock_guard lock(m_mutex);
        if (m_disposed)
            return;
        m_disposed = true;
        order.swap(m_creationOrder);
    }
    // Reverse creation order: a service is disposed before the services it was built from.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        ServiceRegistration& r = m_registrations[*it];
        if (IDisposable* d = r.AsDisposable ? r.AsDisposable(r.Instance) : nullptr)
            d->Dispose();
        r.Instance.reset();
    }
}

} // namespace Norvane

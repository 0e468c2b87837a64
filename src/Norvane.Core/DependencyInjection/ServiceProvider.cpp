#include "Norvane.Core/DependencyInjection/ServiceProvider.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>

namespace Norvane {

namespace {

// The readable C++ name ("Norvane::IVfsRegistry") for error texts; the compiler's own name
// when it cannot be demangled.
QString ReadableTypeName(std::type_index type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
}

} // namespace

std::shared_ptr<ServiceProvider> ServiceCollection::BuildServiceProvider()
{
    return std::make_shared<ServiceProvider>(m_registrations);
}

ServiceProvider::ServiceProvider(std::vector<ServiceRegistration> registrations)
    : m_registrations(std::move(registrations))
    , m_creating(m_registrations.size(), false)
{
}

ServiceProvider::~ServiceProvider()
{
    // A destructor must not throw; Dispose has already released everything it could.
    try {
        Dispose();
    } catch (const std::exception& e) {
        qWarning("A service failed to dispose: %s", e.what());
    }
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
                                        .arg(ReadableTypeName(r.Service)));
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

std::shared_ptr<void> ServiceProvider::ResolveLast(std::type_index type, bool required)
{
    std::lock_guard lock(m_mutex);
    for (size_t i = m_registrations.size(); i-- > 0;) {
        if (m_registrations[i].Service == type)
            return Materialize(i);
    }
    if (required)
        throw InvalidOperationError(
            QStringLiteral("No service for type '%1' has been registered.").arg(ReadableTypeName(type)));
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
    struct Created
    {
        std::function<IDisposable*(const std::shared_ptr<void>&)> AsDisposable;
        std::shared_ptr<void> Instance;
    };
    std::vector<Created> created;
    {
        // The instances leave the registrations under the lock, so a request racing with
        // disposal sees either the object or "disposed", never a half-reset pointer.
        std::lock_guard lock(m_mutex);
        if (m_disposed)
            return;
        m_disposed = true;
        for (size_t index : m_creationOrder) {
            ServiceRegistration& r = m_registrations[index];
            created.push_back({ r.AsDisposable, std::move(r.Instance) });
        }
        m_creationOrder.clear();
    }
    // Reverse creation order: a service is disposed before the services it was built from.
    // One failing service does not keep the others from being released.
    std::exception_ptr firstFailure;
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        try {
            if (IDisposable* d = it->AsDisposable ? it->AsDisposable(it->Instance) : nullptr)
                d->Dispose();
        } catch (const std::exception& e) {
            if (!firstFailure)
                firstFailure = std::current_exception();
            else
                qWarning("A service failed to dispose: %s", e.what());
        }
        it->Instance.reset();
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

} // namespace Norvane

#pragma once

#include "Norvane.Core/DependencyInjection/ServiceCollection.h"

#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

namespace Norvane {

// Resolves the registrations of one ServiceCollection. Each registration yields one object,
// created on the first request (thread-safe, once) and kept until Dispose, which disposes
// what the container created in reverse creation order; ready objects are left alone.
class ServiceProvider : public std::enable_shared_from_this<ServiceProvider>
{
public:
    explicit ServiceProvider(std::vector<ServiceRegistration> registrations);
    ~ServiceProvider();
    ServiceProvider(const ServiceProvider&) = delete;
    ServiceProvider& operator=(const ServiceProvider&) = delete;

    // The last registration of T, or nullptr when there is none.
    template <typename T> std::shared_ptr<T> GetService()
    {
        return std::static_pointer_cast<T>(ResolveLast(std::type_index(typeid(T)), false));
    }

    // The last registration of T; fails with InvalidOperationError when there is none.
    template <typename T> std::shared_ptr<T> GetRequiredService()
    {
        return std::static_pointer_cast<T>(ResolveLast(std::type_index(typeid(T)), true));
    }

    // Every registration of T, in registration order.
    template <typename T> std::vector<std::shared_ptr<T>> GetServices()
    {
        std::vector<std::shared_ptr<T>> result;
        for (auto& object : ResolveAll(std::type_index(typeid(T))))
            result.push_back(std::static_pointer_cast<T>(object));
        return result;
    }

    // Disposes every created service even when one of them fails, then rethrows the first
    // failure. A second call does nothing.
    void Dispose();

private:
    std::shared_ptr<void> ResolveLast(std::type_index type, bool required);
    std::vector<std::shared_ptr<void>> ResolveAll(std::type_index type);
    std::shared_ptr<void> Materialize(size_t index);

    std::recursive_mutex m_mutex;
    std::vector<ServiceRegistration> m_registrations;
    std::vector<bool> m_creating;
    std::vector<size_t> m_creationOrder;
    bool m_disposed = false;
};

namespace detail {
template <typename T> struct Resolve
{
    static std::shared_ptr<T> Get(ServiceProvider& sp) { return sp.GetRequiredService<T>(); }
};
template <typename T> struct Resolve<All<T>>
{
    static std::vector<std::shared_ptr<T>> Get(ServiceProvider& sp) { return sp.GetServices<T>(); }
};
template <typename T> struct Resolve<Optional<T>>
{
    static std::shared_ptr<T> Get(ServiceProvider& sp) { return sp.GetService<T>(); }
};
} // namespace detail

} // namespace Norvane

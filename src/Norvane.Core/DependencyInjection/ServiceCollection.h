#pragma once

#include "Norvane.Core/DependencyInjection/IDisposable.h"
#include "Norvane.Core/Errors.h"

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

namespace Norvane {

class ServiceProvider;

// Constructor arguments of a type registration: a plain type is a required request,
// All<T> every registration of T in order, Optional<T> the last one or nullptr.
template <typename T>
struct All
{
};
template <typename T>
struct Optional
{
};

namespace detail {
template <typename T>
struct Resolve;
} // namespace detail

struct ServiceRegistration
{
    enum class Kind { Type, Factory, Object };
    std::type_index Service;
    Kind RegistrationKind;
    // Builds the object (type and factory registrations); unused for ready objects.
    std::function<std::shared_ptr<void>(ServiceProvider&)> Create;
    // Finds IDisposable in an object that this registration created.
    std::function<IDisposable*(const std::shared_ptr<void>&)> AsDisposable;
    std::shared_ptr<void> Instance;
};

// The ordered list of registrations that the three layers fill at start-up.
class ServiceCollection
{
public:
    // Implementation type constructed with the listed requests (plain T, All<T>, Optional<T>).
    template <typename TService, typename TImpl = TService, typename... Deps>
    ServiceCollection& AddSingleton()
    {
        static_assert(std::is_base_of_v<TService, TImpl> || std::is_same_v<TService, TImpl>);
        Append(MakeRegistration<TService>(ServiceRegistration::Kind::Type, [](ServiceProvider& sp) {
            return std::shared_ptr<TService>(std::make_shared<TImpl>(detail::Resolve<Deps>::Get(sp)...));
        }));
        return *this;
    }

    template <typename TService, typename TImpl = TService, typename... Deps>
    ServiceCollection& TryAddSingleton()
    {
        if (!Contains<TService>())
            AddSingleton<TService, TImpl, Deps...>();
        return *this;
    }

    template <typename TService>
    ServiceCollection& AddSingleton(std::function<std::shared_ptr<TService>(ServiceProvider&)> factory)
    {
        Append(MakeRegistration<TService>(ServiceRegistration::Kind::Factory, std::move(factory)));
        return *this;
    }

    template <typename TService>
    ServiceCollection& TryAddSingleton(std::function<std::shared_ptr<TService>(ServiceProvider&)> factory)
    {
        if (!Contains<TService>())
            AddSingleton<TService>(std::move(factory));
        return *this;
    }

    // A ready object: used unchanged and never disposed by the container.
    template <typename TService>
    ServiceCollection& AddSingleton(std::shared_ptr<TService> instance)
    {
        if (!instance)
            throw ArgumentError(QStringLiteral("instance"));
        ServiceRegistration r{std::type_index(typeid(TService)), ServiceRegistration::Kind::Object, {}, {},
                              std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<TService>>(instance))};
        Append(std::move(r));
        return *this;
    }

    template <typename TService>
    bool Contains() const
    {
        for (const auto& r : m_registrations)
            if (r.Service == std::type_index(typeid(TService)))
                return true;
        return false;
    }

    const std::vector<ServiceRegistration>& Registrations() const { return m_registrations; }
    std::shared_ptr<ServiceProvider> BuildServiceProvider();

private:
    template <typename TService, typename Fn>
    static ServiceRegistration MakeRegistration(ServiceRegistration::Kind kind, Fn factory)
    {
        ServiceRegistration r{std::type_index(typeid(TService)), kind, {}, {}, {}};
        r.Create = [factory = std::move(factory)](ServiceProvider& sp) -> std::shared_ptr<void> {
            std::shared_ptr<TService> object = factory(sp);
            if (!object)
                throw InvalidOperationError(QStringLiteral("A service factory returned no object."));
            return std::static_pointer_cast<void>(object);
        };
        r.AsDisposable = [](const std::shared_ptr<void>& object) -> IDisposable* {
            auto* typed = static_cast<TService*>(object.get());
            if constexpr (std::is_base_of_v<IDisposable, TService>)
                return typed;
            else if constexpr (std::is_polymorphic_v<TService>)
                return dynamic_cast<IDisposable*>(typed);
            else
                return nullptr;
        };
        return r;
    }

    void Append(ServiceRegistration registration) { m_registrations.push_back(std::move(registration)); }

    std::vector<ServiceRegistration> m_registrations;
};

} // namespace Norvane

#include "Norvane.Core/DependencyInjection/ServiceProvider.h"

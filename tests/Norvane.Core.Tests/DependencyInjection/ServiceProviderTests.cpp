/*
 * Checks the service container: registration in a ServiceCollection, creation on request by the
 * provider built from it, and disposal. The fakes write a line to a shared Journal when they are
 * created and disposed, so tests can compare the exact order of events. The fixture registers that
 * journal as a ready object, which lets the container pass it to the constructors of the fakes.
 * Each test adds its registrations before it builds a provider. Lookup rules come first, then
 * threads, disposal and failures.
 */
#include "Norvane.Core/DependencyInjection/ServiceCollection.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

namespace Norvane {
namespace {

// Records the order in which services are created and disposed.
struct Journal
{
    std::mutex Mutex;
    // Write appends under the mutex, but the tests read this directly, so they must do so when no
    // other thread is writing.
    std::vector<QString> Lines;
    void Write(const QString& line)
    {
        std::lock_guard lock(Mutex);
        Lines.push_back(line);
    }
};

class IGreeter
{
public:
    virtual ~IGreeter() = default;
    virtual QString Name() const = 0;
};

// Base of the disposable fakes. It logs its creation and each disposal under the given name, and
// the counter reveals a service that was disposed twice.
class Tracked : public IDisposable
{
public:
    Tracked(std::shared_ptr<Journal> journal, QString name)
        : m_journal(std::move(journal))
        , m_name(std::move(name))
    {
        m_journal->Write("create " + m_name);
    }
    void Dispose() override
    {
        ++DisposeCount;
        m_journal->Write("dispose " + m_name);
    }
    int DisposeCount = 0;

private:
    std::shared_ptr<Journal> m_journal;
    QString m_name;
};

// IGreeter itself is not disposable. The container has to find the IDisposable side of the object
// even when it was registered and requested as IGreeter.
class EnglishGreeter : public IGreeter, public Tracked
{
public:
    explicit EnglishGreeter(std::shared_ptr<Journal> journal)
        : Tracked(std::move(journal), "english")
    {
    }
    QString Name() const override { return "english"; }
};

class FrenchGreeter : public IGreeter, public Tracked
{
public:
    explicit FrenchGreeter(std::shared_ptr<Journal> journal)
        : Tracked(std::move(journal), "french")
    {
    }
    QString Name() const override { return "french"; }
};

// Neither disposable nor logged, and built without a journal, for tests where only identity or
// absence matters.
class PlainGreeter : public IGreeter
{
public:
    QString Name() const override { return "plain"; }
};

// Built from requests of every form.
class Host : public Tracked
{
public:
    // The parameters follow the dependency list used at registration: Journal, IGreeter,
    // All<IGreeter>, Optional<PlainGreeter>. The two orders must be changed together.
    Host(std::shared_ptr<Journal> journal, std::shared_ptr<IGreeter> greeter,
        std::vector<std::shared_ptr<IGreeter>> all, std::shared_ptr<PlainGreeter> optional)
        : Tracked(std::move(journal), "host")
        , Greeter(std::move(greeter))
        , All(std::move(all))
        , Missing(std::move(optional))
    {
    }
    std::shared_ptr<IGreeter> Greeter;
    std::vector<std::shared_ptr<IGreeter>> All;
    // Null when no PlainGreeter is registered, which an Optional dependency allows.
    std::shared_ptr<PlainGreeter> Missing;
};

// Declared ahead so that each constructor can name the other type; a shared_ptr parameter does not
// need the complete type.
struct CycleB;
struct CycleA
{
    explicit CycleA(std::shared_ptr<CycleB>) { }
};
struct CycleB
{
    explicit CycleB(std::shared_ptr<CycleA>) { }
};

class ServiceProviderTests : public ::testing::Test
{
protected:
    std::shared_ptr<Journal> m_journal = std::make_shared<Journal>();
    ServiceCollection m_services;

    // Registered as a ready object for each test, so the provider neither creates nor disposes it.
    void SetUp() override { m_services.AddSingleton(m_journal); }

    // Wraps a factory without parameters into the form that takes the provider. The function is
    // copied into the result, so a temporary lambda may be passed.
    std::function<std::shared_ptr<IGreeter>(ServiceProvider&)> Make(std::function<std::shared_ptr<IGreeter>()> make)
    {
        return [make](ServiceProvider&) { return make(); };
    }
};

} // namespace

TEST_F(ServiceProviderTests, LastRegistrationWinsAndAllAreGivenInOrder)
{
    // The template arguments are the service, the class to build and then its constructor
    // dependencies.
    m_services.AddSingleton<IGreeter, EnglishGreeter, Journal>();
    m_services.AddSingleton<IGreeter>(
        [](ServiceProvider& sp) { return std::make_shared<FrenchGreeter>(sp.GetRequiredService<Journal>()); });
    auto provider = m_services.BuildServiceProvider();

    const auto last = provider->GetRequiredService<IGreeter>();
    EXPECT_EQ(last->Name(), "french");
    EXPECT_EQ(provider->GetService<IGreeter>(), last);

    const auto all = provider->GetServices<IGreeter>();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->Name(), "english");
    // The list and the single request share one instance; asking for all must not create a second
    // one.
    EXPECT_EQ(all[1], last);
    EXPECT_EQ(provider->GetServices<IGreeter>(), all);
}

TEST_F(ServiceProviderTests, TryAddOnlyAddsTheFirstRegistration)
{
    m_services.TryAddSingleton<IGreeter, EnglishGreeter, Journal>();
    m_services.TryAddSingleton<IGreeter, FrenchGreeter, Journal>();
    m_services.TryAddSingleton<IGreeter>(Make([] { return std::make_shared<PlainGreeter>(); }));
    // The check goes by service type, so PlainGreeter is still added under its own type although
    // the same class was turned down as an IGreeter.
    m_services.TryAddSingleton<PlainGreeter>([](ServiceProvider&) { return std::make_shared<PlainGreeter>(); });
    auto provider = m_services.BuildServiceProvider();

    EXPECT_EQ(provider->GetServices<IGreeter>().size(), 1u);
    EXPECT_EQ(provider->GetRequiredService<IGreeter>()->Name(), "english");
    EXPECT_NE(provider->GetService<PlainGreeter>(), nullptr);
}

TEST_F(ServiceProviderTests, ReadyObjectsAreUsedAsGivenAndNeverDisposed)
{
    auto ready = std::make_shared<EnglishGreeter>(m_journal);
    m_services.AddSingleton<IGreeter>(ready);
    auto provider = m_services.BuildServiceProvider();

    // The cast selects the IGreeter part of the object, which is the address the container holds.
    EXPECT_EQ(provider->GetRequiredService<IGreeter>().get(), static_cast<IGreeter*>(ready.get()));
    EXPECT_EQ(provider->GetRequiredService<Journal>(), m_journal);
    provider->Dispose();
    // Disposal and destruction are both tried. The test's own pointer keeps the object alive, so
    // the count can still be read.
    provider.reset();
    EXPECT_EQ(ready->DisposeCount, 0);
    // A null object is refused at registration, not later when it is requested.
    EXPECT_THROW(m_services.AddSingleton<IGreeter>(std::shared_ptr<IGreeter>()), ArgumentError);
}

TEST_F(ServiceProviderTests, OptionalAndRequiredRequests)
{
    m_services.AddSingleton<IGreeter, EnglishGreeter, Journal>();
    m_services.AddSingleton<Host, Host, Journal, IGreeter, All<IGreeter>, Optional<PlainGreeter>>();
    auto provider = m_services.BuildServiceProvider();

    const auto host = provider->GetRequiredService<Host>();
    EXPECT_EQ(host->Greeter, provider->GetRequiredService<IGreeter>());
    EXPECT_EQ(host->All, provider->GetServices<IGreeter>());
    EXPECT_EQ(host->Missing, nullptr);

    // With no registration, GetService gives null, GetServices an empty list and
    // GetRequiredService an error that names the type.
    EXPECT_EQ(provider->GetService<PlainGreeter>(), nullptr);
    EXPECT_TRUE(provider->GetServices<PlainGreeter>().empty());
    try {
        provider->GetRequiredService<PlainGreeter>();
        FAIL() << "expected InvalidOperationError";
    } catch (const InvalidOperationError& e) {
        EXPECT_TRUE(e.Message().contains("Norvane::") && e.Message().contains("PlainGreeter"))
            << e.Message().toStdString();
    }
}

TEST_F(ServiceProviderTests, MissingRequiredDependencyFailsTheServiceThatNeedsIt)
{
    m_services.AddSingleton<Host, Host, Journal, IGreeter, All<IGreeter>, Optional<PlainGreeter>>();
    auto provider = m_services.BuildServiceProvider();
    EXPECT_THROW(provider->GetRequiredService<Host>(), InvalidOperationError);
    // GetService returns null only if the service itself is not registered. Here Host is
    // registered but its IGreeter is missing, so this call throws as well.
    EXPECT_THROW(provider->GetService<Host>(), InvalidOperationError);
}

TEST_F(ServiceProviderTests, ServicesAreCreatedLazilyAndOnceUnderConcurrentRequests)
{
    std::atomic<int> created { 0 };
    m_services.AddSingleton<IGreeter>(Make([&created] {
        ++created;
        // Widen the window in which a second creation would start.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::make_shared<PlainGreeter>();
    }));
    auto provider = m_services.BuildServiceProvider();
    // Building the provider must not run any factory.
    EXPECT_EQ(created, 0);

    constexpr int threadCount = 8;
    // Holds each thread until all eight have arrived, so that the first requests really overlap.
    std::latch start(threadCount);
    std::vector<std::shared_ptr<IGreeter>> seen(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Odd threads ask for the single service and even ones for the list, as both ways must
            // share one creation. Each thread writes its own element of a vector sized beforehand,
            // so no lock is needed.
            seen[i] = i % 2 ? provider->GetRequiredService<IGreeter>() : provider->GetServices<IGreeter>().front();
        });
    }
    // The results may be read only after the join.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(created, 1);
    for (const auto& s : seen)
        EXPECT_EQ(s, seen.front());
}

TEST_F(ServiceProviderTests, DisposesCreatedServicesInReverseCreationOrder)
{
    // Host needs the greeter, so french is created first and must outlive host. The All<IGreeter>
    // request reuses the same object, which is why the journal has a single "create french".
    m_services.AddSingleton<IGreeter, FrenchGreeter, Journal>();
    m_services.AddSingleton<Host, Host, Journal, IGreeter, All<IGreeter>, Optional<PlainGreeter>>();
    m_services.AddSingleton<EnglishGreeter, EnglishGreeter, Journal>();
    auto provider = m_services.BuildServiceProvider();

    // EnglishGreeter is never requested, so it is never created nor disposed.
    const auto host = provider->GetRequiredService<Host>();
    provider->Dispose();
    // The second call must do nothing, as the journal and the count of one below confirm.
    provider->Dispose();
    EXPECT_EQ(
        m_journal->Lines, (std::vector<QString> { "create french", "create host", "dispose host", "dispose french" }));
    EXPECT_EQ(host->DisposeCount, 1);
    // After disposal a service the container created is refused, while the ready journal is still
    // handed out.
    EXPECT_THROW(provider->GetRequiredService<Host>(), InvalidOperationError);
    EXPECT_EQ(provider->GetRequiredService<Journal>(), m_journal);
}

TEST_F(ServiceProviderTests, DestroyingTheProviderDisposes)
{
    // Two registrations of one class under different service types give two objects, so each
    // journal line appears twice.
    m_services.AddSingleton<IGreeter, EnglishGreeter, Journal>();
    m_services.AddSingleton<EnglishGreeter, EnglishGreeter, Journal>();
    {
        // The inner scope destroys the provider without a call to Dispose, so the dispose lines
        // must come from its destructor.
        auto provider = m_services.BuildServiceProvider();
        provider->GetRequiredService<EnglishGreeter>();
        provider->GetRequiredService<IGreeter>();
    }
    EXPECT_EQ(m_journal->Lines,
        (std::vector<QString> { "create english", "create english", "dispose english", "dispose english" }));
}

TEST_F(ServiceProviderTests, OneFailingDisposeDoesNotKeepOthersAlive)
{
    class Failing : public IDisposable
    {
    public:
        void Dispose() override { throw IoError("pipe closed"); }
    };
    m_services.AddSingleton<EnglishGreeter, EnglishGreeter, Journal>();
    m_services.AddSingleton<Failing>([](ServiceProvider&) { return std::make_shared<Failing>(); });
    m_services.AddSingleton<FrenchGreeter, FrenchGreeter, Journal>();
    auto provider = m_services.BuildServiceProvider();
    provider->GetRequiredService<EnglishGreeter>();
    provider->GetRequiredService<Failing>();
    provider->GetRequiredService<FrenchGreeter>();

    // Disposal runs french, Failing, english. The error from the middle one must be held back
    // until english is disposed, and only then reach the caller.
    EXPECT_THROW(provider->Dispose(), IoError);
    EXPECT_EQ(m_journal->Lines,
        (std::vector<QString> { "create english", "create french", "dispose french", "dispose english" }));

    // The destructor reports instead of throwing.
    auto second = m_services.BuildServiceProvider();
    second->GetRequiredService<Failing>();
    EXPECT_NO_THROW(second.reset());
}

TEST_F(ServiceProviderTests, CircularDependencyIsAClearError)
{
    // CycleA needs CycleB, which needs CycleA while that is still being created. Without a check
    // the requests would recurse without end.
    m_services.AddSingleton<CycleA, CycleA, CycleB>();
    m_services.AddSingleton<CycleB, CycleB, CycleA>();
    auto provider = m_services.BuildServiceProvider();
    try {
        provider->GetRequiredService<CycleA>();
        FAIL() << "expected InvalidOperationError";
    } catch (const InvalidOperationError& e) {
        // The message names the service that was reached a second time. The spelling of the
        // anonymous namespace comes from the compiler's type names, so this text depends on the
        // toolchain.
        EXPECT_EQ(e.Message(),
            "A circular dependency was found while creating service 'Norvane::(anonymous namespace)::CycleA'.");
    }
    // Nothing is left half-created: the same request fails the same way again.
    EXPECT_THROW(provider->GetRequiredService<CycleB>(), InvalidOperationError);
}

TEST_F(ServiceProviderTests, FactoryThatReturnsNothingFails)
{
    // A factory that returns null counts as a failure, so callers of GetRequiredService never
    // receive an empty pointer.
    m_services.AddSingleton<IGreeter>(Make([] { return std::shared_ptr<IGreeter>(); }));
    auto provider = m_services.BuildServiceProvider();
    EXPECT_THROW(provider->GetRequiredService<IGreeter>(), InvalidOperationError);
}

} // namespace Norvane

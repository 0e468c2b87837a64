/*
 * Builds containers with AddNorvaneCore and checks the defaults they resolve, that a resolver
 * registered earlier wins, and that disposing the container cancels a job its queue is running.
 */
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/IOperationQueue.h"
#include "Norvane.Core/Platform/UnavailableTrashService.h"
#include "Support/FakeJob.h"
#include "Support/Signal.h"

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

TEST(OperationRegistration, CoreDefaultsAndTheQueue)
{
    ServiceCollection services;
    AddNorvaneCore(services);
    auto provider = services.BuildServiceProvider();
    const auto resolver = provider->GetRequiredService<IConflictResolver>();
    EXPECT_NE(std::dynamic_pointer_cast<AutoSkipConflictResolver>(resolver), nullptr);
    EXPECT_NE(
        std::dynamic_pointer_cast<UnavailableTrashService>(provider->GetRequiredService<ITrashService>()), nullptr);

    const auto queue = provider->GetRequiredService<IOperationQueue>();
    // The same pointer twice shows that the container holds one queue for everybody.
    EXPECT_EQ(provider->GetRequiredService<IOperationQueue>(), queue);
    Signal started;
    auto job = std::make_shared<FakeJob>([&](FakeJob&, IConflictResolver& given, PauseToken, CancellationToken token) {
        EXPECT_EQ(&given, resolver.get()) << "the queue hands its one resolver to every job";
        started.Set();
        Signal().WaitOrCancel(token); // runs until the container is disposed
    });
    queue->Enqueue(job);
    ASSERT_TRUE(started.Wait());
    // The job's wait can end only by cancellation, and its state is read right afterwards, so
    // disposing the container has to stop the queue and wait for the job.
    provider->Dispose();
    EXPECT_EQ(job->State(), OperationState::Canceled);
}

TEST(OperationRegistration, EarlierResolverIsKept)
{
    ServiceCollection services;
    // Has to come before AddNorvaneCore: the test shows that the later call does not displace a
    // resolver already registered.
    services.AddSingleton<IConflictResolver, AutoOverwriteConflictResolver>();
    AddNorvaneCore(services);
    auto provider = services.BuildServiceProvider();
    EXPECT_NE(
        std::dynamic_pointer_cast<AutoOverwriteConflictResolver>(provider->GetRequiredService<IConflictResolver>()),
        nullptr);
    provider->Dispose();
}

} // namespace

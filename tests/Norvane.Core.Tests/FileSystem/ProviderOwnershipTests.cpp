#include "Support/MemoryFileSystemProvider.h"

#include <gtest/gtest.h>

#include <QThread>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// The work of an ...Async call holds its provider: dropping the last other reference
// while the work waits must not leave it calling into a destroyed object.
TEST(ProviderOwnership, AsyncWorkKeepsItsProviderAlive)
{
    auto provider = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("mem"));
    provider->AddFile(QStringLiteral("/d/a.txt"), "a");
    const auto stall = provider->StallOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/d"));
    const std::weak_ptr<MemoryFileSystemProvider> weak = provider;
    QFuture<QList<FileSystemEntry>> listing = provider->EnumerateAsync(provider->PathOf(QStringLiteral("/d")), {});
    ASSERT_TRUE(stall->Reached.Wait());
    provider.reset();
    EXPECT_FALSE(weak.expired());
    stall->Release();
    EXPECT_EQ(listing.result().size(), 1);
    listing = {};
    // The pool releases its task a moment after the result is published.
    for (int i = 0; i < 600 && !weak.expired(); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(weak.expired());
}

} // namespace

#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Threading.h"
#include "Support/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <thread>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Ends the promise from a thread of its own, so the continuation has to be posted over.
template <typename T> void FinishElsewhere(QPromise<T>& promise, T value)
{
    std::thread([&promise, value] {
        promise.addResult(value);
        promise.finish();
    }).join();
}

} // namespace

TEST(ThenOn, RunsOnTheContextsThreadWithTheResultAndKeepsErrorsAndFutureResults)
{
    QObject context;
    QPromise<int> source;
    source.start();
    QThread* ranOn = nullptr;
    const QFuture<int> doubled = ThenOn(&context, source.future(), [&ranOn](int v) {
        ranOn = QThread::currentThread();
        return v * 2;
    });
    FinishElsewhere(source, 21);
    ASSERT_TRUE(Await(doubled));
    EXPECT_EQ(doubled.result(), 42);
    EXPECT_EQ(ranOn, context.thread());

    // The step's own error reaches the returned future with its type, and so does the source's
    // when the step takes the value (the step is then skipped).
    bool ran = false;
    QFuture<void> thrown
        = ThenOn(&context, QtFuture::makeReadyFuture(1), [](int) { throw IoError(QStringLiteral("disk")); });
    QFuture<int> passed = ThenOn(&context, FailedFuture<int>(AccessDeniedError(QStringLiteral("no"))), [&ran](int v) {
        ran = true;
        return v;
    });
    ASSERT_TRUE(Await(thrown) && Await(passed));
    EXPECT_THROW(thrown.waitForFinished(), IoError);
    EXPECT_THROW(passed.waitForFinished(), AccessDeniedError);
    EXPECT_FALSE(ran);

    // A step that returns a future is unwrapped by the caller, as with Qt's own continuation.
    const QFuture<QString> unwrapped = ThenOn(&context, QtFuture::makeReadyFuture(7), [](int v) {
        return QtFuture::makeReadyFuture(QString::number(v));
    }).unwrap();
    ASSERT_TRUE(Await(unwrapped));
    EXPECT_EQ(unwrapped.result(), QStringLiteral("7"));
}

TEST(ThenOn, EndsCancelledWithoutRunningWhenTheContextIsGone)
{
    for (const bool posted : { false, true }) {
        SCOPED_TRACE(posted ? "gone while the step was posted" : "gone before the source ended");
        auto context = std::make_unique<QObject>();
        QPromise<int> source;
        source.start();
        bool ran = false;
        // A step that takes the whole future would run even for a cancelled source.
        const QFuture<int> next = ThenOn(context.get(), source.future(), [&ran](QFuture<int> f) {
            ran = true;
            return f.result();
        });
        if (posted) {
            FinishElsewhere(source, 1);
            context.reset();
        } else {
            context.reset();
            FinishElsewhere(source, 1);
        }
        ASSERT_TRUE(Await(next));
        EXPECT_TRUE(next.isCanceled());
        EXPECT_FALSE(ran);
    }
}

#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace Norvane {

// Calls `done(future)` on the context's thread once the future has finished, however it
// finished (result, exception or cancellation): the handler reads the outcome itself. When
// the context is destroyed first, the handler never runs, so a closed model gets no late
// call. The handler must not throw.
template <typename T, typename Fn> void WhenFinished(QObject* context, QFuture<T> future, Fn done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, context, [watcher, future, done = std::move(done)]() mutable {
            watcher->deleteLater();
            done(future);
        });
    watcher->setFuture(future);
}

} // namespace Norvane

#pragma once

#include "Norvane.Core/Errors.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>

namespace Norvane {

namespace detail {
template <typename R> void EndCanceled(QPromise<R>& promise)
{
    promise.future().cancel();
    promise.finish();
}

// Hands a finished future's outcome (its result, its error or its cancellation) to the promise.
template <typename R> void Settle(QPromise<R>& promise, QFuture<R> finished)
{
    try {
        finished.waitForFinished(); // rethrows the error with its own type
        if (finished.isCanceled())
            return EndCanceled(promise);
        if constexpr (!std::is_void_v<R>) {
            if (finished.resultCount() > 0)
                promise.addResult(finished.result());
        }
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}
} // namespace detail

// The one continuation of the models: what `future.then(context, fn)` does, but safe when
// the context dies first. fn runs on the context's thread with the same argument, result
// type (so `.unwrap()` works alike) and errors; when the context is gone by the time the
// future ends (a closed tab's panel), fn never runs and the returned future ends cancelled.
// Qt's own overload asserts on a dead context, and in release builds leaves its future
// unfinished for ever. A step that takes the whole QFuture<T> hears every outcome, a
// cancellation included, and reads it itself; a step that takes the value is skipped when
// the source failed or was cancelled.
template <typename T, typename Fn>
auto ThenOn(QObject* context, QFuture<T> future, Fn fn) -> QFuture<typename QFuture<T>::template ResultType<Fn>>
{
    using R = typename QFuture<T>::template ResultType<Fn>;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> result = promise->future();
    // A watcher, not Qt's continuation: a future holds one continuation only, and a second
    // would silently replace the first. The watcher is the context's child, so it and the
    // step die with the context; the promise's destructor then ends the future cancelled.
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
        [watcher, future, promise = std::move(promise), fn = std::move(fn)]() mutable {
            watcher->deleteLater();
            // fn runs right here, after a ready future of its own: the source's continuation
            // is never set, since the thread that finishes the source runs that one, and fn
            // belongs on the context's thread.
            if constexpr (std::is_invocable_v<Fn, QFuture<T>>) {
                detail::Settle(*promise,
                    QtFuture::makeReadyFuture().then(
                        QtFuture::Launch::Sync, [&fn, future]() mutable { return fn(future); }));
            } else {
                try {
                    future.waitForFinished(); // the source's error, with its own type, skips fn
                } catch (...) {
                    promise->setException(std::current_exception());
                    promise->finish();
                    return;
                }
                if (future.isCanceled())
                    return detail::EndCanceled(*promise);
                detail::Settle(
                    *promise, QtFuture::makeReadyFuture().then(QtFuture::Launch::Sync, [&fn, future]() mutable {
                        if constexpr (std::is_void_v<T>)
                            return fn();
                        else
                            return fn(future.result());
                    }));
            }
        });
    watcher->setFuture(future);
    return result;
}

} // namespace Norvane

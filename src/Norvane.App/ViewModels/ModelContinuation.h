#pragma once

#include "Norvane.Core/Errors.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>

namespace Norvane {

// Runs `apply` with the outcome of pool work on the owner's thread and returns a future of
// that step. The watcher is the owner's child: when the owner (a closed window's model) is
// gone, nothing is applied and the returned future ends cancelled. Errors of the work, and
// of `apply`, reach the returned future with their own type.
template <typename T, typename Fn> QFuture<void> ContinueOn(QObject* owner, QFuture<T> work, Fn apply)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, owner, [watcher, work, promise, apply = std::move(apply)]() mutable {
            watcher->deleteLater();
            try {
                work.waitForFinished(); // finished already; rethrows the work's error
                if (work.isCanceled())
                    throw OperationCanceledError();
                if constexpr (std::is_void_v<T>)
                    apply();
                else
                    apply(work.result());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    watcher->setFuture(work);
    return promise->future();
}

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

// What `future.then(context, fn)` does, but safe when the context dies first: fn runs on the
// context's thread with the same argument, result type (so `.unwrap()` works alike) and
// errors; when the context is gone by the time the future ends (a closed tab's panel), fn
// never runs and the returned future ends cancelled. Qt's own overload asserts on a dead
// context, and in release builds leaves its future unfinished for ever.
template <typename T, typename Fn>
auto ThenOn(QObject* context, QFuture<T> future, Fn fn) -> QFuture<typename QFuture<T>::template ResultType<Fn>>
{
    using R = typename QFuture<T>::template ResultType<Fn>;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> result = promise->future();
    future.then(QtFuture::Launch::Sync,
        [guard = QPointer<QObject>(context), promise = std::move(promise), fn = std::move(fn)](
            QFuture<T> finished) mutable {
            if (!guard)
                return detail::EndCanceled(*promise);
            // Only the posted call owns the promise now: if it is dropped with the context,
            // the promise's destructor still ends the future cancelled.
            QMetaObject::invokeMethod(
                guard.data(), [guard, promise = std::move(promise), fn = std::move(fn), finished]() mutable {
                    if (!guard)
                        return detail::EndCanceled(*promise);
                    // `finished` has ended, so a synchronous continuation runs fn right here.
                    detail::Settle(*promise, finished.then(QtFuture::Launch::Sync, std::move(fn)));
                });
        });
    return result;
}

} // namespace Norvane

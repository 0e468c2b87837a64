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

} // namespace Norvane

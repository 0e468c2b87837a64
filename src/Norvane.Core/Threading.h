#pragma once

#include "Norvane.Core/Errors.h"

#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <type_traits>

namespace Norvane {

using CancellationToken = std::stop_token;
using CancellationSource = std::stop_source;

inline void ThrowIfCancellationRequested(const CancellationToken& token)
{
    if (token.stop_requested())
        throw OperationCanceledError();
}

// A source that is cancelled when its parent token is, or when cancelled itself.
class LinkedCancellationSource
{
public:
    explicit LinkedCancellationSource(const CancellationToken& parent);
    CancellationToken Token() const { return m_source.get_token(); }
    void Cancel() { m_source.request_stop(); }

private:
    CancellationSource m_source;
    std::stop_callback<std::function<void()>> m_link;
};

// The two pools of blocking work. Network calls get their own, larger pool so a slow
// server never starves disk work.
namespace ThreadPools {
QThreadPool* Disk();
QThreadPool* Network();
} // namespace ThreadPools

namespace detail {
template <typename T, typename Fn>
void FulfilPromise(QPromise<T>& promise, Fn& fn)
{
    if constexpr (std::is_void_v<T>) {
        fn();
    } else {
        promise.addResult(fn());
    }
}
} // namespace detail

// Runs fn on the pool and returns its future. Unlike QtConcurrent::run, the exception that
// fn throws reaches result()/waitForFinished() with its own type.
template <typename Fn>
auto RunAsync(QThreadPool* pool, Fn fn, CancellationToken token = {}) -> QFuture<std::invoke_result_t<Fn>>
{
    using T = std::invoke_result_t<Fn>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    pool->start([promise, fn = std::move(fn), token]() mutable {
        try {
            ThrowIfCancellationRequested(token);
            detail::FulfilPromise(*promise, fn);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

template <typename T>
QFuture<T> FailedFuture(std::exception_ptr error)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.setException(error);
    promise.finish();
    return future;
}

template <typename T, typename E>
QFuture<T> FailedFuture(const E& error)
{
    return FailedFuture<T>(std::make_exception_ptr(error));
}

// Runs fn inline and packs its result or exception into a finished future; for the few
// operations that the design does on the calling thread (opening local streams).
template <typename Fn>
auto RunInline(Fn fn) -> QFuture<std::invoke_result_t<Fn>>
{
    using T = std::invoke_result_t<Fn>;
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    try {
        detail::FulfilPromise(promise, fn);
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
    return future;
}

} // namespace Norvane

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

// Every pool of blocking work in the program; no code makes a pool of its own or uses Qt's
// global pool. Each exists so that one kind of slow work cannot hold the threads of another.
namespace ThreadPools {
// Local file work: the local provider's calls and all work not named below.
QThreadPool* Disk();
// Calls to servers (remote providers, search results that front them). Larger, so a slow
// server never starves disk work.
QThreadPool* Network();
// The archive library's reads: a damaged archive that keeps the library busy must not hold
// the threads that list the other panels' folders.
QThreadPool* Archive();
// Content scans that run ahead of a search walk: the walk itself runs on a provider pool and
// must never wait for a slot of the pool it occupies.
QThreadPool* SearchScan();
// Small local files copied beside a copy job's thread; a few threads, as the job waits on them.
QThreadPool* CopyAside();
// Waits on other programs and on people: the administrator prompt, the elevated helper's
// start, a file handed to the program that opens it. They may last minutes and must hold no
// thread that file work needs.
QThreadPool* Processes();
} // namespace ThreadPools

namespace detail {
template <typename T, typename Fn> void FulfilPromise(QPromise<T>& promise, Fn& fn)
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

template <typename T> QFuture<T> FailedFuture(std::exception_ptr error)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.setException(error);
    promise.finish();
    return future;
}

template <typename T, typename E> QFuture<T> FailedFuture(const E& error)
{
    return FailedFuture<T>(std::make_exception_ptr(error));
}

// Runs fn inline and packs its result or exception into a finished future; for the few
// operations that the design does on the calling thread (opening local streams).
template <typename Fn> auto RunInline(Fn fn) -> QFuture<std::invoke_result_t<Fn>>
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

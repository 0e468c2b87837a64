/*
 * Defines the process-wide thread pools, each created on its first call and then shared, along
 * with the parent link of a cancellation source and the logging of failed event handlers.
 */
#include "Norvane.Core/Threading.h"

#include "Norvane.Core/Event.h"

#include <QThread>
#include <QtDebug>

#include <algorithm>

namespace Norvane {

void detail::LogHandlerFailure(const char* what) noexcept
{
    qWarning("An event handler failed: %s", what);
}

// If the parent is already stopped, the callback runs during this construction. It uses m_source,
// which must therefore stay declared before m_link.
LinkedCancellationSource::LinkedCancellationSource(const CancellationToken& parent)
    : m_link(parent, std::function<void()>([this] { m_source.request_stop(); }))
{
}

namespace {

// The pools live as long as the process: work still queued at exit must find its pool.
QThreadPool* MakePool(int maxThreads)
{
    auto* pool = new QThreadPool();
    pool->setMaxThreadCount(maxThreads);
    pool->setExpiryTimeout(30000);
    return pool;
}

} // namespace

namespace ThreadPools {

QThreadPool* Disk()
{
    static QThreadPool* pool = MakePool(std::max(4, QThread::idealThreadCount()));
    return pool;
}

QThreadPool* Network()
{
    static QThreadPool* pool = MakePool(32);
    return pool;
}

QThreadPool* Archive()
{
    static QThreadPool* pool = MakePool(2);
    return pool;
}

QThreadPool* SearchScan()
{
    static QThreadPool* pool = MakePool(std::clamp(QThread::idealThreadCount(), 2, 8));
    return pool;
}

QThreadPool* CopyAside()
{
    // One core is left out, within bounds: 1 core gives 1 thread, 3 give 2, and 16 give 3.
    static QThreadPool* pool = MakePool(std::clamp(QThread::idealThreadCount() - 1, 1, 3));
    return pool;
}

QThreadPool* Processes()
{
    static QThreadPool* pool = MakePool(8);
    return pool;
}

} // namespace ThreadPools
} // namespace Norvane

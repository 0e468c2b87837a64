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

LinkedCancellationSource::LinkedCancellationSource(const CancellationToken& parent)
    : m_link(parent, std::function<void()>([this] { m_source.request_stop(); }))
{
}

namespace ThreadPools {

QThreadPool* Disk()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

QThreadPool* Network()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(32);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

} // namespace ThreadPools
} // namespace Norvane

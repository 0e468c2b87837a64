#include "Norvane.Core/Threading.h"

#include <QThread>

#include <algorithm>

namespace Norvane {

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

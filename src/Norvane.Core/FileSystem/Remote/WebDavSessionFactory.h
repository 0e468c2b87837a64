/*
 * Declares the factory that makes sessions for the "webdav" scheme. It shares ownership of one
 * trust store, so the store lives at least as long as the factory.
 */
#pragma once

#include "Norvane.Core/FileSystem/Remote/IRemoteSessionFactory.h"

#include <memory>

namespace Norvane {

class ITlsTrustStore;

class WebDavSessionFactory final : public IRemoteSessionFactory
{
public:
    explicit WebDavSessionFactory(std::shared_ptr<ITlsTrustStore> store);
    QString Scheme() const override { return QStringLiteral("webdav"); }
    std::shared_ptr<IRemoteSession> Create(
        const NetworkConnectionConfig& connection, const std::optional<QString>& password) override;

private:
    std::shared_ptr<ITlsTrustStore> m_store;
};

} // namespace Norvane

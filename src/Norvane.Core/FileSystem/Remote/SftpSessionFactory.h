/*
 * Declares the factory for the "sftp" scheme, which shares ownership of one host key store and
 * returns its sessions as IRemoteSession, so callers need not know the concrete type.
 */
#pragma once

#include "Norvane.Core/FileSystem/Remote/IRemoteSessionFactory.h"

#include <memory>

namespace Norvane {

class IHostKeyStore;

class SftpSessionFactory final : public IRemoteSessionFactory
{
public:
    explicit SftpSessionFactory(std::shared_ptr<IHostKeyStore> store);
    QString Scheme() const override { return QStringLiteral("sftp"); }
    std::shared_ptr<IRemoteSession> Create(
        const NetworkConnectionConfig& connection, const std::optional<QString>& password) override;

private:
    std::shared_ptr<IHostKeyStore> m_store;
};

} // namespace Norvane

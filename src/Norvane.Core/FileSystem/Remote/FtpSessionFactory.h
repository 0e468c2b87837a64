/*
 * Makes the remote sessions for the "ftp" scheme, handing the same TLS trust store to each.
 */
#pragma once

#include "Norvane.Core/FileSystem/Remote/IRemoteSessionFactory.h"

#include <memory>

namespace Norvane {

class ITlsTrustStore;

class FtpSessionFactory final : public IRemoteSessionFactory
{
public:
    explicit FtpSessionFactory(std::shared_ptr<ITlsTrustStore> store);
    // Covers FTPS as well, because FtpSession serves both plain FTP and explicit TLS.
    QString Scheme() const override { return QStringLiteral("ftp"); }
    std::shared_ptr<IRemoteSession> Create(
        const NetworkConnectionConfig& connection, const std::optional<QString>& password) override;

private:
    std::shared_ptr<ITlsTrustStore> m_store;
};

} // namespace Norvane

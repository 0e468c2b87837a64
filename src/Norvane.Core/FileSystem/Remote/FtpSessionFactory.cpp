/*
 * Turns a connection's settings and optional password into a new FTP session.
 */
#include "Norvane.Core/FileSystem/Remote/FtpSessionFactory.h"

#include "Norvane.Core/FileSystem/Remote/FtpSession.h"

namespace Norvane {

FtpSessionFactory::FtpSessionFactory(std::shared_ptr<ITlsTrustStore> store)
    : m_store(std::move(store))
{
}

std::shared_ptr<IRemoteSession> FtpSessionFactory::Create(
    const NetworkConnectionConfig& connection, const std::optional<QString>& password)
{
    // FtpSession derives from enable_shared_from_this, so a shared_ptr has to own it.
    return std::make_shared<FtpSession>(connection, password, m_store);
}

} // namespace Norvane

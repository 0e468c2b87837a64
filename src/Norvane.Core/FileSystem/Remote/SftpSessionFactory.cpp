/*
 * Makes each session from the caller's connection and password plus the store the factory was
 * built with, so its sessions share one host key store.
 */
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"

#include "Norvane.Core/FileSystem/Remote/SftpSession.h"

namespace Norvane {

SftpSessionFactory::SftpSessionFactory(std::shared_ptr<IHostKeyStore> store)
    : m_store(std::move(store))
{
}

std::shared_ptr<IRemoteSession> SftpSessionFactory::Create(
    const NetworkConnectionConfig& connection, const std::optional<QString>& password)
{
    return std::make_shared<SftpSession>(connection, password, m_store);
}

} // namespace Norvane

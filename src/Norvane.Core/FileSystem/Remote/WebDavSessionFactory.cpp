/*
 * Builds a new WebDavSession on each Create call, handing it the connection, the optional password
 * and the trust store given to the factory at construction.
 */
#include "Norvane.Core/FileSystem/Remote/WebDavSessionFactory.h"

#include "Norvane.Core/FileSystem/Remote/WebDavSession.h"

namespace Norvane {

WebDavSessionFactory::WebDavSessionFactory(std::shared_ptr<ITlsTrustStore> store)
    : m_store(std::move(store))
{
}

std::shared_ptr<IRemoteSession> WebDavSessionFactory::Create(
    const NetworkConnectionConfig& connection, const std::optional<QString>& password)
{
    return std::make_shared<WebDavSession>(connection, password, m_store);
}

} // namespace Norvane

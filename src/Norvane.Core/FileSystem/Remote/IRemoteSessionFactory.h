#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace Norvane {

class IRemoteSession;
struct NetworkConnectionConfig;

// Builds unconnected sessions of one kind, each handed the trust store the factory holds.
class IRemoteSessionFactory
{
public:
    virtual ~IRemoteSessionFactory() = default;

    // The scheme of the sessions it makes: "ftp", "sftp" or "webdav".
    virtual QString Scheme() const = 0;
    virtual std::shared_ptr<IRemoteSession> Create(
        const NetworkConnectionConfig& connection, const std::optional<QString>& password)
        = 0;
};

} // namespace Norvane

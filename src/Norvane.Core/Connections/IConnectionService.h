#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace Norvane {

class IConfigService;
class ISecretStore;
struct NetworkConnectionConfig;

// Saved connections: the records (in the settings' Connections list), their passwords (in
// the secret store) and their open sessions (in the remote providers).
//
// A stored password is bound to the protocol, host, port and user it was saved for: read
// and write it through StoredPassword / StorePassword, never through Secrets() directly,
// so an edited or imported record can never send it to another server.
class IConnectionService
{
public:
    virtual ~IConnectionService() = default;

    // The live settings and the secret store the service was built with.
    virtual IConfigService& Config() = 0;
    virtual std::shared_ptr<ISecretStore> Secrets() const = 0;
    // The saved records, in stored order.
    virtual const QList<NetworkConnectionConfig>& Connections() = 0;

    // Replaces the record of the same id (moving it to the end) or appends it, and saves
    // the settings. An empty Id is ArgumentError "connection.Id". A failed save throws and
    // leaves the saved records as they were.
    virtual void Save(const NetworkConnectionConfig& connection) = 0;
    // Removes the record, its stored password and its open sessions. The settings and the
    // password are changed before it returns; the sessions close in the returned future. A
    // failed settings save keeps the record (and its sessions) and ends the future with the
    // error; the password is deleted all the same.
    virtual QFuture<void> RemoveAsync(const QString& id) = 0;
    virtual bool IsConnected(const QString& id) const = 0;
    // Opens (or reuses) the session and returns its root. A missing password is replaced by
    // the stored one; an empty one is used as it is. A password given for a connection that
    // is open is first tried in a log-in of its own (the open session is kept either way), so
    // success always means the password worked. Failures are ConnectionException, except the
    // two trust errors, cancellation and NotSupportedError, which pass unchanged.
    virtual QFuture<VfsPath> ConnectAsync(
        const NetworkConnectionConfig& connection, const std::optional<QString>& password, CancellationToken token)
        = 0;
    virtual QFuture<void> DisconnectAsync(const QString& id) = 0;

    // The password stored for this record, none when none is stored or when it was saved for
    // another protocol, host, port or user.
    virtual std::optional<QString> StoredPassword(const NetworkConnectionConfig& connection) = 0;
    // Stores the password bound to the record's protocol, host, port and user; a missing or
    // empty one removes the stored password.
    virtual void StorePassword(const NetworkConnectionConfig& connection, const std::optional<QString>& password) = 0;
};

} // namespace Norvane

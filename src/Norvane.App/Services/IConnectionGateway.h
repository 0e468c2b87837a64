#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace Norvane {

// Opens a saved connection for a file panel: asks for a missing password and reports
// failures itself, so the panel only learns where to go.
class IConnectionGateway
{
public:
    virtual ~IConnectionGateway() = default;
    // The root location of the opened connection; none when it was not opened.
    virtual QFuture<std::optional<VfsPath>> OpenAsync(const QString& id) = 0;
    // As OpenAsync, trying first the password the user typed for the connection (not yet
    // stored); it is stored only once the log-in worked, and a refusal asks again.
    virtual QFuture<std::optional<VfsPath>> OpenWithPasswordAsync(const QString& id, const QString& password) = 0;
};

} // namespace Norvane

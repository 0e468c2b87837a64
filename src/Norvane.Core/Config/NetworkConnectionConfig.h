#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// One saved network connection; its password is kept elsewhere, by Id.
struct NetworkConnectionConfig
{
    std::optional<QString> Id = QString();
    std::optional<QString> Name = QString();
    std::optional<QString> Group = QString();
    std::optional<QString> Protocol = QStringLiteral("ftp");
    std::optional<QString> Host = QString();
    int Port = 21;
    std::optional<QString> Username = QString();
    bool Anonymous = false;
    std::optional<QString> PrivateKeyPath = QString();
    bool ShowInDriveList = false;

    bool operator==(const NetworkConnectionConfig&) const = default;
};

} // namespace Norvane

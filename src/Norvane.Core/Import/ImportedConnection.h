#pragma once

#include <QString>

namespace Norvane {

// One session that another file-transfer client saved, as a candidate for a saved
// connection. Never carries a password: the user gives it on the first connect.
struct ImportedConnection
{
    QString Name;
    QString Protocol; // "sftp", "ftp", "ftps", "webdav" or "webdavs"
    QString Host;
    int Port = 0;
    QString Username;

    bool operator==(const ImportedConnection&) const = default;

    // "ImportedConnection { Name = …, Protocol = …, Host = …, Port = …, Username = … }"
    QString ToString() const;
};

} // namespace Norvane

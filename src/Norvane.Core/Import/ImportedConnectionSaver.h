#pragma once

#include "Norvane.Core/Import/ImportedConnection.h"

#include <QList>
#include <QString>

namespace Norvane {

class IConnectionService;
struct NetworkConnectionConfig;

// Turns imported sessions into saved connections without making the same connection twice:
// a session whose protocol, host, port and user match (ignoring case) a saved connection, or
// one saved earlier in the same run, is skipped. So importing a source again adds nothing.
class ImportedConnectionSaver
{
public:
    // Protocol, host, port and user name joined by "|"; two records with signatures equal
    // ignoring case are the same connection whatever their names, groups and ids.
    static QString Signature(const NetworkConnectionConfig& connection);

    // Saves every new session as a record with a new id and the record defaults (no group,
    // not anonymous, no key file, not in the drive list) and no password, appended to the
    // saved connections with one write of the settings. Returns how many were saved; a failed write adds none and
    // throws its error.
    static int SaveNew(IConnectionService& connections, const QList<ImportedConnection>& sessions);
};

} // namespace Norvane

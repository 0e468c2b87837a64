#include "Norvane.Core/Import/ImportedConnection.h"

namespace Norvane {

QString ImportedConnection::ToString() const
{
    return QStringLiteral("ImportedConnection { Name = %1, Protocol = %2, Host = %3, Port = %4, Username = %5 }")
        .arg(Name, Protocol, Host, QString::number(Port), Username);
}

} // namespace Norvane

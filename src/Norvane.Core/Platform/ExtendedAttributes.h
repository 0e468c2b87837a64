#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Norvane::Platform {

// The names of the open file's extended attributes; none where its file system keeps none.
// `shown` names the file in errors.
QList<QByteArray> ExtendedAttributeNames(int fd, const QString& shown);

// Gives the open file `to` exactly the extended attributes of `from`: POSIX ACLs, security
// labels, file capabilities, trusted and user attributes. What the new file got by itself (a
// folder's default ACL) and the original lacks goes. Call it after the owner is set, since a
// change of owner drops security.capability. An attribute that cannot be carried (a file
// system without them, one the caller may not set) throws, naming it and `target`.
void CarryExtendedAttributes(int from, int to, const QString& target);

} // namespace Norvane::Platform

/*
 * Derives an item's extension from its name alone; folders have none, whatever their name.
 */
#include "Norvane.Core/FileSystem/FileSystemEntry.h"

namespace Norvane {

QString FileSystemEntry::Extension() const
{
    if (IsDirectory)
        return {};
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    // For "a.tar.gz" this gives "gz"; a dot at 0 (".profile") or none (-1) gives an empty string.
    return dot > 0 ? Name.mid(dot + 1) : QString();
}

} // namespace Norvane

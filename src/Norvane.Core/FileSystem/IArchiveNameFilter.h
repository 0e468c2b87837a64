#pragma once

#include <QString>

namespace Norvane {

// Implemented by the "zip" provider: whether a file name looks like an archive that the
// provider can open (by its extension). The registry asks this before it turns a local
// file into the root of an archive.
class IArchiveNameFilter
{
public:
    virtual ~IArchiveNameFilter() = default;
    virtual bool CanOpen(const QString& fileName) const = 0;
};

} // namespace Norvane

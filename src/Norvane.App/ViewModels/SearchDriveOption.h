#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QString>

namespace Norvane {

// One drive button of the find-files window: on this system a mount point.
class SearchDriveOption
{
public:
    // An empty label is an ArgumentError ("label").
    SearchDriveOption(QString label, VfsPath root);

    const QString& Label() const { return m_label; }
    const VfsPath& Root() const { return m_root; }

    bool operator==(const SearchDriveOption&) const = default;

private:
    QString m_label;
    VfsPath m_root;
};

} // namespace Norvane

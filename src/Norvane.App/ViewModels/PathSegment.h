#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QList>
#include <QString>

#include <optional>

namespace Norvane {

// One step of a panel's breadcrumb.
struct PathSegment
{
    QString Label;
    std::optional<VfsPath> Path;
    bool operator==(const PathSegment&) const = default;

    // The breadcrumb of a folder, from its root down.
    static QList<PathSegment> Build(const VfsPath& path);
};

} // namespace Norvane

/*
 * Turns a location into breadcrumb steps by walking its parents up to the top, reversing that
 * chain and giving each location in it a label.
 */
#include "Norvane.App/ViewModels/PathSegment.h"

#include <algorithm>

namespace Norvane {

namespace {

bool IsTopPath(const VfsPath& path)
{
    return path.Path().isEmpty() || path.Path() == QLatin1String("/");
}

QString LabelOf(const VfsPath& path)
{
    // Tested first, so the top of a container shows the container's name whatever its scheme is.
    if (path.HasContainer() && IsTopPath(path))
        return path.ContainerPtr()->Name();
    if (path.Scheme() == QLatin1String("net") && IsTopPath(path))
        return QStringLiteral("Connections");
    if (path.IsRoot())
        return path.Path();
    return path.Name();
}

} // namespace

QList<PathSegment> PathSegment::Build(const VfsPath& path)
{
    QList<VfsPath> chain { path };
    while (auto parent = chain.last().Parent())
        chain.append(*parent);
    std::reverse(chain.begin(), chain.end());
    QList<PathSegment> segments;
    segments.reserve(chain.size());
    for (const VfsPath& p : chain)
        segments.append({ LabelOf(p), p });
    return segments;
}

} // namespace Norvane

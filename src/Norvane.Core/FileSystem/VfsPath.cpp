/*
 * Builds, splits, joins, compares and hashes immutable locations. The public constructor
 * normalises its path; Parent, Append and AppendName go through the private one, which takes the
 * text as it is and shares the container pointer, so each of them must supply a path already in
 * normal form. A container links a location to the one that hosts it, possibly over several
 * levels, and Parent, ToString, equality and hashing follow that chain. No method touches the disk
 * or a server.
 */
#include "Norvane.Core/FileSystem/VfsPath.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/SafeNames.h"

namespace Norvane {

namespace {

bool IsAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// "C:" style prefix. Only an ASCII letter makes a drive: on this platform a folder may be
// called ":" or "é:" and must not turn into a root.
bool HasDrivePrefix(const QString& path)
{
    return path.size() >= 2 && path[1] == QLatin1Char(':') && IsAsciiLetter(path[0]);
}

QString DropOneTrailingSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
}

} // namespace

// Turns backslashes into slashes and drops the slashes at the end: "a\b//" becomes "a/b". "/" and
// "C:/" keep theirs, since it marks the root. Double slashes inside the path stay.
QString VfsPath::Normalize(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.size() < 2 || !path.endsWith(QLatin1Char('/')) || (path.size() == 3 && HasDrivePrefix(path)))
        return path;
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == QLatin1Char('/'))
        --end;
    path.truncate(end);
    return path;
}

VfsPath::VfsPath(QString scheme, QString path, std::optional<VfsPath> container, std::optional<QString> authority)
    : m_scheme(std::move(scheme))
    , m_path(Normalize(std::move(path)))
    , m_container(container ? std::make_shared<const VfsPath>(std::move(*container)) : nullptr)
    , m_authority(std::move(authority))
{
    // Tests the member, because the parameter has already been moved from.
    if (m_scheme.isEmpty())
        throw ArgumentError(QStringLiteral("scheme"));
}

VfsPath::VfsPath(NoNormalize, QString scheme, QString path, std::shared_ptr<const VfsPath> container,
    std::optional<QString> authority)
    : m_scheme(std::move(scheme))
    , m_path(std::move(path))
    , m_container(std::move(container))
    , m_authority(std::move(authority))
{
}

VfsPath VfsPath::FromLocal(const QString& osPath)
{
    // The constructor would accept an empty path, and IsRoot would then take it for the root of
    // the file system.
    if (osPath.isEmpty())
        throw ArgumentError(QStringLiteral("osPath"));
    return VfsPath(QStringLiteral("file"), osPath);
}

std::optional<VfsPath> VfsPath::Container() const
{
    if (!m_container)
        return std::nullopt;
    return *m_container;
}

QString VfsPath::Name() const
{
    if (m_path.isEmpty())
        return {};
    // "/a/b/" gives "b" and "C:/" gives "C:", while "/" is trimmed to nothing and gives an empty
    // name.
    const QString trimmed = DropOneTrailingSlash(m_path);
    const qsizetype i = trimmed.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? trimmed : trimmed.mid(i + 1);
}

bool VfsPath::IsRoot() const
{
    // Even the top of a container has a parent, the folder that holds the container, so it is no
    // root.
    if (m_container)
        return false;
    if (m_path.isEmpty() || m_path == QLatin1String("/"))
        return true;
    return (m_path.size() == 2 || m_path.size() == 3) && HasDrivePrefix(m_path);
}

std::optional<VfsPath> VfsPath::Parent() const
{
    if (m_container) {
        // Going up from the top leaves the container and skips the hosting item itself: from the
        // root of "/home/a.zip" the parent is "/home". For a stored search this leads back to the
        // searched folder.
        if (m_path.isEmpty() || m_path == QLatin1String("/"))
            return m_container->Parent();
        const QString trimmed = DropOneTrailingSlash(m_path);
        const qsizetype i = trimmed.lastIndexOf(QLatin1Char('/'));
        const QString parent = i > 0 ? trimmed.left(i) : QStringLiteral("/");
        return VfsPath(NoNormalize {}, m_scheme, Normalize(parent), m_container, m_authority);
    }
    if (IsRoot())
        return std::nullopt;
    const QString trimmed = DropOneTrailingSlash(m_path);
    const qsizetype i = trimmed.lastIndexOf(QLatin1Char('/'));
    if (i < 0)
        return std::nullopt;
    QString parent;
    // The slash after a drive belongs to the root, so "C:/x" gives "C:/", whereas "C:/x/y" gives
    // "C:/x" through the next branch.
    if (i <= 2 && HasDrivePrefix(trimmed))
        parent = trimmed.left(i + 1);
    else if (i > 0)
        parent = trimmed.left(i);
    else
        parent = QStringLiteral("/");
    // The cut can leave a slash at the end: "/a//b" is cut to "/a/", which Normalize turns into
    // "/a".
    return VfsPath(NoNormalize {}, m_scheme, Normalize(parent), nullptr, m_authority);
}

VfsPath VfsPath::Append(const QString& segment) const
{
    if (segment.isEmpty())
        throw ArgumentError(QStringLiteral("segment"));
    QString base = m_path.endsWith(QLatin1Char('/')) ? m_path : m_path + QLatin1Char('/');
    QString seg = segment;
    // Outer slashes go, so "/b/" appended to "/a" gives "/a/b". Inner ones stay, so one segment
    // may add several levels, unlike AppendName.
    if (seg.startsWith(QLatin1Char('/')) || seg.endsWith(QLatin1Char('/'))) {
        qsizetype start = 0;
        qsizetype end = seg.size();
        while (start < end && seg[start] == QLatin1Char('/'))
            ++start;
        while (end > start && seg[end - 1] == QLatin1Char('/'))
            --end;
        seg = seg.mid(start, end - start);
    }
    return VfsPath(NoNormalize {}, m_scheme, Normalize(base + seg), m_container, m_authority);
}

VfsPath VfsPath::AppendName(const QString& name, EntryNameRule rule) const
{
    // The looser rule holds only for a "file" path without a container; the caller's choice is
    // overridden for all others.
    if (rule == EntryNameRule::LocalListing && (m_container || m_scheme != QLatin1String("file")))
        rule = EntryNameRule::Outside;
    if (!IsEntryName(name, rule))
        throw InvalidDataError(QStringLiteral("'%1' is not a valid item name.").arg(name));
    // One allocation: listings append every name of a folder this way.
    QString path;
    path.reserve(m_path.size() + 1 + name.size());
    path.append(m_path);
    if (!m_path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    path.append(name);
    // Normalize is not run here, so IsEntryName above is the only check on the text that joins the
    // path.
    return VfsPath(NoNormalize {}, m_scheme, std::move(path), m_container, m_authority);
}

QString VfsPath::ToString() const
{
    if (m_container)
        return m_container->ToString() + QStringLiteral("!/") + m_path;
    if (m_authority)
        return m_scheme + QStringLiteral("://") + *m_authority + m_path;
    return m_scheme + QStringLiteral("://") + m_path;
}

QString VfsPath::ToDisplayText() const
{
    return m_scheme == QLatin1String("file") && !m_container ? m_path : ToString();
}

bool VfsPath::operator==(const VfsPath& other) const
{
    if (m_path != other.m_path || m_scheme != other.m_scheme || m_authority != other.m_authority)
        return false;
    // Paths derived from one another share the container pointer, which settles the usual case
    // without walking the chain. It also covers two paths without a container.
    if (m_container == other.m_container)
        return true;
    if (!m_container || !other.m_container)
        return false;
    return *m_container == *other.m_container;
}

size_t qHash(const VfsPath& path, size_t seed) noexcept
{
    // Covers the same four parts as operator==, so equal paths hash alike. The running hash seeds
    // the container's, which carries the whole chain into the result.
    size_t h = qHashMulti(seed, path.Scheme(), path.Path());
    if (path.Authority())
        h = qHashMulti(h, *path.Authority());
    if (const VfsPath* c = path.ContainerPtr())
        h = qHash(*c, h);
    return h;
}

} // namespace Norvane

#pragma once

#include "Norvane.Core/SafeNames.h"

#include <QHashFunctions>
#include <QString>

#include <memory>
#include <optional>

namespace Norvane {

// An immutable location: scheme, path (forward slashes, normalised), the container file
// that hosts it (archive or stored search) and the authority (connection id). Copies are
// cheap: the texts are implicitly shared and the container is shared, never deep-copied.
// Equality is exact and case-sensitive in every part.
class VfsPath
{
public:
    VfsPath(QString scheme, QString path, std::optional<VfsPath> container = std::nullopt,
        std::optional<QString> authority = std::nullopt);

    static VfsPath FromLocal(const QString& osPath);

    const QString& Scheme() const { return m_scheme; }
    const QString& Path() const { return m_path; }
    std::optional<VfsPath> Container() const;
    const VfsPath* ContainerPtr() const { return m_container.get(); }
    bool HasContainer() const { return m_container != nullptr; }
    const std::optional<QString>& Authority() const { return m_authority; }

    QString Name() const;
    bool IsRoot() const;
    std::optional<VfsPath> Parent() const;
    VfsPath Append(const QString& segment) const;
    // Appends one name that came from outside (a listing, an archive, a server, a list
    // file): refuses anything that IsSafeEntryName refuses, so the result is always a
    // direct child of this path. EntryNameRule::LocalListing (a name the local disk
    // listed) also takes CR and LF, but only onto a local path: anywhere else the outside
    // rule holds.
    VfsPath AppendName(const QString& name, EntryNameRule rule = EntryNameRule::Outside) const;

    // The display text; there is no parser, paths are never rebuilt from it.
    QString ToString() const;
    // For messages: the operating-system path of a plain local path, else ToString().
    QString ToDisplayText() const;
    // For "file" paths: the operating-system path (identical text on this platform).
    QString ToLocalPath() const { return m_path; }

    bool operator==(const VfsPath& other) const;
    bool operator!=(const VfsPath& other) const { return !(*this == other); }

    static QString Normalize(QString path);

private:
    struct NoNormalize
    {
    };
    VfsPath(NoNormalize, QString scheme, QString path, std::shared_ptr<const VfsPath> container,
        std::optional<QString> authority);

    QString m_scheme;
    QString m_path;
    std::shared_ptr<const VfsPath> m_container;
    std::optional<QString> m_authority;
};

size_t qHash(const VfsPath& path, size_t seed = 0) noexcept;

} // namespace Norvane

template <> struct std::hash<Norvane::VfsPath>
{
    size_t operator()(const Norvane::VfsPath& p) const noexcept { return Norvane::qHash(p); }
};

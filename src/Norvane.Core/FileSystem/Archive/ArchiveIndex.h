#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/Threading.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace Norvane {

// One folder or file of an archive's tree.
struct ArchiveNode
{
    QString Key;
    QString Name;
    bool IsDirectory = false;
    qint64 Size = 0;
    DateTimeOffset Modified;
    // Files only: the position of the entry in archive order (the last one of its key,
    // which is the one the listing shows) and whether the format stored its size.
    int Ordinal = -1;
    bool SizeKnown = false;

    bool operator==(const ArchiveNode&) const = default;
};

// The tree of one archive, built once and then only read, so threads share it freely.
class ArchiveIndex
{
public:
    // Walks the archive once. Entries whose names could reach outside a folder are left
    // out and logged. Failures other than cancellation become IoError "Could not read
    // archive '<name>': ...".
    static std::shared_ptr<const ArchiveIndex> Build(const QString& osPath, CancellationToken token);

    bool IsFolder(const QString& key) const { return key.isEmpty() || m_folders.contains(key); }
    const ArchiveNode* FindFile(const QString& key) const;
    const ArchiveNode* FindFolder(const QString& key) const;
    // Folders first, then files; empty for a key that is no folder.
    QList<ArchiveNode> Children(const QString& key) const { return m_children.value(key); }
    // Stored names that were left out as unsafe.
    const QStringList& DroppedNames() const { return m_dropped; }

private:
    QHash<QString, QList<ArchiveNode>> m_children;
    QSet<QString> m_folders;
    QHash<QString, ArchiveNode> m_files;
    QStringList m_dropped;
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/Threading.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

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

// One stored name that was left out because it could reach outside a folder.
struct DroppedArchiveName
{
    // The folder key the entry would have been listed under ("" for the root).
    QString ParentKey;
    QString RawName;
};

// A hard link whose named entry is no file of the archive: it has no content to give.
struct DanglingArchiveLink
{
    QString ParentKey;
    QString Name;
    // The stored name it refers to.
    QString Target;
};

// Where a hard link's content is stored: the earlier entry it names.
struct ArchiveContentSource
{
    QString Key;
    int Ordinal = -1;
};

// Takes, while an index is built, the contents of the archive's files, where reading them
// costs no more than passing over them (a compressed stream is decompressed either way):
// a copy out of the archive that follows then needs no second pass. All or nothing: a copy
// that finds one file not kept decompresses from the start to reach it, passing the rest.
class ArchiveContentKeeper
{
public:
    virtual ~ArchiveContentKeeper() = default;
    // Room for the content of a file of this size, or null: keeping ends.
    virtual char* Room(qint64 size) = 0;
    // The room handed out last holds the whole content of the entry at this ordinal.
    virtual void Keep(int ordinal, qint64 size) = 0;
    // A file could not be kept: what was kept in this pass is of no use.
    virtual void GiveUp() = 0;
};

// The tree of one archive, built once and then only read, so threads share it freely.
// Each node is stored once; the maps hold positions, and keys share their text with the
// nodes, so an archive of hundreds of thousands of entries costs a few hundred bytes each.
class ArchiveIndex
{
public:
    // Dropped names kept for showing; the rest are only counted.
    static constexpr qsizetype MaxDroppedNamesKept = 1000;

    // Walks the archive once. Entries whose names could reach outside a folder are left
    // out, counted and logged (the first few only). Failures other than cancellation throw
    // IoError with the cause's own message (the caller says what it was doing). With a
    // keeper, the files' contents go to it on the way where that costs no extra pass.
    static std::shared_ptr<const ArchiveIndex> Build(
        const QString& osPath, CancellationToken token, ArchiveContentKeeper* keeper = nullptr);

    bool IsFolder(const QString& key) const { return key.isEmpty() || m_folders.contains(key); }
    const ArchiveNode* FindFile(const QString& key) const;
    const ArchiveNode* FindFolder(const QString& key) const;
    // Folders first, then files; empty for a key that is no folder.
    QList<ArchiveNode> Children(const QString& key) const;
    // What the symbolic link stored under the file key points to; none for any other key.
    // Listings show a link as a file; only a copy out of the archive needs to know.
    std::optional<QString> SymlinkTarget(const QString& key) const;
    bool HasSymlinks() const { return !m_links.isEmpty(); }
    // The outermost folder above the key that is stored as a symbolic link: what lies under
    // it cannot be written without going through the link.
    std::optional<QString> LinkAbove(const QString& key) const;
    // For a file key whose last entry is a hard link: the entry that stores its content
    // (the node carries that entry's size). None for any other key.
    std::optional<ArchiveContentSource> HardlinkSource(const QString& key) const;
    // Hard links left out of the tree because the entry they name is no file of the archive.
    const QList<DanglingArchiveLink>& DanglingLinks() const { return m_dangling; }
    // Stored names that were left out as unsafe (the first MaxDroppedNamesKept of them).
    const QList<DroppedArchiveName>& DroppedNames() const { return m_dropped; }
    qint64 DroppedCount() const { return m_droppedCount; }
    // About how much memory the index holds, for the cache's budget.
    qint64 ByteSize() const { return m_byteSize; }
    // How many entry headers the archive has: a reader whose next ordinal is this is at the end.
    int HeaderCount() const { return m_headerCount; }

private:
    std::vector<ArchiveNode> m_nodes;
    // Folder key -> positions of its children in m_nodes (folders first, then files).
    QHash<QString, std::vector<qint32>> m_children;
    QHash<QString, qint32> m_folders;
    QHash<QString, qint32> m_files;
    // File key -> stored target, for the keys whose last entry is a symbolic link.
    QHash<QString, QString> m_links;
    // File key -> where its content is stored, for the keys whose last entry is a hard link.
    QHash<QString, ArchiveContentSource> m_hardlinks;
    QList<DanglingArchiveLink> m_dangling;
    QList<DroppedArchiveName> m_dropped;
    qint64 m_droppedCount = 0;
    qint64 m_byteSize = 0;
    int m_headerCount = 0;
};

} // namespace Norvane

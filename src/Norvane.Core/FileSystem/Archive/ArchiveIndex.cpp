#include "Norvane.Core/FileSystem/Archive/ArchiveIndex.h"

#include "Norvane.Core/FileSystem/Archive/ArchiveKeys.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

namespace Norvane {

Q_LOGGING_CATEGORY(lcArchiveIndex, "norvane.archive")

namespace {

// Logged one by one up to this many per archive, then once as a count.
constexpr qint64 LoggedDroppedNames = 10;

qint64 CostOf(const ArchiveNode& node)
{
    // The node, its two strings (the key's text is shared with the maps) and the map slots.
    return qint64(sizeof(ArchiveNode)) + 2 * (node.Key.size() + node.Name.size()) + 96;
}

// Reads the current entry whole for the keeper; false when there is no room for it or its
// content is not what its header says (nothing is kept then).
bool KeepContent(ArchiveReader& reader, const ArchiveEntryHeader& header, int ordinal, ArchiveContentKeeper& keeper)
{
    char* room = keeper.Room(header.Size);
    if (!room)
        return false;
    qint64 got = 0;
    while (got < header.Size) {
        const qint64 n = reader.ReadData(room + got, header.Size - got);
        if (n <= 0)
            break;
        got += n;
    }
    char beyond = 0;
    if (got != header.Size || reader.ReadData(&beyond, 1) != 0)
        return false;
    keeper.Keep(ordinal, header.Size);
    return true;
}

} // namespace

const ArchiveNode* ArchiveIndex::FindFile(const QString& key) const
{
    const auto it = m_files.constFind(key);
    return it == m_files.constEnd() ? nullptr : &m_nodes[size_t(*it)];
}

const ArchiveNode* ArchiveIndex::FindFolder(const QString& key) const
{
    if (key.isEmpty())
        return nullptr;
    const auto it = m_folders.constFind(key);
    return it == m_folders.constEnd() ? nullptr : &m_nodes[size_t(*it)];
}

std::optional<QString> ArchiveIndex::SymlinkTarget(const QString& key) const
{
    const auto it = m_links.constFind(key);
    if (it == m_links.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<ArchiveContentSource> ArchiveIndex::HardlinkSource(const QString& key) const
{
    const auto it = m_hardlinks.constFind(key);
    if (it == m_hardlinks.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> ArchiveIndex::LinkAbove(const QString& key) const
{
    if (m_links.isEmpty())
        return std::nullopt;
    std::optional<QString> outermost;
    for (QString parent = ArchiveKeys::ParentOf(key); !parent.isEmpty(); parent = ArchiveKeys::ParentOf(parent)) {
        if (m_links.contains(parent))
            outermost = parent;
    }
    return outermost;
}

QList<ArchiveNode> ArchiveIndex::Children(const QString& key) const
{
    QList<ArchiveNode> children;
    const auto it = m_children.constFind(key);
    if (it == m_children.constEnd())
        return children;
    children.reserve(qsizetype(it->size()));
    for (const qint32 position : *it)
        children.append(m_nodes[size_t(position)]);
    return children;
}

std::shared_ptr<const ArchiveIndex> ArchiveIndex::Build(
    const QString& osPath, CancellationToken token, ArchiveContentKeeper* keeper)
{
    const QString archiveName = QFileInfo(osPath).fileName();
    auto index = std::make_shared<ArchiveIndex>();
    // Both keep first-seen order: a later entry of the same key replaces the node in place.
    QList<QString> folderOrder;
    QSet<QString> folders;
    std::vector<ArchiveNode> files;
    QHash<QString, qint32> filePositions;
    // File key -> stored target, for the keys whose last entry is a hard link that names no
    // file: such a key is left out of the tree.
    QHash<QString, QString> dangling;
    const auto drop = [&](const QString& raw, const QString& key) {
        if (index->m_droppedCount < LoggedDroppedNames)
            qCWarning(lcArchiveIndex) << "Left out an entry with an unsafe name" << raw << "in" << osPath;
        ++index->m_droppedCount;
        if (index->m_dropped.size() < MaxDroppedNamesKept)
            index->m_dropped.append(DroppedArchiveName { ArchiveKeys::ParentOf(key), raw });
    };
    try {
        std::unique_ptr<ArchiveReader> reader = ArchiveReader::Open(osPath, token);
        ArchiveEntryHeader header;
        for (;;) {
            ThrowIfCancellationRequested(token);
            const int ordinal = reader->NextOrdinal();
            if (!reader->Next(header)) {
                index->m_headerCount = ordinal;
                break;
            }
            if (ordinal == 0 && keeper && !reader->ReadingCostsNoMoreThanSkipping())
                keeper = nullptr;
            QString key = ArchiveKeys::Normalize(header.RawName);
            if (key.isEmpty()) {
                if (header.IsDirectory)
                    continue;
                // A file stored as ".", "./" or "/" names no file; only a format that stores
                // no name at all (a single compressed file) is named after the archive.
                if (!header.RawName.isEmpty()) {
                    drop(header.RawName, QString());
                    continue;
                }
                key = ArchiveKeys::StemOf(archiveName);
                if (key.isEmpty())
                    continue;
                if (!ArchiveKeys::IsSafeStoredName(key, key)) {
                    drop(key, QString());
                    continue;
                }
            } else if (!ArchiveKeys::IsSafeStoredName(header.RawName, key)) {
                drop(header.RawName, key);
                continue;
            }
            if (header.IsDirectory) {
                if (!folders.contains(key)) {
                    folders.insert(key);
                    folderOrder.append(key);
                }
            } else {
                // A hard link's content is the earlier entry's it names, read through that
                // entry; one that names no file has none to give, never an empty file's.
                std::optional<ArchiveContentSource> source;
                const ArchiveNode* named = nullptr;
                if (header.HardlinkTarget) {
                    const QString target = ArchiveKeys::Normalize(*header.HardlinkTarget);
                    const auto at = filePositions.constFind(target);
                    if (!target.isEmpty() && ArchiveKeys::IsSafeStoredName(*header.HardlinkTarget, target)
                        && at != filePositions.constEnd() && !index->m_links.contains(target)
                        && !dangling.contains(target)) {
                        named = &files[size_t(*at)];
                        source = index->m_hardlinks.value(target, ArchiveContentSource { target, named->Ordinal });
                    }
                }
                index->m_hardlinks.remove(key);
                dangling.remove(key);
                if (header.HardlinkTarget && !source) {
                    dangling.insert(key, *header.HardlinkTarget);
                } else if (keeper && !source
                    && !(header.SizeKnown && !header.IsSparse && KeepContent(*reader, header, ordinal, *keeper))) {
                    keeper->GiveUp();
                    keeper = nullptr;
                }
                if (source)
                    index->m_hardlinks.insert(key, *source);
                ArchiveNode node { key, ArchiveKeys::NameOf(key), false, named ? named->Size : header.Size,
                    header.Modified, ordinal, named ? named->SizeKnown : header.SizeKnown };
                // A later entry of the key replaces an earlier one, link or not.
                if (header.SymlinkTarget)
                    index->m_links.insert(key, *header.SymlinkTarget);
                else
                    index->m_links.remove(key);
                const auto it = filePositions.constFind(key);
                if (it == filePositions.constEnd()) {
                    filePositions.insert(key, qint32(files.size()));
                    files.push_back(std::move(node));
                } else {
                    files[size_t(*it)] = std::move(node);
                }
            }
            // Ancestors, nearest first; once one is known, all above it are known too.
            for (QString parent = ArchiveKeys::ParentOf(key); !parent.isEmpty();
                 parent = ArchiveKeys::ParentOf(parent)) {
                if (folders.contains(parent))
                    break;
                folders.insert(parent);
                folderOrder.append(parent);
            }
        }
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const NorvaneError& error) {
        throw IoError(error.Message());
    }
    if (index->m_droppedCount > LoggedDroppedNames)
        qCWarning(lcArchiveIndex) << "Left out" << index->m_droppedCount << "entries with unsafe names in" << osPath;
    folders.clear();
    filePositions.clear();

    index->m_nodes.reserve(size_t(folderOrder.size()) + files.size());
    qint64 bytes = qint64(sizeof(ArchiveIndex));
    const auto add = [&](ArchiveNode node, QHash<QString, qint32>& byKey) {
        const auto position = qint32(index->m_nodes.size());
        bytes += CostOf(node) + 4;
        byKey.insert(node.Key, position);
        index->m_children[ArchiveKeys::ParentOf(node.Key)].push_back(position);
        index->m_nodes.push_back(std::move(node));
    };
    for (const QString& key : std::as_const(folderOrder))
        add(ArchiveNode { key, ArchiveKeys::NameOf(key), true, 0, DateTimeOffset(), -1, true }, index->m_folders);
    folderOrder.clear();
    for (ArchiveNode& node : files) {
        if (const auto it = dangling.constFind(node.Key); it != dangling.constEnd()) {
            // All of them: each stands where a file would, so none may go unnamed.
            index->m_dangling.append(DanglingArchiveLink { ArchiveKeys::ParentOf(node.Key), node.Name, it.value() });
            continue;
        }
        add(std::move(node), index->m_files);
    }
    std::vector<ArchiveNode>().swap(files);
    for (auto& positions : index->m_children)
        positions.shrink_to_fit();
    bytes += qint64(index->m_children.size()) * 96;
    for (auto it = index->m_links.cbegin(); it != index->m_links.cend(); ++it)
        bytes += 2 * (it.key().size() + it.value().size()) + 64;
    for (auto it = index->m_hardlinks.cbegin(); it != index->m_hardlinks.cend(); ++it)
        bytes += 2 * (it.key().size() + it.value().Key.size()) + 64;
    for (const DanglingArchiveLink& link : std::as_const(index->m_dangling))
        bytes += 2 * (link.ParentKey.size() + link.Name.size() + link.Target.size()) + 64;
    for (const DroppedArchiveName& dropped : std::as_const(index->m_dropped))
        bytes += 2 * (dropped.ParentKey.size() + dropped.RawName.size()) + 64;
    index->m_byteSize = bytes;
    return index;
}

} // namespace Norvane

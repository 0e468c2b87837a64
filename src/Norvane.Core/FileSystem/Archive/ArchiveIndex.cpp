#include "Norvane.Core/FileSystem/Archive/ArchiveIndex.h"

#include "Norvane.Core/FileSystem/Archive/ArchiveKeys.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace Norvane {

Q_LOGGING_CATEGORY(lcArchiveIndex, "norvane.archive")

const ArchiveNode* ArchiveIndex::FindFile(const QString& key) const
{
    const auto it = m_files.constFind(key);
    return it == m_files.constEnd() ? nullptr : &*it;
}

const ArchiveNode* ArchiveIndex::FindFolder(const QString& key) const
{
    if (key.isEmpty() || !m_folders.contains(key))
        return nullptr;
    const auto siblings = m_children.constFind(ArchiveKeys::ParentOf(key));
    if (siblings == m_children.constEnd())
        return nullptr;
    for (const ArchiveNode& node : *siblings) {
        if (node.IsDirectory && node.Key == key)
            return &node;
    }
    return nullptr;
}

std::shared_ptr<const ArchiveIndex> ArchiveIndex::Build(const QString& osPath, CancellationToken token)
{
    const QString archiveName = QFileInfo(osPath).fileName();
    auto index = std::make_shared<ArchiveIndex>();
    // Both keep first-seen order: a later entry of the same key replaces the node in place.
    QList<QString> folderOrder;
    QList<ArchiveNode> files;
    QHash<QString, qsizetype> filePositions;
    try {
        std::unique_ptr<ArchiveReader> reader = ArchiveReader::Open(osPath);
        ArchiveEntryHeader header;
        for (;;) {
            ThrowIfCancellationRequested(token);
            const int ordinal = reader->NextOrdinal();
            if (!reader->Next(header))
                break;
            QString key = ArchiveKeys::Normalize(header.RawName);
            if (key.isEmpty()) {
                if (header.IsDirectory)
                    continue;
                key = ArchiveKeys::StemOf(archiveName);
                if (key.isEmpty())
                    continue;
                if (!ArchiveKeys::IsSafeStoredName(key, key)) {
                    index->m_dropped.append(key);
                    qCWarning(lcArchiveIndex) << "Left out an entry with an unsafe name" << key << "in" << osPath;
                    continue;
                }
            } else if (!ArchiveKeys::IsSafeStoredName(header.RawName, key)) {
                index->m_dropped.append(header.RawName);
                qCWarning(lcArchiveIndex)
                    << "Left out an entry with an unsafe name" << header.RawName << "in" << osPath;
                continue;
            }
            if (header.IsDirectory) {
                if (!index->m_folders.contains(key)) {
                    index->m_folders.insert(key);
                    folderOrder.append(key);
                }
            } else {
                ArchiveNode node { key, ArchiveKeys::NameOf(key), false, header.Size, header.Modified, ordinal,
                    header.SizeKnown };
                const auto it = filePositions.constFind(key);
                if (it == filePositions.constEnd()) {
                    filePositions.insert(key, files.size());
                    files.append(std::move(node));
                } else {
                    files[*it] = std::move(node);
                }
            }
            // Ancestors, nearest first; once one is known, all above it are known too.
            for (QString parent = ArchiveKeys::ParentOf(key); !parent.isEmpty();
                 parent = ArchiveKeys::ParentOf(parent)) {
                if (index->m_folders.contains(parent))
                    break;
                index->m_folders.insert(parent);
                folderOrder.append(parent);
            }
        }
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const NorvaneError& error) {
        throw IoError(QStringLiteral("Could not read archive '%1': %2").arg(archiveName, error.Message()));
    }
    for (const QString& key : std::as_const(folderOrder)) {
        index->m_children[ArchiveKeys::ParentOf(key)].append(
            ArchiveNode { key, ArchiveKeys::NameOf(key), true, 0, DateTimeOffset(), -1, true });
    }
    for (ArchiveNode& node : files) {
        const QString parent = ArchiveKeys::ParentOf(node.Key);
        index->m_files.insert(node.Key, node);
        index->m_children[parent].append(std::move(node));
    }
    return index;
}

} // namespace Norvane

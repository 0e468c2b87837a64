#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Operations/FileOperationBase.h"

#include <QList>

#include <memory>

namespace Norvane {

// Packs the selected files and folders of any location into one new local ZIP file
// (Deflate, UTF-8 names, "/" between levels, no folder entries). A selected folder keeps
// its own name as the first level; a selected file lands at the archive's root.
//
// Refused before anything is written: an archive path that is one of the sources (or the
// archive file that a source lies in) or lies inside a selected folder, since creating the
// archive would truncate what is still to be read. The archive is written under a hidden
// temporary name and replaces a file at its name only when the run succeeds; on failure or
// cancellation the entries written so far are kept as a complete archive only where no file
// was at the name, else the old file stays as it was. The archive gets the umask's mode,
// never wider than the most private source file's. Links to folders are never
// entered (SkippedLinks()); they, names a ZIP cannot carry, selected items that are gone and
// items a listing left out are in LeftOut() and end the job Faulted.
class PackOperation final : public FileOperationBase
{
public:
    struct PackItem
    {
        VfsPath Source;
        QString EntryName;
        qint64 Size = 0;
        bool IsDirectory = false;
        DateTimeOffset Modified;
        // The source's permission bits where its location reports them.
        std::optional<quint32> Mode;

        bool operator==(const PackItem&) const = default;
    };

    // Bytes per read from a source; one buffer per run.
    static constexpr qint64 BufferSize = 1024 * 1024;

    PackOperation(std::shared_ptr<IFileSystemProvider> sourceProvider, QList<VfsPath> sources, QString archivePath,
        std::shared_ptr<IMonotonicClock> clock = nullptr);

    QString Title() const override { return QStringLiteral("Pack"); }
    const QString& ArchivePath() const { return m_archivePath; }
    // Links to folders the last run left out: they are never entered.
    QList<VfsPath> SkippedLinks() const;

protected:
    void Execute(IConflictResolver& resolver, PauseToken pause, CancellationToken token) override;

private:
    void RefuseOverlap() const;
    void Scan(const VfsPath& source, const QString& prefix, QList<PackItem>& items, CancellationToken token);
    void ScanEntry(const FileSystemEntry& entry, const VfsPath& source, const QString& prefix, QList<PackItem>& items,
        CancellationToken token);

    const std::shared_ptr<IFileSystemProvider> m_sourceProvider;
    const QList<VfsPath> m_sources;
    const QString m_archivePath;
    mutable std::mutex m_skippedMutex;
    QList<VfsPath> m_skippedLinks;
};

} // namespace Norvane

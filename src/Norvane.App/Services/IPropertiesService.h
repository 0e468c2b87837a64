/*
 * Defines the read-only queries behind entry details and size totals, with plain value structs as
 * their results. Each query takes a cancellation token and answers through a future, so a caller
 * can start it, go on, and give it up later. The structs compare member by member.
 */
#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/FileEntryAttributes.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

namespace Norvane {

class VfsPath;

struct EntryProperties
{
    QString Name;
    // The entry's location within its provider, without scheme.
    QString Path;
    bool IsDirectory = false;
    bool IsSymlink = false;
    qint64 Size = 0;
    DateTimeOffset Created;
    DateTimeOffset Modified;
    FileEntryAttributes Attributes = FileEntryAttributes::None;
    bool operator==(const EntryProperties&) const = default;
};

// Counts what lies below a folder, not the folder itself.
struct FolderSize
{
    qint64 Bytes = 0;
    qint64 Files = 0;
    qint64 Folders = 0;
    bool operator==(const FolderSize&) const = default;
};

// Unlike FolderSize, a selected folder counts too: one folder holding two files gives Files 2,
// Folders 1.
struct SelectionTotals
{
    qint32 Files = 0;
    qint32 Folders = 0;
    qint64 Bytes = 0;
    bool operator==(const SelectionTotals&) const = default;
};

// What the properties window shows of an entry, and folder and selection totals.
class IPropertiesService
{
public:
    virtual ~IPropertiesService() = default;
    // None when the provider has no entry there.
    virtual QFuture<std::optional<EntryProperties>> GetMetadataAsync(const VfsPath& path, CancellationToken token) = 0;
    virtual QFuture<FolderSize> MeasureFolderAsync(const VfsPath& folder, CancellationToken token) = 0;
    virtual QFuture<SelectionTotals> MeasureSelectionAsync(const QList<VfsPath>& paths, CancellationToken token) = 0;
};

} // namespace Norvane

#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace Norvane {

enum class ElevationResult : std::int32_t {
    // The elevated process ended with 0: every pair was copied.
    Success = 0,
    // The user dismissed the authentication prompt; nothing was copied.
    Declined = 1,
    // Anything else: not possible, nothing to copy, no start, another exit code.
    Failed = 2,
};

// Which file a protected copy was taken from, as root saw it: the file and the folder that
// held it (device, inode, owner). A write-back goes only to that same file in that same
// folder.
struct ProtectedFileIdentity
{
    quint64 Device = 0;
    quint64 Inode = 0;
    quint32 Owner = 0;
    quint64 FolderDevice = 0;
    quint64 FolderInode = 0;
    quint32 FolderOwner = 0;
    bool operator==(const ProtectedFileIdentity&) const = default;
};

// The outcome of copying a protected file in: with Success, the path the file was read at
// (its folders' links resolved) and its identity, which the write-back needs.
struct ElevatedCopyIn
{
    ElevationResult Result = ElevationResult::Failed;
    QString Path;
    std::optional<ProtectedFileIdentity> Identity;
    bool operator==(const ElevatedCopyIn&) const = default;
};

// One-shot copies of local files with administrator rights. A pair is (source, target) as
// local paths.
class IElevationService
{
public:
    virtual ~IElevationService() = default;
    virtual bool IsSupported() const = 0;
    virtual QFuture<ElevationResult> CopyAsync(const QString& sourceOsPath, const QString& targetOsPath) = 0;
    virtual QFuture<ElevationResult> CopyAsync(const QList<std::pair<QString, QString>>& pairs) = 0;
    // Copies a protected file into the user's own existing file `copyOsPath`, recording
    // where it came from. A service that cannot record it copies nothing (Failed).
    virtual QFuture<ElevatedCopyIn> CopyInAsync(const QString& protectedOsPath, const QString& copyOsPath)
    {
        Q_UNUSED(protectedOsPath);
        Q_UNUSED(copyOsPath);
        return QtFuture::makeReadyFuture(ElevatedCopyIn {});
    }
    // Writes the copy back over the protected file it was taken from, only when that very
    // file is still there (never creating one) and reached as it was then.
    virtual QFuture<ElevationResult> WriteBackAsync(
        const QString& copyOsPath, const QString& protectedOsPath, const ProtectedFileIdentity& identity)
    {
        Q_UNUSED(copyOsPath);
        Q_UNUSED(protectedOsPath);
        Q_UNUSED(identity);
        return QtFuture::makeReadyFuture(ElevationResult::Failed);
    }
};

} // namespace Norvane

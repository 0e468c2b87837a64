#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Operations/FileOperationBase.h"

#include <QString>

#include <memory>
#include <optional>

namespace Norvane {

// Joins the numbered parts of a split file (found again from any one of them, numbered
// from 1 without gaps) into one file in a target folder, and checks the result against
// "<name>.crc" beside the parts when there is one. A file of that name in the target folder
// is a conflict for the resolver, as in a copy: it is never replaced unasked.
//
// A set with a gap is refused: when the selected part or any other part of the same
// numbering lies beyond the first missing number, joining the parts before the gap would
// silently give a truncated file.
class CombineOperation final : public FileOperationBase
{
public:
    static constexpr qint64 BufferSize = 1024 * 1024;

    struct CrcFileContent
    {
        std::optional<QString> Crc;
        std::optional<qint64> Size;
        bool operator==(const CrcFileContent&) const = default;
    };

    CombineOperation(std::shared_ptr<IFileSystemProvider> sourceProvider, VfsPath selectedPart,
        std::shared_ptr<IFileSystemProvider> targetProvider, VfsPath targetFolder,
        std::shared_ptr<IMonotonicClock> clock = nullptr);

    QString Title() const override { return QStringLiteral("Combine"); }

    // "key=value" lines (LF or CR LF); keys "size" and "crc32" in any letter case, the
    // last one wins; a size that is not a decimal integer is ignored. Numbers are read
    // the same way whatever the user's locale.
    static CrcFileContent ParseCrcFile(const QString& text);

protected:
    void Execute(IConflictResolver& resolver, PauseToken pause, CancellationToken token) override;

private:
    QList<VfsPath> FindParts(const VfsPath& folder, const QString& baseName, int digits, qint64 selected,
        qint64& expectedTotal, CancellationToken token);
    // The file to write and whether it replaces one the user chose to replace (after the
    // conflict question when the name is taken); none when the user keeps the existing file.
    struct Target
    {
        VfsPath Path;
        bool Replaces = false;
    };
    std::optional<Target> DecideTarget(
        VfsPath target, const VfsPath& firstPart, qint64 total, IConflictResolver& resolver, CancellationToken token);
    void Verify(const VfsPath& folder, const QString& baseName, qint64 written, quint32 crc, CancellationToken token);

    const std::shared_ptr<IFileSystemProvider> m_sourceProvider;
    const VfsPath m_selectedPart;
    const std::shared_ptr<IFileSystemProvider> m_targetProvider;
    const VfsPath m_targetFolder;
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Operations/FileOperationBase.h"

#include <QString>

#include <memory>
#include <optional>

namespace Norvane {

// A numbered part's file name, "<base>.<digits>".
struct SplitPartName
{
    QString BaseName;
    int DigitCount = 0;
    qint64 Number = 0;

    bool operator==(const SplitPartName&) const = default;
};

// Names of split parts: the file name, a dot and the part number padded with zeros to at
// least three digits (more when the part count needs them).
class SplitParts
{
public:
    // Decimal digits of the count, at least 3.
    static int WidthFor(qint64 count);
    // The name of part `number` of `baseName` at the given width.
    static QString PartName(const QString& baseName, qint64 number, int width);
    // Succeeds when the last '.' is neither the first nor the last character and only
    // ASCII digits follow it.
    static std::optional<SplitPartName> TryParsePart(const QString& fileName);
};

// Cuts one file into numbered parts of a fixed size in a target folder, optionally with a
// "<name>.crc" file (name, size and CRC-32, CR LF lines). Parts left over from an earlier
// split of the same file into more parts are removed, so that they can never be joined
// to the new ones.
class SplitOperation final : public FileOperationBase
{
public:
    static constexpr qint64 BufferSize = 1024 * 1024;

    SplitOperation(std::shared_ptr<IFileSystemProvider> sourceProvider, VfsPath source,
        std::shared_ptr<IFileSystemProvider> targetProvider, VfsPath targetFolder, qint64 pieceSize, bool writeCrcFile,
        std::shared_ptr<IMonotonicClock> clock = nullptr);

    QString Title() const override { return QStringLiteral("Split"); }
    bool WriteCrcFile() const { return m_writeCrcFile; }

    // "filename=<name>\r\nsize=<size>\r\ncrc32=<8 upper-case hex digits>\r\n"
    static QByteArray FormatCrcFile(const QString& fileName, qint64 size, quint32 crc);

protected:
    void Execute(IConflictResolver& resolver, PauseToken pause, CancellationToken token) override;

private:
    // Deletes parts from `first` upwards while they exist.
    void RemoveStaleCrcFile(const QString& name, CancellationToken token);
    void RemovePartsFrom(const QString& name, qint64 first, int width, CancellationToken token);

    const std::shared_ptr<IFileSystemProvider> m_sourceProvider;
    const VfsPath m_source;
    const std::shared_ptr<IFileSystemProvider> m_targetProvider;
    const VfsPath m_targetFolder;
    const qint64 m_pieceSize;
    const bool m_writeCrcFile;
};

} // namespace Norvane

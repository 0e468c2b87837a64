/*
 * Names, parses and writes split parts. Execute plans a part count from the listed size, clears
 * old parts beyond it, then copies the source in one pass while feeding the same bytes to a
 * running CRC-32. The read stream, not the planned count, decides where the parts end, so a second
 * clearing follows the copy. The checksum file comes last, as its size and CRC are known only
 * then.
 */
#include "Norvane.Core/Operations/SplitOperation.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Operations/OperationErrors.h"

#include <zlib.h>

#include <limits>

namespace Norvane {

// Divides by ten until one digit is left: 1000 takes three steps and gives 4, while 42 gives 2 and
// is raised to 3.
int SplitParts::WidthFor(qint64 count)
{
    int digits = 1;
    for (qint64 rest = count; rest >= 10; rest /= 10)
        ++digits;
    return qMax(3, digits);
}

QString SplitParts::PartName(const QString& baseName, qint64 number, int width)
{
    // The width only pads: 7 at width 3 gives "007", and 1000 stays "1000". Only the literal goes
    // through arg, so a "%1" inside the base name is left alone.
    return baseName + QLatin1Char('.') + QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

std::optional<SplitPartName> SplitParts::TryParsePart(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == fileName.size() - 1)
        return std::nullopt;
    qint64 number = 0;
    bool fits = true;
    for (qsizetype i = dot + 1; i < fileName.size(); ++i) {
        const char16_t c = fileName[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Tested before multiplying, so the number cannot overflow. The scan goes on after a
        // number that is too large, because a later non-digit must still reject the name.
        if (number > (std::numeric_limits<qint64>::max() - 9) / 10)
            fits = false;
        else
            number = number * 10 + (c - u'0');
    }
    const int digits = static_cast<int>(fileName.size() - dot - 1);
    // "a.zip.007" gives base "a.zip", 3 digits and number 7.
    return SplitPartName { fileName.left(dot), digits, fits ? number : std::numeric_limits<qint64>::max() };
}

SplitOperation::SplitOperation(std::shared_ptr<IFileSystemProvider> sourceProvider, VfsPath source,
    std::shared_ptr<IFileSystemProvider> targetProvider, VfsPath targetFolder, qint64 pieceSize, bool writeCrcFile,
    std::shared_ptr<IMonotonicClock> clock)
    : FileOperationBase(std::move(clock))
    , m_sourceProvider(std::move(sourceProvider))
    , m_source(std::move(source))
    , m_targetProvider(std::move(targetProvider))
    , m_targetFolder(std::move(targetFolder))
    , m_pieceSize(pieceSize)
    , m_writeCrcFile(writeCrcFile)
{
    // The members are tested because the parameters have been moved from.
    if (!m_sourceProvider)
        throw ArgumentError(QStringLiteral("sourceProvider"));
    if (!m_targetProvider)
        throw ArgumentError(QStringLiteral("targetProvider"));
    // Execute divides by the piece size, so zero must not get through.
    if (pieceSize <= 0)
        throw ValueOutOfRangeError(
            QStringLiteral("pieceSize"), QStringLiteral("Piece size must be positive."), pieceSize);
}

QByteArray SplitOperation::FormatCrcFile(const QString& fileName, qint64 size, quint32 crc)
{
    // The three values go into one arg call, which replaces them in a single pass; chained calls
    // would also replace a "%2" that is part of the file name. A CRC of 0x1a2b is written as
    // 00001A2B.
    return QStringLiteral("filename=%1\r\nsize=%2\r\ncrc32=%3\r\n")
        .arg(fileName, QString::number(size), QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper())
        .toUtf8();
}

void SplitOperation::RemovePartsFrom(const QString& name, qint64 first, int width, CancellationToken token)
{
    // Only regular files under our own part names go; a folder or link that happens to
    // carry such a name (report.002/) is not ours and stays.
    for (qint64 k = first;; ++k) {
        ThrowIfCancellationRequested(token);
        const VfsPath part = m_targetFolder.AppendName(SplitParts::PartName(name, k, width));
        const std::optional<FileSystemEntry> entry = m_targetProvider->GetEntry(part, token);
        // The first number with no entry ends the walk; a folder or link is skipped and the walk
        // goes on.
        if (!entry)
            return;
        if (!entry->IsDirectory && !entry->IsSymlink)
            m_targetProvider->Delete(part, true, token);
    }
}

void SplitOperation::RemoveStaleCrcFile(const QString& name, CancellationToken token)
{
    // A checksum file of an earlier split would be taken for this one's by the combine.
    const VfsPath crcPath = m_targetFolder.AppendName(name + QStringLiteral(".crc"));
    const std::optional<FileSystemEntry> entry = m_targetProvider->GetEntry(crcPath, token);
    if (entry && !entry->IsDirectory && !entry->IsSymlink)
        m_targetProvider->Delete(crcPath, true, token);
}

void SplitOperation::Execute(IConflictResolver&, PauseToken pause, CancellationToken token)
{
    const std::optional<FileSystemEntry> entry = m_sourceProvider->GetEntry(m_source, token);
    if (!entry)
        throw MissingFileError(QStringLiteral("The file to split no longer exists."), m_source.ToDisplayText());
    const qint64 size = entry->Size;
    // Rounds up: 10 bytes in pieces of 4 give 13 / 4 = 3 parts. An empty file still gets one,
    // empty, part.
    const qint64 count = size == 0 ? 1 : (size + m_pieceSize - 1) / m_pieceSize;
    const int width = SplitParts::WidthFor(count);
    const QString name = m_source.Name();

    // Parts of an earlier split into more pieces would otherwise follow the new ones and
    // be joined to them.
    RemovePartsFrom(name, count + 1, width, token);

    OperationProgress progress { QString(), size, 0, static_cast<qint32>(qMin<qint64>(count, INT32_MAX)), 0 };
    SetProgress(progress);
    uLong crc = crc32(0L, Z_NULL, 0);
    const std::unique_ptr<char[]> buffer(new char[BufferSize]);
    std::unique_ptr<ReadStream> input = m_sourceProvider->OpenRead(m_source, token);

    qint64 written = 0;
    qint64 k = 1;
    for (;; ++k) {
        const QString partName = SplitParts::PartName(name, k, width);
        const VfsPath partPath = m_targetFolder.AppendName(partName);
        std::unique_ptr<WriteStream> output = m_targetProvider->OpenWrite(partPath, true, token);
        qint64 inPart = 0;
        while (inPart < m_pieceSize) {
            ThrowIfCancellationRequested(token);
            pause.WaitWhilePaused(token);
            // Capped by what the part still lacks, so a read never crosses into the next part. The
            // buffer size bounds it too, which keeps n within zlib's uInt length.
            const qint64 n = input->Read(buffer.get(), qMin(BufferSize, m_pieceSize - inPart));
            if (n <= 0)
                break;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(n));
            output->Write(buffer.get(), n);
            inPart += n;
            written += n;
            progress.CurrentItem = partName;
            progress.BytesDone = written;
            progress.ItemsDone = static_cast<qint32>(qMin<qint64>(k, INT32_MAX));
            ReportProgress(progress);
        }
        output->Close();
        // A full part does not tell whether the source has ended; only the next part's first read
        // does.
        if (inPart == m_pieceSize)
            continue;
        // 8 bytes in pieces of 4 fill parts 1 and 2, then part 3 is opened and stays empty. It is
        // deleted and k returns to 2, so that k is the last real part for the clearing below. An
        // empty part 1 is kept, as it stands for an empty source.
        if (inPart == 0 && k >= 2) {
            m_targetProvider->Delete(partPath, true, token);
            --k;
        }
        break;
    }
    // A source that shrank since it was listed leaves fewer parts than planned.
    RemovePartsFrom(name, k + 1, width, token);

    if (m_writeCrcFile) {
        // The size of what was actually cut, which the CRC describes too.
        std::unique_ptr<WriteStream> crcFile
            = m_targetProvider->OpenWrite(m_targetFolder.AppendName(name + QStringLiteral(".crc")), true, token);
        crcFile->Write(FormatCrcFile(name, written, static_cast<quint32>(crc)));
        crcFile->Close();
    } else {
        RemoveStaleCrcFile(name, token);
    }
    input->Close();
    ReportProgress(progress, true);
}

} // namespace Norvane

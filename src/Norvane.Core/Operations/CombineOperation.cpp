/*
 * Joins numbered part files into one target file while computing a CRC-32 of the bytes, then
 * checks size and checksum before the result is committed. Execute sets the order: parse the
 * selected name, FindParts, DecideTarget, copy, Verify, close. Finding a gap or keeping an
 * existing file ends the run before any part is opened. The size and CRC gathered while copying
 * are what Verify compares with the checksum file; the sizes listed by the provider serve only
 * progress and the conflict question.
 */
#include "Norvane.Core/Operations/CombineOperation.h"

#include "Norvane.Core/Content/TextEncodingDetector.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/Operations/ConflictInfo.h"
#include "Norvane.Core/Operations/IConflictResolver.h"
#include "Norvane.Core/Operations/OperationErrors.h"
#include "Norvane.Core/Operations/SplitOperation.h"

#include <QStringList>

#include <zlib.h>

#include <limits>

namespace Norvane {

namespace {

// Optional white space, an optional sign, ASCII digits, optional white space.
std::optional<qint64> ParseInvariantInteger(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    // The magnitude is built unsigned because the lowest qint64 lies one further from zero than
    // the highest.
    const quint64 limit
        = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : std::numeric_limits<qint64>::max();
    for (QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
        // At the upper limit 9223372036854775807, a value of 922337203685477580 still accepts the
        // digit 7, since (limit - 7) / 10 equals it, but refuses 8, where the quotient is one
        // less.
        const quint64 digit = c.unicode() - u'0';
        // Checked before the step, so the value can never wrap around.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // Subtracting in unsigned arithmetic also works for the lowest qint64, whose magnitude has no
    // positive signed form to negate.
    return negative ? static_cast<qint64>(0 - value) : static_cast<qint64>(value);
}

QString CrcText(quint32 crc)
{
    // Padded to eight digits, so 0x1A2B gives "00001A2B". Verify compares text, not numbers, so
    // leading zeros count.
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

CombineOperation::CombineOperation(std::shared_ptr<IFileSystemProvider> sourceProvider, VfsPath selectedPart,
    std::shared_ptr<IFileSystemProvider> targetProvider, VfsPath targetFolder, std::shared_ptr<IMonotonicClock> clock)
    : FileOperationBase(std::move(clock))
    , m_sourceProvider(std::move(sourceProvider))
    , m_selectedPart(std::move(selectedPart))
    , m_targetProvider(std::move(targetProvider))
    , m_targetFolder(std::move(targetFolder))
{
    if (!m_sourceProvider)
        throw ArgumentError(QStringLiteral("sourceProvider"));
    if (!m_targetProvider)
        throw ArgumentError(QStringLiteral("targetProvider"));
}

CombineOperation::CrcFileContent CombineOperation::ParseCrcFile(const QString& text)
{
    CrcFileContent content;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without "=" and lines that start with it, which have no key.
        if (eq <= 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        const QStringView value = line.mid(eq + 1).trimmed();
        if (EqualsOrdinalIgnoreCase(key.toString(), QStringLiteral("size"))) {
            // A size that cannot be parsed leaves an earlier good one in place.
            if (const auto size = ParseInvariantInteger(value))
                content.Size = size;
        } else if (EqualsOrdinalIgnoreCase(key.toString(), QStringLiteral("crc32"))) {
            // Kept as text without a check of its form. An empty value still counts as present, so
            // Verify will report a mismatch.
            content.Crc = value.toString();
        }
    }
    return content;
}

QList<VfsPath> CombineOperation::FindParts(const VfsPath& folder, const QString& baseName, int digits, qint64 selected,
    qint64& expectedTotal, CancellationToken token)
{
    QList<VfsPath> parts;
    expectedTotal = 0;
    // Probes names upwards from 1 and stops at the first that is absent or is a folder, so parts
    // holds exactly the numbers 1 to its size.
    for (qint64 n = 1;; ++n) {
        ThrowIfCancellationRequested(token);
        const VfsPath candidate = folder.AppendName(SplitParts::PartName(baseName, n, digits));
        const std::optional<FileSystemEntry> entry = m_sourceProvider->GetEntry(candidate, token);
        if (!entry || entry->IsDirectory)
            break;
        parts.append(candidate);
        expectedTotal += entry->Size;
    }
    // The first number not found: with parts 1 and 2 present this names part 3.
    const QString missing = SplitParts::PartName(baseName, parts.size() + 1, digits);
    // Tested before the empty list, so selecting part 2 when part 1 is gone reports part 1 by
    // name. The empty check below is then reached only for a selected number under 1.
    if (selected > parts.size())
        throw InvalidOperationError(
            QStringLiteral("Part '%1' is missing, so the parts cannot be combined.").arg(missing));
    if (parts.isEmpty())
        throw MissingFileError(QStringLiteral("No split parts were found."), m_selectedPart.ToDisplayText());
    // A part beyond the gap means the set is incomplete, not that it ends here.
    const NameComparer comparer = m_sourceProvider->GetNameComparer();
    // Probing cannot see past the gap, so the folder is listed as well. Only files with the same
    // digit count and base name, compared by the provider's own case rule, belong to this set;
    // with parts 1, 2 and 4, part 4 is refused here.
    for (const FileSystemEntry& sibling : m_sourceProvider->Enumerate(folder, token)) {
        const std::optional<SplitPartName> part = SplitParts::TryParsePart(sibling.Name);
        if (part && !sibling.IsDirectory && part->DigitCount == digits && part->Number > parts.size()
            && comparer.Equals(part->BaseName, baseName))
            throw InvalidOperationError(
                QStringLiteral("Part '%1' is missing, but '%2' exists, so the parts cannot be combined.")
                    .arg(missing, sibling.Name));
    }
    return parts;
}

std::optional<CombineOperation::Target> CombineOperation::DecideTarget(
    VfsPath target, const VfsPath& firstPart, qint64 total, IConflictResolver& resolver, CancellationToken token)
{
    // Runs again after each rename until the name is free or the answer settles it.
    while (const std::optional<FileSystemEntry> existing = m_targetProvider->GetEntry(target, token)) {
        // What the question shows as the source is the file the parts make.
        const std::optional<FileSystemEntry> first = m_sourceProvider->GetEntry(firstPart, token);
        // The part is looked up again for each question, as it may have gone since FindParts saw
        // it.
        if (!first)
            throw FileNotFoundError(QStringLiteral("'%1' no longer exists.").arg(firstPart.ToDisplayText()));
        FileSystemEntry made = *first;
        made.Name = target.Name();
        made.Size = total;
        const ConflictDecision decision = AskResolver(resolver, ConflictInfo { made, *existing }, token);
        switch (decision.Action) {
        case ConflictAction::Overwrite:
            return Target { target, true };
        case ConflictAction::Skip:
            return std::nullopt;
        case ConflictAction::OverwriteIfNewer:
            // The parts' time is not the file's own: only a clearly newer set replaces it.
            if (made.Modified > existing->Modified && !made.ModifiedIsApproximate && !existing->ModifiedIsApproximate)
                return Target { target, true };
            // Equal times, or an approximate time on either side, keep the existing file.
            return std::nullopt;
        case ConflictAction::Rename:
            // One plain name only; a name that exists too is asked about again.
            target = m_targetFolder.AppendName(decision.NewName.value_or(QString()));
            break;
        default:
            throw InvalidDataError(QStringLiteral("Unknown conflict decision."));
        }
    }
    return Target { target, false };
}

void CombineOperation::Execute(IConflictResolver& resolver, PauseToken pause, CancellationToken token)
{
    const std::optional<SplitPartName> selected = SplitParts::TryParsePart(m_selectedPart.Name());
    if (!selected)
        throw InvalidOperationError(QStringLiteral("The selected file is not a numbered split part (e.g. name.001)."));
    const std::optional<VfsPath> folder = m_selectedPart.Parent();
    if (!folder)
        throw InvalidOperationError(QStringLiteral("The split part has no parent folder."));

    qint64 expectedTotal = 0;
    const QList<VfsPath> parts
        = FindParts(*folder, selected->BaseName, selected->DigitCount, selected->Number, expectedTotal, token);

    // An existing file of that name is the user's to keep, replace or sidestep, as in a copy.
    const std::optional<Target> decided
        = DecideTarget(m_targetFolder.AppendName(selected->BaseName), parts.first(), expectedTotal, resolver, token);
    // Keeping the existing file ends the run normally: progress shows the full totals with nothing
    // done, and no stream has been opened.
    if (!decided) {
        ReportProgress(OperationProgress { QString(), expectedTotal, 0, static_cast<qint32>(parts.size()), 0 }, true);
        return;
    }
    const VfsPath& target = decided->Path;
    const bool targetExisted = decided->Replaces;
    uLong crc = crc32(0L, Z_NULL, 0);
    // One mebibyte is too much to put on a thread's stack. The size also bounds each read, so the
    // cast to uInt for crc32 loses nothing.
    const std::unique_ptr<char[]> buffer(new char[BufferSize]);
    OperationProgress progress { QString(), expectedTotal, 0, static_cast<qint32>(parts.size()), 0 };
    SetProgress(progress);

    // The result is checked before it is committed: a corrupt or short set must never
    // replace a file that is already there. The stream writes beside the target and renames
    // over it only when closed; a target that was free when asked is made without replacing
    // what may appear meanwhile.
    std::unique_ptr<WriteStream> output = m_targetProvider->OpenWrite(target, targetExisted, token);
    qint64 written = 0;
    for (const VfsPath& part : parts) {
        // A pause takes effect between parts, not inside one, while cancellation is also tested
        // after each block read.
        pause.WaitWhilePaused(token);
        std::unique_ptr<ReadStream> input = m_sourceProvider->OpenRead(part, token);
        for (;;) {
            const qint64 n = input->Read(buffer.get(), BufferSize);
            if (n <= 0)
                break;
            ThrowIfCancellationRequested(token);
            // The checksum runs on across part borders, so it covers the joined file and not the
            // single parts.
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(n));
            output->Write(buffer.get(), n);
            written += n;
            progress.CurrentItem = part.Name();
            progress.BytesDone = written;
            ReportProgress(progress);
        }
        input->Close();
        ++progress.ItemsDone;
    }
    // Verify must run while the output is still open, since closing is what puts the file in
    // place. Errors other than InvalidDataError, such as a failed read of the checksum file, pass
    // both Close calls by, so nothing is committed.
    try {
        Verify(*folder, selected->BaseName, written, static_cast<quint32>(crc), token);
    } catch (const InvalidDataError& e) {
        if (targetExisted) {
            output->Abort();
            throw InvalidDataError(
                e.Message() + QStringLiteral(" The existing '%1' was left as it was.").arg(target.ToDisplayText()));
        }
        output->Close(); // a new target stays for inspection, with the error on the job
        throw;
    }
    output->Close();
    ReportProgress(progress, true);
}

void CombineOperation::Verify(
    const VfsPath& folder, const QString& baseName, qint64 written, quint32 crc, CancellationToken token)
{
    const VfsPath crcPath = folder.AppendName(baseName + QStringLiteral(".crc"));
    // Only a missing checksum file means there is nothing to check; one that cannot be
    // read must not pass as verified.
    if (!m_sourceProvider->GetEntry(crcPath, token))
        return;
    std::unique_ptr<ReadStream> input = m_sourceProvider->OpenRead(crcPath, token);
    const QByteArray bytes = input->ReadAll();
    input->Close();
    const DetectedEncoding encoding = TextEncodingDetector::Detect(bytes, false);
    // The detected encoding is used only when a byte order mark proves it; otherwise the text is
    // read as UTF-8 whatever the detector guessed.
    const QString text = encoding.HasBom ? encoding.Encoding.Decode(bytes) : QString::fromUtf8(bytes);

    const CrcFileContent content = ParseCrcFile(text);
    // Size comes before the checksum, because a short set fails both and this message points to a
    // missing part. Either entry may be absent from the file, and then that check is left out.
    if (content.Size && *content.Size != written)
        throw InvalidDataError(
            QStringLiteral("Combined size %1 does not match the expected %2: a part may be missing or corrupt.")
                .arg(written)
                .arg(*content.Size));
    if (content.Crc && !EqualsOrdinalIgnoreCase(*content.Crc, CrcText(crc)))
        throw InvalidDataError(
            QStringLiteral("Combined CRC-32 does not match the checksum file: the data is corrupt."));
}

} // namespace Norvane

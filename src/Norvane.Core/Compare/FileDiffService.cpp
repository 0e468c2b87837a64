#include "Norvane.Core/Compare/FileDiffService.h"

#include "Norvane.Core/Compare/ComparePool.h"
#include "Norvane.Core/Compare/FileDiffEngine.h"
#include "Norvane.Core/Content/ContentInspector.h"
#include "Norvane.Core/Content/TextEncodingDetector.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

#include <QStringDecoder>

#include <cstring>
#include <optional>
#include <vector>

namespace Norvane {

QString ToString(const BinaryComparison& value)
{
    return QStringLiteral("BinaryComparison { Equal = %1, FirstDifferenceOffset = %2, LeftLength = %3, "
                          "RightLength = %4 }")
        .arg(value.Equal ? QStringLiteral("True") : QStringLiteral("False"))
        .arg(value.FirstDifferenceOffset)
        .arg(value.LeftLength)
        .arg(value.RightLength);
}

QString ToString(const DiffSideInfo& value)
{
    return QStringLiteral("DiffSideInfo { EncodingName = %1, HasBom = %2, Newline = %3 }")
        .arg(value.EncodingName, value.HasBom ? QStringLiteral("True") : QStringLiteral("False"),
            value.Newline == QLatin1String("\r\n") ? QStringLiteral("\\r\\n") : QStringLiteral("\\n"));
}

QFuture<FileDiff> IFileDiffService::CompareAsync(std::shared_ptr<IFileSystemProvider> leftProvider,
    const VfsPath& leftPath, std::shared_ptr<IFileSystemProvider> rightProvider, const VfsPath& rightPath,
    CancellationToken token)
{
    if (!leftProvider)
        return FailedFuture<FileDiff>(ArgumentError(QStringLiteral("leftProvider")));
    if (!rightProvider)
        return FailedFuture<FileDiff>(ArgumentError(QStringLiteral("rightProvider")));
    QThreadPool* pool = PoolFor(*leftProvider, *rightProvider);
    return RunAsync(
        pool,
        [this, leftProvider, leftPath, rightProvider, rightPath, token] {
            return Compare(leftProvider, leftPath, rightProvider, rightPath, token);
        },
        token);
}

namespace {

struct Sniffed
{
    DetectedEncoding Encoding;
    FileContentKind Kind = FileContentKind::Text;
};

Sniffed Sniff(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token)
{
    std::unique_ptr<ReadStream> stream = provider.OpenRead(path, token);
    QByteArray sample(FileDiffService::SniffSize, Qt::Uninitialized);
    ThrowIfCancellationRequested(token);
    sample.truncate(stream->ReadFully(sample.data(), sample.size()));
    stream->Close();
    Sniffed result;
    result.Encoding = TextEncodingDetector::Detect(sample, true);
    result.Kind = ContentInspector::ClassifyInitial(path.Name(), sample, result.Encoding.HasBom);
    return result;
}

struct SideText
{
    QStringList Lines;
    DiffSideInfo Info;
    bool Truncated = false;
};

// UTF-8 with line feeds alone, the common case, in one pass over the bytes: a line feed
// byte is never part of a longer sequence, so each line decodes on its own, and valid
// UTF-8 gives the same bytes again. Anything else takes the general way (nullopt).
std::optional<SideText> SplitUtf8(const QByteArray& bytes, const DetectedEncoding& detected)
{
    if (detected.Encoding.Codec != QStringConverter::Utf8 || bytes.contains('\r'))
        return std::nullopt;
    static constexpr char Bom[] = "\xEF\xBB\xBF";
    QByteArrayView rest(bytes);
    const bool startsWithBom = rest.startsWith(Bom);
    // Marks at the start are no part of the text, however many there are.
    while (rest.startsWith(Bom))
        rest = rest.sliced(3);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    SideText side;
    for (qsizetype start = 0; start < rest.size();) {
        const char* at = static_cast<const char*>(std::memchr(rest.data() + start, '\n', size_t(rest.size() - start)));
        const qsizetype end = at ? at - rest.data() : rest.size();
        side.Lines.append(decoder.decode(rest.sliced(start, end - start)));
        start = end + 1;
    }
    side.Info = FileDiffService::SideFrom(
        detected, QStringLiteral("\n"), !decoder.hasError() && startsWithBom == detected.Encoding.WritesBom);
    return side;
}

SideText ReadLines(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token)
{
    std::unique_ptr<ReadStream> stream = provider.OpenRead(path, token);
    FileDiffService::CappedBytes capped = FileDiffService::ReadCapped(*stream, FileDiffService::TextCap, token);
    stream->Close();
    const QByteArray& bytes = capped.Bytes;
    const DetectedEncoding detected = capped.Truncated
        ? TextEncodingDetector::Detect(QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 4096)), true)
        : TextEncodingDetector::Detect(bytes, false);
    if (std::optional<SideText> side = SplitUtf8(bytes, detected)) {
        side->Truncated = capped.Truncated;
        return std::move(*side);
    }
    // Stateless: a sequence cut off at the end decodes to a replacement character and
    // counts as an error instead of waiting for bytes that never come.
    QStringDecoder decoder(detected.Encoding.Codec, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Clean when the text gives the same bytes again, so a merge written back in this
    // encoding changes only what the user changed.
    const bool clean = !decoder.hasError() && detected.Encoding.Encode(text) == bytes;
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == QChar(0xFEFF))
        ++marks;
    text.remove(0, marks);
    ThrowIfCancellationRequested(token);
    SideText side;
    side.Info = FileDiffService::SideFrom(detected, FileDiffService::DetectNewline(text), clean);
    side.Lines = FileDiffService::SplitLines(text);
    side.Truncated = capped.Truncated;
    return side;
}

} // namespace

FileDiff FileDiffService::Compare(const std::shared_ptr<IFileSystemProvider>& leftProvider, const VfsPath& leftPath,
    const std::shared_ptr<IFileSystemProvider>& rightProvider, const VfsPath& rightPath, CancellationToken token)
{
    if (!leftProvider)
        throw ArgumentError(QStringLiteral("leftProvider"));
    if (!rightProvider)
        throw ArgumentError(QStringLiteral("rightProvider"));
    ThrowIfCancellationRequested(token);

    const Sniffed left = Sniff(*leftProvider, leftPath, token);
    const Sniffed right = Sniff(*rightProvider, rightPath, token);
    FileDiff result;
    if (left.Kind != FileContentKind::Text || right.Kind != FileContentKind::Text) {
        std::unique_ptr<ReadStream> leftStream = leftProvider->OpenRead(leftPath, token);
        std::unique_ptr<ReadStream> rightStream = rightProvider->OpenRead(rightPath, token);
        result.Mode = DiffMode::Binary;
        result.Binary = CompareStreams(*leftStream, *rightStream, token);
        rightStream->Close();
        leftStream->Close();
        result.Left = SideFrom(left.Encoding, QStringLiteral("\n"));
        result.Right = SideFrom(right.Encoding, QStringLiteral("\n"));
        return result;
    }

    SideText leftText = ReadLines(*leftProvider, leftPath, token);
    SideText rightText = ReadLines(*rightProvider, rightPath, token);
    result.Mode = DiffMode::Text;
    result.Rows = FileDiffEngine::Diff(leftText.Lines, rightText.Lines, token);
    result.Left = leftText.Info;
    result.Right = rightText.Info;
    result.LeftTruncated = leftText.Truncated;
    result.RightTruncated = rightText.Truncated;
    for (const DiffRow& row : result.Rows) {
        switch (row.Kind) {
        case DiffKind::Added:
            ++result.Added;
            break;
        case DiffKind::Removed:
            ++result.Removed;
            break;
        case DiffKind::Changed:
            ++result.Changed;
            break;
        case DiffKind::Equal:
            break;
        }
    }
    return result;
}

FileDiffService::CappedBytes FileDiffService::ReadCapped(ReadStream& stream, qint64 cap, CancellationToken token)
{
    CappedBytes result;
    // Growing by doubling would copy the text again and again.
    if (const std::optional<qint64> length = stream.Length(); length && *length > 0)
        result.Bytes.reserve(std::min(*length, cap) + 1);
    // Read straight into the text, never past the cap.
    for (;;) {
        ThrowIfCancellationRequested(token);
        const qint64 size = result.Bytes.size();
        const qint64 step = std::min(ReadStep, cap - size);
        if (step == 0) {
            // Full exactly: one more read tells whether the file goes on.
            char probe = 0;
            result.Truncated = stream.Read(&probe, 1) > 0;
            break;
        }
        result.Bytes.resize(size + step);
        const qint64 read = stream.Read(result.Bytes.data() + size, step);
        result.Bytes.resize(size + std::max<qint64>(read, 0));
        if (read <= 0)
            break;
    }
    return result;
}

BinaryComparison FileDiffService::CompareStreams(ReadStream& left, ReadStream& right, CancellationToken token)
{
    std::vector<char> leftBuffer(BinaryBlockSize);
    std::vector<char> rightBuffer(BinaryBlockSize);
    qint64 start = 0;
    qint64 leftLength = 0;
    qint64 rightLength = 0;
    qint64 first = -1;
    bool leftEnded = false;
    bool rightEnded = false;
    while (!(leftEnded && rightEnded)) {
        ThrowIfCancellationRequested(token);
        const qint64 a = leftEnded ? 0 : left.ReadFully(leftBuffer.data(), BinaryBlockSize);
        const qint64 b = rightEnded ? 0 : right.ReadFully(rightBuffer.data(), BinaryBlockSize);
        leftEnded = leftEnded || a < BinaryBlockSize;
        rightEnded = rightEnded || b < BinaryBlockSize;
        leftLength += a;
        rightLength += b;
        const qint64 h = std::min(a, b);
        if (first < 0) {
            if (std::memcmp(leftBuffer.data(), rightBuffer.data(), static_cast<size_t>(h)) != 0) {
                qint64 i = 0;
                while (leftBuffer[static_cast<size_t>(i)] == rightBuffer[static_cast<size_t>(i)])
                    ++i;
                first = start + i;
            } else if (a != b) {
                first = start + h;
            }
        }
        start += h;
        if (a == 0 && b == 0)
            break;
    }
    BinaryComparison result;
    result.LeftLength = leftLength;
    result.RightLength = rightLength;
    result.Equal = first < 0 && leftLength == rightLength;
    result.FirstDifferenceOffset = result.Equal ? -1 : (first >= 0 ? first : std::min(leftLength, rightLength));
    return result;
}

QString FileDiffService::DetectNewline(QStringView text)
{
    // Most texts hold no carriage return at all; the search for one is vectorised.
    if (!text.contains(u'\r'))
        return QStringLiteral("\n");
    qsizetype pairs = 0;
    qsizetype feeds = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            ++feeds;
            if (i > 0 && text[i - 1] == u'\r')
                ++pairs;
        }
    }
    return pairs > feeds - pairs ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

QStringList FileDiffService::SplitLines(const QString& text)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    if (!text.contains(u'\r')) {
        // Only line feeds: jump from one to the next with the vectorised search.
        for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', start)) {
            lines.append(text.sliced(start, i - start));
            start = i + 1;
        }
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text[i];
            if (c == u'\n' || c == u'\r') {
                lines.append(text.mid(start, i - start));
                if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                    ++i;
                start = i + 1;
            }
        }
    }
    // The piece after the last break; dropped when empty (one piece at most).
    if (start < n)
        lines.append(text.sliced(start));
    return lines;
}

DiffSideInfo FileDiffService::SideFrom(const DetectedEncoding& detected, const QString& newline, bool decodedCleanly)
{
    DiffSideInfo side;
    side.EncodingName = detected.Name;
    side.Encoding = detected.Encoding;
    side.HasBom = detected.HasBom;
    side.Newline = newline;
    side.DecodedCleanly = decodedCleanly;
    return side;
}

} // namespace Norvane

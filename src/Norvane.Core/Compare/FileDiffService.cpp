#include "Norvane.Core/Compare/FileDiffService.h"

#include "Norvane.Core/Compare/ComparePool.h"
#include "Norvane.Core/Compare/FileDiffEngine.h"
#include "Norvane.Core/Content/ContentInspector.h"
#include "Norvane.Core/Content/TextEncodingDetector.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Platform/HugePages.h"

#include <QStringDecoder>

#include <cstring>
#include <tuple>
#include <type_traits>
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

struct RawText
{
    QByteArray Bytes;
    DetectedEncoding Detected;
    bool Truncated = false;
};

RawText ReadRaw(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token)
{
    std::unique_ptr<ReadStream> stream = provider.OpenRead(path, token);
    FileDiffService::CappedBytes capped = FileDiffService::ReadCapped(*stream, FileDiffService::TextCap, token);
    stream->Close();
    RawText raw;
    raw.Detected = capped.Truncated ? TextEncodingDetector::Detect(
                       QByteArrayView(capped.Bytes).first(std::min<qsizetype>(capped.Bytes.size(), 4096)), true)
                                    : TextEncodingDetector::Detect(capped.Bytes, false);
    raw.Bytes = std::move(capped.Bytes);
    raw.Truncated = capped.Truncated;
    return raw;
}

struct SideText
{
    TextLines Lines;
    DiffSideInfo Info;
    bool Truncated = false;
};

// Decoded whole, keyed by the text: any encoding.
SideText DecodeWhole(const RawText& raw, CancellationToken token)
{
    // Stateless: a sequence cut off at the end decodes to a replacement character and
    // counts as an error instead of waiting for bytes that never come.
    QStringDecoder decoder(raw.Detected.Encoding.Codec, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(raw.Bytes);
    ThrowIfCancellationRequested(token);
    // Clean when the text gives the same bytes again, so a merge written back in this
    // encoding changes only what the user changed.
    const bool clean = !decoder.hasError() && raw.Detected.Encoding.Encode(text) == raw.Bytes;
    // Marks at the start are no part of the text, however many there are.
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == QChar(0xFEFF))
        ++marks;
    SideText side;
    side.Info = FileDiffService::SideFrom(
        raw.Detected, FileDiffService::DetectNewline(QStringView(text).sliced(marks)), clean);
    side.Lines = TextLines::Split(std::move(text), marks);
    side.Truncated = raw.Truncated;
    return side;
}

// UTF-8 on both sides, the common case: lines are compared by their bytes (valid UTF-8
// gives the same bytes again, so equal bytes mean equal text and back), the left side is
// decoded for its rows, and of the right only the lines of rows that differ. When a side
// holds bytes that do not decode, two different ones could become the same replacement
// character, so the texts are compared instead.
std::pair<SideText, SideText> SplitUtf8(RawText left, RawText right, CancellationToken token)
{
    static constexpr char Bom[] = "\xEF\xBB\xBF";
    std::pair<SideText, SideText> sides;
    auto prepare = [](RawText& raw, SideText& side) {
        QByteArrayView rest(raw.Bytes);
        const bool startsWithBom = rest.startsWith(Bom);
        // Marks at the start are no part of the text, however many there are.
        while (rest.startsWith(Bom))
            rest = rest.sliced(3);
        const qsizetype from = raw.Bytes.size() - rest.size();
        side.Info = FileDiffService::SideFrom(
            raw.Detected, FileDiffService::DetectNewline(rest), startsWithBom == raw.Detected.Encoding.WritesBom);
        side.Truncated = raw.Truncated;
        side.Lines = TextLines::FromUtf8(std::move(raw.Bytes), from);
    };
    prepare(left, sides.first);
    prepare(right, sides.second);
    const bool leftClean = sides.first.Lines.Decode();
    ThrowIfCancellationRequested(token);
    const bool rightClean = sides.second.Lines.DecodesCleanly();
    sides.first.Info.DecodedCleanly = sides.first.Info.DecodedCleanly && leftClean;
    sides.second.Info.DecodedCleanly = sides.second.Info.DecodedCleanly && rightClean;
    if (!leftClean || !rightClean) {
        sides.first.Lines.UseTextKeys();
        sides.second.Lines.UseTextKeys();
    }
    return sides;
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

    RawText leftRaw = ReadRaw(*leftProvider, leftPath, token);
    RawText rightRaw = ReadRaw(*rightProvider, rightPath, token);
    SideText leftText;
    SideText rightText;
    if (leftRaw.Detected.Encoding.Codec == QStringConverter::Utf8
        && rightRaw.Detected.Encoding.Codec == QStringConverter::Utf8) {
        std::tie(leftText, rightText) = SplitUtf8(std::move(leftRaw), std::move(rightRaw), token);
    } else {
        leftText = DecodeWhole(leftRaw, token);
        rightText = DecodeWhole(rightRaw, token);
    }
    result.Mode = DiffMode::Text;
    FileDiffEngine::LineDiff lines
        = FileDiffEngine::Diff(leftText.Lines, rightText.Lines, FileDiffEngine::DefaultSearchBudget, token);
    result.Rows = std::move(lines.Rows);
    result.Approximate = lines.Approximate;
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
    const std::optional<qint64> length = stream.Length();
    const bool reserved = length && *length > 0;
    if (reserved) {
        result.Bytes.reserve(std::min(*length, cap) + 1);
        Platform::AdviseHugePages(result.Bytes.data(), result.Bytes.capacity());
    }
    // Read straight into the text, never past the cap.
    for (;;) {
        ThrowIfCancellationRequested(token);
        const qint64 size = result.Bytes.size();
        qint64 step = std::min(ReadStep, cap - size);
        // Within the room reserved for the known length while there is some: the read that
        // finds the end must not grow the buffer, which would copy all of it.
        if (const qint64 room = result.Bytes.capacity() - size; reserved && room > 0)
            step = std::min(step, room);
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

namespace {

// The break most lines end with: carriage return + line feed only when more lines end
// so than with a line feed alone.
template <typename Text> QString NewlineOf(Text text)
{
    // Most texts hold no carriage return at all; the search for one is vectorised.
    bool returns = false;
    if constexpr (std::is_same_v<Text, QByteArrayView>)
        returns = std::memchr(text.data(), '\r', static_cast<size_t>(text.size())) != nullptr;
    else
        returns = text.contains(u'\r');
    if (!returns)
        return QStringLiteral("\n");
    qsizetype pairs = 0;
    qsizetype feeds = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++feeds;
            if (i > 0 && text[i - 1] == '\r')
                ++pairs;
        }
    }
    return pairs > feeds - pairs ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

} // namespace

QString FileDiffService::DetectNewline(QStringView text)
{
    return NewlineOf(text);
}

QString FileDiffService::DetectNewline(QByteArrayView text)
{
    return NewlineOf(text);
}

QStringList FileDiffService::SplitLines(const QString& text)
{
    return TextLines::Split(text).ToList();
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

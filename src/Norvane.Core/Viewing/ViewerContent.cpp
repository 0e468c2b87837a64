/*
 * Turns a capped read of a file into what the viewer shows. Load fetches the bytes and hands them
 * to Inspect, which detects the encoding first, because its byte-order-mark flag feeds the choice
 * of kind, and the kind then picks the hex dump, the decoded text or nothing. Detection and
 * classification may see only a sample, while rendering starts from all the bytes read and applies
 * its own limits.
 */
#include "Norvane.Core/Viewing/ViewerContent.h"

#include "Norvane.Core/Content/ContentInspector.h"
#include "Norvane.Core/Content/HexDumpFormatter.h"
#include "Norvane.Core/Content/TextEncodingDetector.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Viewing/TextDecoding.h"

#include <algorithm>

namespace Norvane {

int ViewerContent::ClampCap(int maxBytes)
{
    return std::clamp(maxBytes, MinCap, MaxCap);
}

ViewerLoad ViewerContent::Load(IFileSystemProvider& provider, const VfsPath& path, int cap, CancellationToken token)
{
    return Inspect(CappedReader::Read(provider, path, cap, token), path.Name());
}

ViewerLoad ViewerContent::Inspect(CappedRead read, QStringView name)
{
    ViewerLoad load;
    load.Read = std::move(read);
    // Refers into load, so it must be bound after the move above; `read` no longer owns the bytes.
    const QByteArray& bytes = load.Read.Bytes;
    // Of a cut file only the start is judged, so a character cut at the end of the read
    // cannot turn UTF-8 into Latin-1.
    const QByteArrayView sample = load.Read.IsTruncated
        ? QByteArrayView(bytes).first(std::min<qsizetype>(SampleBytes, bytes.size()))
        : QByteArrayView(bytes);
    load.Encoding = TextEncodingDetector::Detect(sample, load.Read.IsTruncated);
    load.Kind = ContentInspector::ClassifyInitial(name, sample, load.Encoding.HasBom);
    switch (load.Kind) {
    case FileContentKind::Binary:
        load.Content = FormatHex(bytes);
        break;
    case FileContentKind::Text:
        load.Content = DecodeText(bytes, load.Encoding.Encoding);
        break;
    case FileContentKind::Image:
        break;
    }
    return load;
}

QString ViewerContent::FormatHex(QByteArrayView bytes)
{
    // first() needs a count within the view, hence the minimum: 300,000 bytes are cut to 262,144,
    // while 10 bytes stay 10.
    return HexDumpFormatter::Format(bytes.first(std::min(MaxHexBytes, bytes.size())), 0);
}

QString ViewerContent::DecodeText(QByteArrayView bytes, const TextEncoding& encoding)
{
    return TextDecoding::Decode(bytes, encoding, MaxTextChars, TextDecoding::LeadingMarks::DropAll);
}

} // namespace Norvane

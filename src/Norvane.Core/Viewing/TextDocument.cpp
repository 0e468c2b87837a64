#include "Norvane.Core/Viewing/TextDocument.h"

#include "Norvane.Core/Content/TextEncodingDetector.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Viewing/CappedReader.h"
#include "Norvane.Core/Viewing/TextDecoding.h"

#include <algorithm>

namespace Norvane {

namespace {

constexpr qsizetype SampleBytes = 4'096;

} // namespace

TextDocumentLoad TextDocument::Load(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token)
{
    const CappedRead read = CappedReader::Read(provider, path, MaxBytes, token);
    return Decode(read.Bytes, read.IsTruncated);
}

TextDocumentLoad TextDocument::Decode(const QByteArray& bytes, bool isTruncated)
{
    TextDocumentLoad load;
    load.IsTruncated = isTruncated;
    const QByteArrayView sample
        = isTruncated ? QByteArrayView(bytes).first(std::min(SampleBytes, bytes.size())) : QByteArrayView(bytes);
    load.Encoding = TextEncodingDetector::Detect(sample, isTruncated);
    // Every byte yields at most one UTF-16 unit, so the byte count never cuts the text.
    load.Text = TextDecoding::Decode(
        bytes, load.Encoding.Encoding, bytes.size(), TextDecoding::LeadingMarks::DropByteOrderMark);
    // A sample cut short may take later bytes for UTF-8 that are not, and some codecs pass
    // odd values without a word; encoding back is the one sure test.
    const EncodedDocument again = Encode(load.Text, load.Encoding, true);
    load.DecodesExactly = again.Refusal == TextSaveRefusal::None && again.Bytes == bytes;
    return load;
}

EncodedDocument TextDocument::Encode(const QString& text, const DetectedEncoding& encoding, bool decodedExactly)
{
    if (!decodedExactly)
        return { {}, TextSaveRefusal::NotDecodedExactly };
    std::optional<QByteArray> body = TextDecoding::EncodeExactly(text, encoding.Encoding);
    if (!body)
        return { {}, TextSaveRefusal::Unrepresentable };
    QByteArray bytes = encoding.HasBom ? TextDecoding::ByteOrderMark(encoding.Encoding) : QByteArray();
    bytes.append(*body);
    return { bytes, TextSaveRefusal::None };
}

void TextDocument::Write(
    IFileSystemProvider& provider, const VfsPath& path, const QByteArray& bytes, CancellationToken token)
{
    const std::unique_ptr<WriteStream> stream = provider.OpenWrite(path, true, token);
    try {
        ThrowIfCancellationRequested(token);
        stream->Write(bytes);
        ThrowIfCancellationRequested(token);
        stream->Close();
    } catch (...) {
        stream->Abort();
        throw;
    }
}

} // namespace Norvane

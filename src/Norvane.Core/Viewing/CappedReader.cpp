#include "Norvane.Core/Viewing/CappedReader.h"

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

#include <algorithm>

namespace Norvane {

CappedRead CappedReader::Read(ReadStream& stream, qint64 cap, CancellationToken token)
{
    CappedRead result;
    if (cap <= 0)
        return result;
    // The whole buffer at once when the length is known, so a large read never copies
    // itself while growing; otherwise it grows with what arrives.
    const std::optional<qint64> length = stream.Length();
    result.Bytes.reserve(length && *length >= 0 ? std::min(cap, *length) : std::min(cap, BlockSize));
    qint64 total = 0;
    while (total < cap) {
        ThrowIfCancellationRequested(token);
        const qint64 want = std::min(BlockSize, cap - total);
        result.Bytes.resize(total + want);
        const qint64 got = stream.Read(result.Bytes.data() + total, want);
        if (got <= 0) {
            result.Bytes.resize(total);
            return result;
        }
        total += std::min(got, want);
        result.Bytes.resize(total);
    }
    ThrowIfCancellationRequested(token);
    char probe = 0;
    result.IsTruncated = stream.Read(&probe, 1) > 0;
    return result;
}

CappedRead CappedReader::Read(IFileSystemProvider& provider, const VfsPath& path, qint64 cap, CancellationToken token)
{
    const std::unique_ptr<ReadStream> stream = provider.OpenRead(path, token);
    CappedRead result = Read(*stream, cap, token);
    stream->Close();
    return result;
}

} // namespace Norvane

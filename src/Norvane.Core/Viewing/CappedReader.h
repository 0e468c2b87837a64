#pragma once

#include "Norvane.Core/Threading.h"

#include <QByteArray>
#include <QtGlobal>

namespace Norvane {

class IFileSystemProvider;
class ReadStream;
class VfsPath;

// The first bytes of a file, and whether the file goes on past them.
struct CappedRead
{
    QByteArray Bytes;
    bool IsTruncated = false;

    bool operator==(const CappedRead&) const = default;
};

// Reads the beginning of a file up to a cap, in blocks, whatever the file's size: the
// viewer and the editor must cost the same on a 4 GiB log as on a 4 MiB one.
class CappedReader
{
public:
    static constexpr qint64 BlockSize = 81'920;

    // Never asks the stream for a byte past the cap, except one probe read when the cap is
    // reached, which tells a file of exactly the cap's size from a longer one.
    static CappedRead Read(ReadStream& stream, qint64 cap, CancellationToken token);
    // Opens the file through the provider, reads it as above and closes it however the
    // read ends.
    static CappedRead Read(IFileSystemProvider& provider, const VfsPath& path, qint64 cap, CancellationToken token);
};

} // namespace Norvane

#pragma once

#include "Norvane.Core/Hashing/IChecksumService.h"

namespace Norvane {

class ReadStream;

// CRC-32 (zlib), MD5 and SHA-256 (OpenSSL) of a whole file, read front to back through the
// location's provider with one 1 MiB buffer. Stateless: concurrent calls share nothing.
class ChecksumService final : public IChecksumService
{
public:
    static constexpr qint64 BufferSize = qint64(1) << 20;

    QString Compute(const std::shared_ptr<IFileSystemProvider>& provider, const VfsPath& file,
        ChecksumAlgorithm algorithm, CancellationToken token) override;

    // The OpenSSL name of a cryptographic algorithm; Crc32 is an ArgumentOutOfRangeError.
    static QString ToHashName(ChecksumAlgorithm algorithm);

private:
    static QString ComputeCrc32(ReadStream& stream, CancellationToken token);
    static QString ComputeCrypto(ReadStream& stream, const QString& hashName, CancellationToken token);
};

} // namespace Norvane

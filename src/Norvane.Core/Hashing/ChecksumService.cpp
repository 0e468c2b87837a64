/*
 * Computes a file's digest by streaming it block by block into zlib or OpenSSL. ComputeAsync moves
 * the work to the provider's pool and ends in Compute, which validates the algorithm, opens the
 * stream, picks one of the two digest routines and closes the stream. Both routines share
 * ForEachBlock, so cancellation and the end of the stream are handled in one place.
 */
#include "Norvane.Core/Hashing/ChecksumService.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <memory>

namespace Norvane {

namespace {

// Feeds every block of the stream to `digest` until the first read that returns 0.
template <typename Digest> void ForEachBlock(ReadStream& stream, CancellationToken token, Digest digest)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(ChecksumService::BufferSize);
    for (;;) {
        // Tested before each read, so a cancelled run stops after at most one more block.
        ThrowIfCancellationRequested(token);
        const qint64 n = stream.Read(buffer.get(), ChecksumService::BufferSize);
        if (n <= 0)
            return;
        // Only the n bytes just read are passed on; the buffer starts uninitialised and a read may
        // fill just part of it.
        digest(reinterpret_cast<const unsigned char*>(buffer.get()), static_cast<size_t>(n));
    }
}

struct EvpContextDeleter
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

[[noreturn]] void ThrowOpenSsl(const char* what)
{
    throw InvalidOperationError(QStringLiteral("OpenSSL could not %1 the digest.").arg(QLatin1String(what)));
}

} // namespace

QFuture<QString> IChecksumService::ComputeAsync(const std::shared_ptr<IFileSystemProvider>& provider,
    const VfsPath& file, ChecksumAlgorithm algorithm, CancellationToken token)
{
    // Checked here because Pool() is called on the provider below; the error arrives through the
    // future instead of being thrown at the caller.
    if (!provider)
        return FailedFuture<QString>(ArgumentError(QStringLiteral("provider")));
    // The provider and path are captured by value since the caller's references may be gone when
    // the task runs. The service itself is captured as a plain pointer and must outlive the task.
    return RunAsync(
        provider->Pool(),
        [this, provider, file, algorithm, token] { return Compute(provider, file, algorithm, token); }, token);
}

QString ChecksumService::Compute(const std::shared_ptr<IFileSystemProvider>& provider, const VfsPath& file,
    ChecksumAlgorithm algorithm, CancellationToken token)
{
    if (!provider)
        throw ArgumentError(QStringLiteral("provider"));
    // Tested before opening: an unknown value must not cost an open of the file.
    const QString hashName = algorithm == ChecksumAlgorithm::Crc32 ? QString() : ToHashName(algorithm);
    // A failure on the way out releases the stream through its destructor; only a run that
    // read everything closes it, so that a late read error still reaches the caller.
    const std::unique_ptr<ReadStream> stream = provider->OpenRead(file, token);
    // An empty name marks CRC-32, the one algorithm that does not go through OpenSSL.
    const QString digest = hashName.isEmpty() ? ComputeCrc32(*stream, token) : ComputeCrypto(*stream, hashName, token);
    stream->Close();
    return digest;
}

QString ChecksumService::ToHashName(ChecksumAlgorithm algorithm)
{
    switch (algorithm) {
    case ChecksumAlgorithm::Md5:
        return QStringLiteral("MD5");
    case ChecksumAlgorithm::Sha256:
        return QStringLiteral("SHA256");
    case ChecksumAlgorithm::Crc32:
        break;
    }
    throw ArgumentOutOfRangeError(QStringLiteral("algorithm"),
        QStringLiteral("Not a cryptographic algorithm. (Actual value was %1.)").arg(static_cast<int>(algorithm)));
}

QString ChecksumService::ComputeCrc32(ReadStream& stream, CancellationToken token)
{
    // With a null buffer zlib returns the starting value, which each block then carries forward.
    uLong crc = crc32_z(0L, Z_NULL, 0);
    ForEachBlock(stream, token, [&crc](const unsigned char* data, size_t size) { crc = crc32_z(crc, data, size); });
    // Padded to eight digits so that leading zeros survive: 0x1A2B becomes "00001a2b".
    return QStringLiteral("%1").arg(static_cast<quint32>(crc), 8, 16, QLatin1Char('0'));
}

QString ChecksumService::ComputeCrypto(ReadStream& stream, const QString& hashName, CancellationToken token)
{
    // Whatever is not "MD5" is taken as SHA-256, which holds because ToHashName returns only these
    // two names. A new algorithm needs a branch here as well.
    const EVP_MD* md = hashName == QLatin1String("MD5") ? EVP_md5() : EVP_sha256();
    const std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1)
        ThrowOpenSsl("start");
    ForEachBlock(stream, token, [&context](const unsigned char* data, size_t size) {
        if (EVP_DigestUpdate(context.get(), data, size) != 1)
            ThrowOpenSsl("update");
    });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        ThrowOpenSsl("finish");
    // Two characters per byte: 16 bytes of MD5 give 32 characters, 32 bytes of SHA-256 give 64.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

} // namespace Norvane

/*
 * Chooses how a file will be filtered, after detecting its encoding from a sample at its start.
 * Open takes the first way that fits: direct local reads, then commands on the server, then
 * streaming through the provider. The async forms check the provider and run the blocking ones on
 * the network pool.
 */
#include "Norvane.Core/LogFilter/LogFilterService.h"

#include "Norvane.Core/Content/TextEncodingDetector.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/IRemoteCommandExecutor.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/LogFilter/LocalIndexedSource.h"
#include "Norvane.Core/LogFilter/RemoteExecFilterSource.h"
#include "Norvane.Core/LogFilter/StreamingFilterSource.h"

namespace Norvane {

namespace {

constexpr qsizetype SampleSize = 65536;

void CheckArguments(const std::shared_ptr<IFileSystemProvider>& provider)
{
    if (!provider)
        throw ArgumentError(QStringLiteral("provider"));
}

} // namespace

// Uses a stream of its own, so a later scan starts from the first byte again. A file shorter than
// SampleSize gives a shorter sample, hence the truncate.
DetectedEncoding LogFilterService::DetectEncoding(
    IFileSystemProvider& provider, const VfsPath& path, CancellationToken token)
{
    std::unique_ptr<ReadStream> stream = provider.OpenRead(path, token);
    QByteArray sample(SampleSize, Qt::Uninitialized);
    const qint64 n = stream->ReadFully(sample.data(), SampleSize);
    sample.truncate(qsizetype(n));
    stream->Close();
    return TextEncodingDetector::Detect(sample, true);
}

std::shared_ptr<ILogFilterSource> LogFilterService::Open(
    const std::shared_ptr<IFileSystemProvider>& provider, const VfsPath& path, CancellationToken token)
{
    CheckArguments(provider);
    const DetectedEncoding encoding = DetectEncoding(*provider, path, token);
    const std::optional<FileSystemEntry> entry = provider->GetEntry(path, token);
    // Without an entry the length is 0, which the engine takes as unknown.
    const qint64 length = entry ? entry->Size : 0;
    if (path.Scheme() == QLatin1String("file"))
        return std::make_shared<LocalIndexedSource>(path.Path(), encoding);
    // The provider outlives no source that holds this function: the source keeps it alive.
    OpenStreamFunction openStream = [provider, path](CancellationToken t) { return provider->OpenRead(path, t); };
    // The cast shares ownership with `provider`. The source also gets openStream, because it falls
    // back to streaming when a request cannot run on the server.
    if (auto executor = std::dynamic_pointer_cast<IRemoteCommandExecutor>(provider);
        executor && executor->CanExecuteCommands(path)) {
        return std::make_shared<RemoteExecFilterSource>(executor, path, std::move(openStream), encoding, length);
    }
    return std::make_shared<StreamingFilterSource>(std::move(openStream), encoding, length);
}

QFuture<std::shared_ptr<ILogFilterSource>> LogFilterService::OpenAsync(
    std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, CancellationToken token)
{
    // Checked before queuing, so a null provider throws at the call itself and not through the
    // future.
    CheckArguments(provider);
    return RunAsync(
        ThreadPools::Network(), [provider, path, token] { return Open(provider, path, token); }, token);
}

QFuture<DetectedEncoding> LogFilterService::DetectEncodingAsync(
    std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, CancellationToken token)
{
    CheckArguments(provider);
    // The lambda copies `path`, since the caller's reference may be gone when the pool runs it.
    return RunAsync(
        ThreadPools::Network(), [provider, path, token] { return DetectEncoding(*provider, path, token); }, token);
}

} // namespace Norvane

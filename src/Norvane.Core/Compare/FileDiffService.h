#pragma once

#include "Norvane.Core/Compare/IFileDiffService.h"
#include "Norvane.Core/Content/DetectedEncoding.h"

#include <QByteArray>
#include <QStringList>

namespace Norvane {

class ReadStream;

// Decides text or binary from the first 4,096 bytes of both files. Text is read up to
// 16 MiB per side, decoded with its detected encoding, split into lines and aligned by
// FileDiffEngine; binary content is compared in 64 KiB blocks and never held whole.
// Stateless: several comparisons may run at once.
class FileDiffService final : public IFileDiffService
{
public:
    static constexpr qint64 SniffSize = 4096;
    static constexpr qint64 BinaryBlockSize = 65536;
    static constexpr qint64 ReadStep = 81920;
    static constexpr qint64 TextCap = 16 * 1024 * 1024;

    FileDiff Compare(const std::shared_ptr<IFileSystemProvider>& leftProvider, const VfsPath& leftPath,
        const std::shared_ptr<IFileSystemProvider>& rightProvider, const VfsPath& rightPath,
        CancellationToken token) override;

    // The steps, public for their tests.
    struct CappedBytes
    {
        QByteArray Bytes;
        bool Truncated = false;
    };
    static CappedBytes ReadCapped(ReadStream& stream, qint64 cap, CancellationToken token);
    static BinaryComparison CompareStreams(ReadStream& left, ReadStream& right, CancellationToken token);
    static QString DetectNewline(QStringView text);
    static QString DetectNewline(QByteArrayView text);
    static QStringList SplitLines(const QString& text);
    static DiffSideInfo SideFrom(const DetectedEncoding& detected, const QString& newline, bool decodedCleanly = true);
};

} // namespace Norvane

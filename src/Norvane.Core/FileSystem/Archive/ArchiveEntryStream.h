#pragma once

#include "Norvane.Core/FileSystem/Archive/ArchiveReaderPool.h"
#include "Norvane.Core/IO/ReadStream.h"

#include <memory>
#include <optional>

namespace Norvane {

// The content of one archive entry, read forward. Closing (or dropping) the stream hands
// its reader back to the pool, positioned after this entry, for the next entry to use
// (unless it was the archive's last entry: a reader at the end serves nothing). Content
// that ends before the listed length is an error, never a silently short file.
class ArchiveEntryStream final : public ReadStream
{
public:
    ArchiveEntryStream(std::shared_ptr<ArchiveReaderPool> pool, ArchiveReaderPool::Identity identity,
        std::unique_ptr<ArchiveReader> reader, QString key, std::optional<qint64> length, bool parkAfter = true);
    ~ArchiveEntryStream() override;

    qint64 Read(char* buffer, qint64 maxSize) override;
    std::optional<qint64> Length() const override { return m_length; }
    void Close() override;

private:
    void Release() noexcept;

    std::shared_ptr<ArchiveReaderPool> m_pool;
    ArchiveReaderPool::Identity m_identity;
    std::unique_ptr<ArchiveReader> m_reader;
    QString m_key;
    std::optional<qint64> m_length;
    qint64 m_delivered = 0;
    bool m_parkAfter = true;
};

} // namespace Norvane

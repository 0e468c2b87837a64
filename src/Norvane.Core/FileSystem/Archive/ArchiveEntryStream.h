#pragma once

#include "Norvane.Core/FileSystem/Archive/ArchiveReaderPool.h"
#include "Norvane.Core/IO/ReadStream.h"

#include <memory>
#include <optional>

namespace Norvane {

// The content of one archive entry, read forward. Closing (or dropping) the stream hands
// its reader back to the pool, positioned after this entry, for the next entry to use.
class ArchiveEntryStream final : public ReadStream
{
public:
    ArchiveEntryStream(std::shared_ptr<ArchiveReaderPool> pool, ArchiveReaderPool::Identity identity,
        std::unique_ptr<ArchiveReader> reader, QString key, std::optional<qint64> length);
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
};

} // namespace Norvane

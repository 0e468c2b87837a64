/*
 * Forwards reads of one entry to an archive reader it owns and counts the bytes against the listed
 * length; the reader pointer doubles as the open flag, emptied by an IoError, a close or
 * destruction.
 */
#include "Norvane.Core/FileSystem/Archive/ArchiveEntryStream.h"

#include "Norvane.Core/Errors.h"

namespace Norvane {

ArchiveEntryStream::ArchiveEntryStream(std::shared_ptr<ArchiveReaderPool> pool, ArchiveReaderPool::Identity identity,
    std::unique_ptr<ArchiveReader> reader, QString key, std::optional<qint64> length, bool parkAfter)
    : m_pool(std::move(pool))
    , m_identity(std::move(identity))
    , m_reader(std::move(reader))
    , m_key(std::move(key))
    , m_length(length)
    , m_parkAfter(parkAfter)
{
}

ArchiveEntryStream::~ArchiveEntryStream()
{
    Release();
}

qint64 ArchiveEntryStream::Read(char* buffer, qint64 maxSize)
{
    if (!m_reader)
        throw InvalidOperationError(QStringLiteral("The stream is closed."));
    try {
        const qint64 n = m_reader->ReadData(buffer, maxSize);
        m_delivered += n;
        // A request for 0 bytes returning 0 says nothing about the end. With 100 bytes listed and
        // 60 delivered, any other 0 throws here, and the handler below adds the key.
        if (n == 0 && maxSize > 0 && m_length && m_delivered < *m_length)
            throw IoError(QStringLiteral("the entry ended after %1 of %2 bytes").arg(m_delivered).arg(*m_length));
        return n;
    } catch (const IoError& error) {
        // A reader that failed mid-entry is not worth keeping.
        m_reader.reset();
        throw IoError(QStringLiteral("Could not read '%1' from archive: %2").arg(m_key, error.Message()));
    }
}

void ArchiveEntryStream::Close()
{
    Release();
}

void ArchiveEntryStream::Release() noexcept
{
    // After a failed read or an earlier Close there is no reader left, so nothing is parked twice.
    if (m_reader && m_pool && m_parkAfter)
        m_pool->Park(m_identity, std::move(m_reader));
    m_reader.reset();
}

} // namespace Norvane

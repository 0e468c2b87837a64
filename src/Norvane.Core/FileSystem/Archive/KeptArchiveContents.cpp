/*
 * Holds the contents of archive entries back to back in one reserved memory block and hands them
 * out as streams. A writer asks Room for space, fills it and then calls Keep, which records the
 * offset and advances m_used; GiveUp unmaps the block and makes later Room and Keep calls refuse.
 * Put places the contents on the shelf, where Take matches file identity and ordinal and gives out
 * each entry once. The stream shares ownership of the block, so it can outlive the shelf's
 * reference.
 */
#include "Norvane.Core/FileSystem/Archive/KeptArchiveContents.h"

#include <cstring>
#include <sys/mman.h>

namespace Norvane {

namespace {

constexpr size_t LargePage = 2 * 1024 * 1024;

class KeptEntryStream final : public ReadStream
{
public:
    KeptEntryStream(std::shared_ptr<const KeptArchiveContents> owner, const char* data, qint64 size)
        : m_owner(std::move(owner))
        , m_data(data)
        , m_size(size)
    {
    }
    qint64 Read(char* buffer, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, m_size - m_position);
        if (n <= 0)
            return 0;
        std::memcpy(buffer, m_data + m_position, size_t(n));
        m_position += n;
        return n;
    }
    std::optional<qint64> Length() const override { return m_size; }

private:
    // Keeps the mapping that m_data points into alive after the shelf lets go of it.
    std::shared_ptr<const KeptArchiveContents> m_owner;
    const char* m_data;
    qint64 m_size;
    qint64 m_position = 0;
};

} // namespace

KeptArchiveContents::KeptArchiveContents() = default;

KeptArchiveContents::~KeptArchiveContents()
{
    if (m_block)
        ::munmap(m_block, m_mapped);
}

char* KeptArchiveContents::Room(qint64 size)
{
    // Compared by subtraction, since m_used + size could overflow for a huge size.
    if (m_gaveUp || size < 0 || size > Capacity - m_used)
        return nullptr;
    if (!m_block) {
        // Reserved, not used: only what is written takes memory. Aligned to a large page so
        // that the system can back it with them.
        m_mapped = size_t(Capacity) + LargePage;
        void* block
            = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block == MAP_FAILED) {
            m_mapped = 0;
            return nullptr;
        }
        m_block = static_cast<char*>(block);
        const auto address = reinterpret_cast<quintptr>(m_block);
        // Rounds up to the next 2 MiB boundary: an address 0.5 MiB past one moves 1.5 MiB, an
        // aligned one moves 0 because of the outer remainder. The extra LargePage in the mapping
        // covers the shift.
        m_start = m_block + ((LargePage - address % LargePage) % LargePage);
        ::madvise(m_start, size_t(Capacity), MADV_HUGEPAGE);
    }
    return m_start + m_used;
}

void KeptArchiveContents::Keep(int ordinal, qint64 size)
{
    if (ordinal < 0 || m_gaveUp)
        return;
    // Ordinals may leave gaps; -1 marks those not kept, which tells them apart from a kept entry
    // of size 0.
    if (size_t(ordinal) >= m_offsets.size()) {
        m_offsets.resize(size_t(ordinal) + 1, -1);
        m_sizes.resize(size_t(ordinal) + 1, 0);
    }
    // Keeping an ordinal again repoints it but counts it once, as the shelf counts down from this
    // number.
    if (m_offsets[size_t(ordinal)] < 0)
        ++m_count;
    m_offsets[size_t(ordinal)] = m_used;
    m_sizes[size_t(ordinal)] = size;
    m_used += size;
}

void KeptArchiveContents::GiveUp()
{
    m_gaveUp = true;
    // Swapping with an empty vector releases the storage, which clear() would not.
    std::vector<qint64>().swap(m_offsets);
    std::vector<qint64>().swap(m_sizes);
    if (m_block)
        ::munmap(m_block, m_mapped);
    m_block = m_start = nullptr;
    m_mapped = 0;
    m_used = 0;
    m_count = 0;
}

bool KeptArchiveContents::Find(int ordinal, const char*& data, qint64& size) const
{
    if (ordinal < 0 || size_t(ordinal) >= m_offsets.size() || m_offsets[size_t(ordinal)] < 0)
        return false;
    data = m_start + m_offsets[size_t(ordinal)];
    size = m_sizes[size_t(ordinal)];
    return true;
}

void KeptContentsShelf::Put(
    const ArchiveReaderPool::Identity& identity, std::shared_ptr<const KeptArchiveContents> contents)
{
    // Released after the lock.
    std::shared_ptr<const KeptArchiveContents> replaced;
    std::lock_guard lock(m_mutex);
    replaced = std::move(m_contents);
    m_identity = identity;
    m_contents = std::move(contents);
    m_taken.assign(m_contents ? m_contents->OrdinalSpan() : 0, false);
    m_left = m_contents ? m_contents->Count() : 0;
    // With nothing to take, no Take would ever bring the count to zero.
    if (m_left == 0)
        m_contents.reset();
    m_lastUse = std::chrono::steady_clock::now();
}

std::unique_ptr<ReadStream> KeptContentsShelf::Take(const ArchiveReaderPool::Identity& identity, int ordinal)
{
    std::shared_ptr<const KeptArchiveContents> owner;
    std::lock_guard lock(m_mutex);
    const char* data = nullptr;
    qint64 size = 0;
    if (!m_contents || !(identity == m_identity) || !m_contents->Find(ordinal, data, size) || m_taken[size_t(ordinal)])
        return nullptr;
    m_taken[size_t(ordinal)] = true;
    owner = m_contents;
    // The last one out takes the block with it.
    if (--m_left == 0)
        m_contents.reset();
    m_lastUse = std::chrono::steady_clock::now();
    return std::make_unique<KeptEntryStream>(std::move(owner), data, size);
}

void KeptContentsShelf::DropIdleSince(std::chrono::steady_clock::time_point since)
{
    // Declared before the lock, so that unmapping, if this is the last owner, happens after it is
    // released.
    std::shared_ptr<const KeptArchiveContents> dropped;
    std::lock_guard lock(m_mutex);
    if (m_contents && m_lastUse < since)
        dropped = std::move(m_contents);
}

} // namespace Norvane

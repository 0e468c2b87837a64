/*
 * Checks that a capped read keeps the first bytes of a file, up to the cap, and reports whether
 * more follow. TricklingStream stands in for slow or length-less sources and records how much was
 * asked for, so the tests can check the reader's requests as well as its result. The later tests
 * cover the clamping of the viewer's cap and the errors that must pass through from a provider.
 */
#include "Norvane.Core/Viewing/CappedReader.h"
#include "Norvane.Core/Viewing/ViewerContent.h"
#include "Support/MemoryFileSystemProvider.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

QByteArray Pattern(qsizetype size)
{
    // The buffer starts with undefined content, so the loop has to write each byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // The block size of 81,920 is not a multiple of 26, so a lost or repeated block shifts the
    // letters and shows up in the comparison.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// A stream that hands out at most `step` bytes a read and remembers what it was asked for.
class TricklingStream final : public ReadStream
{
public:
    TricklingStream(QByteArray content, qint64 step, bool knowsLength)
        : m_content(std::move(content))
        , m_step(step)
        , m_knowsLength(knowsLength)
    {
    }
    qint64 Read(char* buffer, qint64 maxSize) override
    {
        LargestAsk = std::max(LargestAsk, maxSize);
        // Recorded before the position moves and from the size requested, so a request past the
        // cap is seen even when fewer bytes are delivered.
        FurthestAsk = std::max(FurthestAsk, m_pos + maxSize);
        // May return less than requested in the middle of the content; only 0 means the end.
        const qint64 n = std::min({ maxSize, m_step, static_cast<qint64>(m_content.size()) - m_pos });
        if (n <= 0)
            return 0;
        std::memcpy(buffer, m_content.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }
    std::optional<qint64> Length() const override
    {
        // Without a length, the reader can find the end only by reading on.
        return m_knowsLength ? std::optional<qint64>(m_content.size()) : std::nullopt;
    }

    qint64 LargestAsk = 0;
    // The furthest file position that a read asked for.
    qint64 FurthestAsk = 0;

private:
    QByteArray m_content;
    qint64 m_step;
    bool m_knowsLength;
    qint64 m_pos = 0;
};

struct CapCase
{
    qint64 Size;
    qint64 Cap;
    qint64 Step;
    bool KnowsLength;
    qint64 Kept;
    bool Truncated;
};

} // namespace

TEST(CappedReader, KeepsAtMostTheCapAndTellsWhetherTheFileGoesOn)
{
    constexpr qint64 cap = 262'144;
    // Kept is the smaller of Size and Cap, and Truncated holds exactly when Size exceeds Cap. The
    // rows sit one below, at and one above the cap, where an off-by-one would show. A cap of
    // 262,144 is 3.2 blocks, so it takes several reads, and steps of 1 and 7 force short ones.
    const CapCase cases[] = {
        { 0, cap, 1 << 20, true, 0, false },
        { cap - 1, cap, 1 << 20, true, cap - 1, false },
        { cap, cap, 1 << 20, true, cap, false },
        { cap + 1, cap, 1 << 20, true, cap, true },
        { 10 * cap, cap, 1 << 20, false, cap, true },
        { cap + 1, cap, 1 << 20, false, cap, true },
        { 5'000, 4'096, 1, false, 4'096, true },
        { 4'096, 4'096, 1, true, 4'096, false },
        { 4'095, 4'096, 1, true, 4'095, false },
        { 200'000, 81'920, 7, true, 81'920, true },
    };
    for (const CapCase& c : cases) {
        const QByteArray content = Pattern(c.Size);
        TricklingStream stream(content, c.Step, c.KnowsLength);
        const CappedRead read = CappedReader::Read(stream, c.Cap, {});
        SCOPED_TRACE(testing::Message() << "size " << c.Size << " cap " << c.Cap << " step " << c.Step);
        EXPECT_EQ(read.Bytes.size(), c.Kept);
        EXPECT_EQ(read.Bytes, content.first(c.Kept));
        EXPECT_EQ(read.IsTruncated, c.Truncated);
        // Blocks of 81,920 at most, and nothing asked for past the cap but the one probe byte.
        EXPECT_LE(stream.LargestAsk, CappedReader::BlockSize);
        // A file of exactly the cap and a longer one look alike until one more byte is requested,
        // hence Cap + 1.
        EXPECT_LE(stream.FurthestAsk, c.Cap + 1);
    }
}

TEST(CappedReader, TheViewerCapIsClampedTo4KiBUpTo8MiB)
{
    // Zero and negative values rise to the minimum. The values one outside each limit check both
    // edges.
    const std::pair<int, int> cases[] = { { 0, 4'096 }, { -5, 4'096 }, { 100'000'000, 8'388'608 }, { 262'144, 262'144 },
        { 4'095, 4'096 }, { 8'388'609, 8'388'608 } };
    for (const auto& [given, clamped] : cases)
        EXPECT_EQ(ViewerContent::ClampCap(given), clamped) << given;
}

TEST(CappedReader, ReadsThroughTheProviderAndPassesItsErrorsOn)
{
    MemoryFileSystemProvider provider;
    provider.AddFile(QStringLiteral("/f.txt"), Pattern(5'000));
    const CappedRead read = CappedReader::Read(provider, provider.PathOf(QStringLiteral("/f.txt")), 4'096, {});
    EXPECT_EQ(read.Bytes.size(), 4'096);
    EXPECT_TRUE(read.IsTruncated);

    EXPECT_THROW(CappedReader::Read(provider, provider.PathOf(QStringLiteral("/missing")), 4'096, {}), IoError);
    // The failure comes after 100 bytes, well before the cap, so the reader must throw and not
    // return the short content as if the file had ended.
    provider.DropAfter(MemoryFileSystemProvider::Op::Read, QStringLiteral("/f.txt"), 100);
    EXPECT_THROW(CappedReader::Read(provider, provider.PathOf(QStringLiteral("/f.txt")), 4'096, {}), IoError);

    CancellationSource cancelled;
    // Stopped before the call, and expected as its own error type rather than as an IoError.
    cancelled.request_stop();
    EXPECT_THROW(CappedReader::Read(provider, provider.PathOf(QStringLiteral("/f.txt")), 4'096, cancelled.get_token()),
        OperationCanceledError);
}

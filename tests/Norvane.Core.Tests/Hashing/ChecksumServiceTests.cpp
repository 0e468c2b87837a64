/*
 * Runs digest computation against files held in memory, whose reads are cut into small blocks, and
 * compares the results with fixed digests or with separately computed ones. The fixture gives each
 * test a fresh provider and service, and Digest turns the asynchronous run into a blocking call
 * that rethrows the run's error. Hooks, stalls and failures have to be set on the provider before
 * the run starts, because the run reads through it. The last two tests leave the fixture aside:
 * one hands a written list to the installed sha256sum, the other checks how the service is
 * registered.
 */
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Norvane.Core/Hashing/ChecksumFile.h"
#include "Norvane.Core/Hashing/ChecksumService.h"
#include "Support/MemoryFileSystemProvider.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Norvane;
using namespace Norvane::Testing;
using Op = MemoryFileSystemProvider::Op;

namespace {

// Hands out at most `chunk` bytes per read and reports every read to a hook, so a test can
// see odd block sizes and cancel between two blocks.
class ChunkedProvider final : public MemoryFileSystemProvider
{
public:
    // Looked up through the owner at each read, so a test may change it between two digests
    // without opening a new provider.
    qint64 Chunk = 7;
    // Runs on whichever thread does the reading, after the inner read has filled the buffer. The
    // count starts at 1 for each opened stream, and an inner read that throws is not reported.
    std::function<void(int readCount)> OnRead;

    // The base class opens the file first, so an error set for OpenRead leaves here before any
    // wrapper exists.
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override
    {
        return std::make_unique<Chunked>(*this, MemoryFileSystemProvider::OpenRead(path, token));
    }

private:
    class Chunked final : public ReadStream
    {
    public:
        // The owner is held by reference, so the provider must outlive its streams; the fixture's
        // shared pointer sees to that.
        Chunked(ChunkedProvider& owner, std::unique_ptr<ReadStream> inner)
            : m_owner(owner)
            , m_inner(std::move(inner))
        {
        }
        qint64 Read(char* buffer, qint64 maxSize) override
        {
            // The caller's limit still holds: the smaller of the two wins, so a large buffer with
            // a chunk of 7 gets at most 7 bytes.
            const qint64 n = m_inner->Read(buffer, std::min(maxSize, m_owner.Chunk));
            // The increment sits inside the condition, so reads are counted only while a hook is
            // set.
            if (m_owner.OnRead)
                m_owner.OnRead(++m_reads);
            return n;
        }

    private:
        ChunkedProvider& m_owner;
        std::unique_ptr<ReadStream> m_inner;
        int m_reads = 0;
    };
};

// A plain bit-at-a-time CRC-32, the reference the table-driven one is checked against.
quint32 ReferenceCrc32(const QByteArray& data)
{
    // Starting with all ones and inverting at the end makes empty input give 0, which agrees with
    // the "00000000" vector below.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // Without the cast, a byte from 0x80 up could be sign-extended where char is signed and
        // would flip the upper 24 bits as well.
        crc ^= static_cast<quint8>(byte);
        // The subtraction gives a mask: a low bit of 1 becomes all ones and lets the polynomial
        // through, a low bit of 0 becomes 0 and leaves just the shift. Unsigned wrap-around is
        // well defined, so no branch is needed.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QString Expected(ChecksumAlgorithm algorithm, const QByteArray& data)
{
    switch (algorithm) {
    case ChecksumAlgorithm::Crc32:
        // Padded to eight digits, because a CRC with leading zeros must keep them: 0x1a becomes
        // "0000001a".
        return QStringLiteral("%1").arg(ReferenceCrc32(data), 8, 16, QLatin1Char('0'));
    case ChecksumAlgorithm::Md5:
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    case ChecksumAlgorithm::Sha256:
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }
    return {};
}

class ChecksumServiceTest : public ::testing::Test
{
protected:
    std::shared_ptr<ChunkedProvider> provider = std::make_shared<ChunkedProvider>();
    ChecksumService service;

    QString Digest(const QString& path, ChecksumAlgorithm algorithm, CancellationToken token = {})
    {
        // result() waits for the run and rethrows what it threw, which lets the tests put
        // EXPECT_THROW around a plain call.
        return service.ComputeAsync(provider, provider->PathOf(path), algorithm, token).result();
    }
};

TEST_F(ChecksumServiceTest, KnownVectors)
{
    // Allows blocks as large as the service asks for, so these digests do not depend on the
    // chunking that later tests exercise.
    provider->Chunk = ChecksumService::BufferSize;
    provider->AddFile(QStringLiteral("/empty"), {});
    provider->AddFile(QStringLiteral("/digits"), "123456789");
    provider->AddFile(QStringLiteral("/abc"), "abc");
    const struct
    {
        const char* path;
        ChecksumAlgorithm algorithm;
        const char* digest;
    } cases[] = {
        { "/empty", ChecksumAlgorithm::Crc32, "00000000" },
        { "/empty", ChecksumAlgorithm::Md5, "d41d8cd98f00b204e9800998ecf8427e" },
        { "/empty", ChecksumAlgorithm::Sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "/digits", ChecksumAlgorithm::Crc32, "cbf43926" },
        { "/abc", ChecksumAlgorithm::Crc32, "352441c2" },
        { "/abc", ChecksumAlgorithm::Md5, "900150983cd24fb0d6963f7d28e17f72" },
        { "/abc", ChecksumAlgorithm::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Digest(QString::fromLatin1(c.path), c.algorithm), QString::fromLatin1(c.digest)) << c.path;
}

TEST_F(ChecksumServiceTest, BlockBoundariesDoNotChangeTheDigest)
{
    // One byte more than the buffer forces a second read that brings a single byte. Leaving the
    // array uninitialised is fine because the loop writes every element.
    QByteArray data(ChecksumService::BufferSize + 1, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 131) ^ (i >> 9));
    provider->AddFile(QStringLiteral("/f"), data);
    // Reads of 7 bytes never line up with the hashes' 64-byte blocks for long, so partial blocks
    // have to be carried over from one read to the next.
    for (const qint64 chunk : { ChecksumService::BufferSize, qint64(7) }) {
        provider->Chunk = chunk;
        for (const auto algorithm : { ChecksumAlgorithm::Crc32, ChecksumAlgorithm::Md5, ChecksumAlgorithm::Sha256 })
            EXPECT_EQ(Digest(QStringLiteral("/f"), algorithm), Expected(algorithm, data)) << chunk;
    }
}

TEST_F(ChecksumServiceTest, CancelBetweenBlocksEndsTheRun)
{
    // At 7 bytes a read, 100 bytes take 15 reads, so stopping at the second one leaves most of the
    // file unread. The hook may hold the source by reference because Digest returns only when the
    // run is over.
    provider->AddFile(QStringLiteral("/f"), QByteArray(100, 'x'));
    CancellationSource source;
    provider->OnRead = [&source](int reads) {
        if (reads == 2)
            source.request_stop();
    };
    EXPECT_THROW(Digest(QStringLiteral("/f"), ChecksumAlgorithm::Sha256, source.get_token()), OperationCanceledError);
}

TEST_F(ChecksumServiceTest, CancelWhileAReadWaits)
{
    provider->AddFile(QStringLiteral("/f"), QByteArray(100, 'x'));
    // Has to be in place before the run starts, or the read could be finished before anything
    // holds it up.
    auto stall = provider->StallOn(Op::Read, QStringLiteral("/f"));
    CancellationSource source;
    QFuture<QString> run = service.ComputeAsync(
        provider, provider->PathOf(QStringLiteral("/f")), ChecksumAlgorithm::Crc32, source.get_token());
    // Waiting here makes sure the stop request meets a read that is already under way, not a run
    // that has yet to begin.
    ASSERT_TRUE(stall->Reached.Wait());
    source.request_stop();
    EXPECT_THROW(run.waitForFinished(), OperationCanceledError);
}

TEST_F(ChecksumServiceTest, FailuresPassThroughWithTheirType)
{
    provider->AddFile(QStringLiteral("/locked"), "x");
    provider->FailOn(Op::OpenRead, QStringLiteral("/locked"), [] { throw AccessDeniedError(QStringLiteral("no")); });
    provider->AddFile(QStringLiteral("/bad"), QByteArray(50, 'x'));
    // The limit of 10 lies above the chunk of 7 and below the 50 bytes of the file, so the drop is
    // set past the first block and before the end.
    provider->DropAfter(Op::Read, QStringLiteral("/bad"), 10);
    EXPECT_THROW(Digest(QStringLiteral("/missing"), ChecksumAlgorithm::Md5), FileNotFoundError);
    EXPECT_THROW(Digest(QStringLiteral("/locked"), ChecksumAlgorithm::Md5), AccessDeniedError);
    EXPECT_THROW(Digest(QStringLiteral("/bad"), ChecksumAlgorithm::Md5), IoError);
    // The macro spans both the call and the wait, so the error may come from either.
    EXPECT_THROW(service.ComputeAsync(nullptr, provider->PathOf(QStringLiteral("/x")), ChecksumAlgorithm::Md5, {})
                     .waitForFinished(),
        ArgumentError);
    // Opening this file would throw AccessDeniedError, so getting the range error shows that the
    // algorithm is checked before the file is opened.
    EXPECT_THROW(Digest(QStringLiteral("/locked"), static_cast<ChecksumAlgorithm>(9)), ArgumentOutOfRangeError);
    EXPECT_EQ(ChecksumService::ToHashName(ChecksumAlgorithm::Md5), QStringLiteral("MD5"));
    EXPECT_EQ(ChecksumService::ToHashName(ChecksumAlgorithm::Sha256), QStringLiteral("SHA256"));
    // CRC-32 can be computed but has no hash name, so callers must branch on it before asking for
    // one.
    EXPECT_THROW(ChecksumService::ToHashName(ChecksumAlgorithm::Crc32), ArgumentOutOfRangeError);
}

// Our lists must be read by the usual command-line checker.
TEST(ChecksumFileInterop, OurListPassesSha256sumCheck)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
    if (tool.isEmpty())
        GTEST_SKIP() << "sha256sum is not installed";
    QTemporaryDir dir;
    // Opening a QFile for writing does not create folders, so "sub" has to exist first.
    QDir(dir.path()).mkpath(QStringLiteral("sub"));
    const QByteArray one = "first file\n";
    const QByteArray two = "second";
    for (const auto& [name, data] :
        { std::pair { QStringLiteral("a b.txt"), one }, { QStringLiteral("sub/c"), two } }) {
        // Declared inside the loop, so each file is flushed and closed at the end of its pass,
        // before the checker reads it.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    const QString text = ChecksumFile::Format({ { Expected(ChecksumAlgorithm::Sha256, one), QStringLiteral("a b.txt") },
        { Expected(ChecksumAlgorithm::Sha256, two), QStringLiteral("sub/c") } });
    QFile list(dir.filePath(QStringLiteral("list.sha256")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(text.toUtf8());
    // QFile buffers its writes; without this the tool could find an empty or cut-off list.
    list.close();
    QProcess check;
    // The list holds relative names, which the tool resolves against its working directory.
    check.setWorkingDirectory(dir.path());
    // With --strict a badly formed line makes the exit code non-zero; otherwise it would bring
    // only a warning and the test could pass on a list that is partly unreadable.
    check.start(tool, { QStringLiteral("-c"), QStringLiteral("--strict"), QStringLiteral("list.sha256") });
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

TEST(ChecksumRegistration, OneSharedServiceFromTheCore)
{
    QTemporaryDir dir;
    // Set before the container is built, so that services which look up these folders find the
    // temporary one and not the user's own settings.
    const ScopedEnvironment environment { { "HOME", dir.path() },
        { "XDG_CONFIG_HOME", dir.filePath(QStringLiteral(".config")) } };
    ServiceCollection services;
    AddNorvaneCore(services);
    auto provider = services.BuildServiceProvider();
    const auto service = provider->GetRequiredService<IChecksumService>();
    EXPECT_NE(std::dynamic_pointer_cast<ChecksumService>(service), nullptr);
    // Equal pointers show that both requests were served by one instance.
    EXPECT_EQ(provider->GetRequiredService<IChecksumService>(), service);
    provider->Dispose();
}

} // namespace

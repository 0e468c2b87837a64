/*
 * Runs the local provider's file streams against real files. OpenWrite is held to one rule: new
 * content becomes visible under the target name only at Close, and any other ending leaves the old
 * state. The tests therefore open a writer, look at the folder, end the stream by Close, Abort or
 * destruction, and look again. A file with a second hard link and OpenOverwriteInPlace are the
 * exceptions, where the existing file itself is written. Comparing the complete folder listing at
 * the end catches leftover temporary files too.
 */
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"

#include "FileSystem/LocalTestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane;
using Norvane::Testing::ReadBytes;
using Norvane::Testing::WriteBytes;

namespace {

class LocalStreamsTest : public Norvane::Testing::LocalFolderTest
{
protected:
    // Hidden and system entries are included so that a leftover temporary file with a dot name
    // shows up as well. Sorting by name allows comparison with a literal list. Subfolders are not
    // entered.
    QStringList Names() const
    {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// The i / 7 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 36. The
// pattern repeats after 1792 bytes, which does not divide 65536, so a chunk misplaced by one 64
// KiB buffer still changes the data.
QByteArray Pattern(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return data;
}

// Chunk sizes around the 64 KiB buffer, so that buffered and direct paths mix.
class LocalStreamsChunkTest : public LocalStreamsTest, public ::testing::WithParamInterface<qint64>
{
};

TEST_P(LocalStreamsChunkTest, WhatIsWrittenReadsBackUnchanged)
{
    const qint64 chunk = GetParam();
    const QByteArray data = Pattern(300'000);

    auto writer = m_provider.OpenWrite(At("data.bin"), false, {});
    // The last piece is cut to what is left: a chunk of 70000 gives four full writes and one of
    // 20000.
    for (qint64 pos = 0; pos < data.size(); pos += chunk)
        writer->Write(data.constData() + pos, std::min(chunk, data.size() - pos));
    writer->Close();

    auto reader = m_provider.OpenRead(At("data.bin"), {});
    EXPECT_EQ(reader->Length(), data.size());
    QByteArray back;
    QByteArray buffer(chunk, Qt::Uninitialized);
    // Only a result of 0 ends the loop. A short read is accepted, which is why n bytes are
    // appended and not a whole chunk.
    for (;;) {
        const qint64 n = reader->Read(buffer.data(), chunk);
        if (n == 0)
            break;
        back.append(buffer.constData(), n);
    }
    reader->Close();
    EXPECT_EQ(back, data);
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("data.bin") }));
}

// 300'000 equals the data size, so that case passes everything in one call, while 1000 needs 300
// calls.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, LocalStreamsChunkTest, ::testing::Values(1000, 65535, 65536, 70000, 300'000));

TEST_F(LocalStreamsTest, NothingAppearsUnderTheNameBeforeClose)
{
    auto writer = m_provider.OpenWrite(At("new.txt"), false, {});
    writer->Write(QByteArray("content"));
    writer->Flush();
    // Flush must not publish the name; that is left to Close.
    EXPECT_FALSE(QFile::exists(Local("new.txt")));
    writer->Close();
    EXPECT_EQ(ReadBytes(Local("new.txt")), QByteArray("content"));
    EXPECT_THROW(writer->Write(QByteArray("late")), InvalidOperationError);
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("new.txt") }));
}

TEST_F(LocalStreamsTest, WithoutOverwriteAnExistingFileIsRefusedAndKept)
{
    WriteBytes(Local("old.txt"), "old");
    try {
        m_provider.OpenWrite(At("old.txt"), false, {});
        FAIL() << "an existing file was accepted";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.Message().contains(Local("old.txt"))) << e.what();
    }
    // The refusal travels in the future, which is already finished when the call returns; waiting
    // rethrows the error.
    auto future = m_provider.OpenWriteAsync(At("old.txt"), false, {});
    EXPECT_TRUE(future.isFinished());
    EXPECT_THROW(future.waitForFinished(), IoError);

    // A file that appears while the stream is open is not replaced either.
    auto writer = m_provider.OpenWrite(At("racy.txt"), false, {});
    writer->Write(QByteArray("mine"));
    // Creating the file between open and Close plays the other process. The check made at open
    // time has already passed, so Close has to detect the newcomer itself.
    WriteBytes(Local("racy.txt"), "theirs");
    EXPECT_THROW(writer->Close(), IoError);

    EXPECT_EQ(ReadBytes(Local("old.txt")), QByteArray("old"));
    EXPECT_EQ(ReadBytes(Local("racy.txt")), QByteArray("theirs"));
    // The writer is still alive here, so the failed Close, not the destructor, must have removed
    // its temporary file.
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("old.txt"), QStringLiteral("racy.txt") }));
}

TEST_F(LocalStreamsTest, OverwriteReplacesOnCloseAndKeepsThePermissions)
{
    WriteBytes(Local("old.txt"), "old content that is longer");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so permissions that
    // were not carried over would show.
    ASSERT_EQ(::chmod(QFile::encodeName(Local("old.txt")).constData(), 0640), 0);

    auto writer = m_provider.OpenWriteAsync(At("old.txt"), true, {}).result();
    writer->Write(QByteArray("new"));
    EXPECT_EQ(ReadBytes(Local("old.txt")), QByteArray("old content that is longer"));
    writer->Close();

    EXPECT_EQ(ReadBytes(Local("old.txt")), QByteArray("new"));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(Local("old.txt")).constData(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("old.txt") }));
}

TEST_F(LocalStreamsTest, AbortAndDestructionLeaveTheOldContentAndNoTemporaryFile)
{
    WriteBytes(Local("keep.txt"), "old");

    auto aborted = m_provider.OpenWrite(At("keep.txt"), true, {});
    // 200,000 bytes exceed the 64 KiB buffer, so Abort has to discard more than buffered data.
    aborted->Write(Pattern(200'000));
    aborted->Abort();
    // Close after Abort must neither throw nor publish the aborted content.
    EXPECT_NO_THROW(aborted->Close());
    aborted.reset();

    {
        // Both writers go out of scope without Close, one over an existing file and one for a new
        // name. Destruction has to count as an abort in both cases.
        auto dropped = m_provider.OpenWrite(At("keep.txt"), true, {});
        dropped->Write(QByteArray("half"));
        auto droppedNew = m_provider.OpenWrite(At("never.txt"), false, {});
        droppedNew->Write(QByteArray("half"));
    }

    EXPECT_EQ(ReadBytes(Local("keep.txt")), QByteArray("old"));
    EXPECT_EQ(Names(), QStringList({ QStringLiteral("keep.txt") }));
}

// Renaming a temporary file over one name would leave the other link on the old content. Writing
// in place keeps the two names together, but then Abort and destruction must restore what was
// overwritten.
TEST_F(LocalStreamsTest, AFileWithASecondLinkIsWrittenInPlaceAndAnAbortPutsTheOldContentBack)
{
    enum class End { Close, Abort, Drop };
    const struct
    {
        const char* Name;
        End How;
    } cases[] = { { "closed", End::Close }, { "aborted", End::Abort }, { "dropped", End::Drop } };
    const QByteArray fresh = Pattern(200'000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeDir(QString::fromLatin1(c.Name));
        const QString file = QString::fromLatin1(c.Name) + QStringLiteral("/file");
        const QString twin = QString::fromLatin1(c.Name) + QStringLiteral("/twin");
        WriteBytes(Local(file), "old");
        ASSERT_EQ(::link(QFile::encodeName(Local(file)).constData(), QFile::encodeName(Local(twin)).constData()), 0);
        {
            // The block bounds the writer's life: the "dropped" case calls neither Close nor Abort
            // and ends through the destructor.
            auto writer = m_provider.OpenWrite(At(file), true, {});
            writer->Write(fresh);
            writer->Flush();
            if (c.How == End::Close)
                writer->Close();
            else if (c.How == End::Abort)
                writer->Abort();
        }
        const QByteArray expected = c.How == End::Close ? fresh : QByteArray("old");
        EXPECT_EQ(ReadBytes(Local(file)), expected);
        EXPECT_EQ(ReadBytes(Local(twin)), expected);
        // Equal contents could also come from two separate files; equal identities show that the
        // link survived.
        EXPECT_EQ(m_provider.FileIdentity(At(file)), m_provider.FileIdentity(At(twin)));
        EXPECT_EQ(QDir(Local(QString::fromLatin1(c.Name)))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
            QStringList({ QStringLiteral("file"), QStringLiteral("twin") }));
    }
}

TEST_F(LocalStreamsTest, OpenFailures)
{
    QDir().mkpath(Local("folder"));
    EXPECT_THROW(m_provider.OpenRead(At("missing"), {}), FileNotFoundError);
    EXPECT_THROW(m_provider.OpenRead(At("folder"), {}), IoError);
    // Overwriting is allowed here, so the missing parent folder is the only reason left to fail.
    EXPECT_THROW(m_provider.OpenWrite(At("missing/new.txt"), true, {}), DirectoryNotFoundError);
    EXPECT_THROW(m_provider.OpenWrite(At("folder"), true, {}), IoError);
    auto future = m_provider.OpenReadAsync(At("missing"), {});
    EXPECT_TRUE(future.isFinished());
    EXPECT_THROW(future.waitForFinished(), FileNotFoundError);
    EXPECT_TRUE(QDir(Local("folder")).exists());

    // A FIFO without a writer must fail at once instead of blocking the caller for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Local("fifo")).constData(), 0600), 0);
    EXPECT_THROW(m_provider.OpenRead(At("fifo"), {}), IoError);
}

TEST_F(LocalStreamsTest, LongNamesStillGetATemporaryFile)
{
    // Linux file systems commonly limit a name to 255 bytes. At 250, a temporary name made by
    // adding more than five bytes to this one would be refused.
    const QString name = QString(250, QLatin1Char('n'));
    auto writer = m_provider.OpenWrite(At(name), false, {});
    writer->Write(QByteArray("x"));
    writer->Close();
    EXPECT_EQ(ReadBytes(Local(name)), QByteArray("x"));
}

TEST_F(LocalStreamsTest, InPlaceOverwriteKeepsTheFileAndItsLength)
{
    WriteBytes(Local("victim"), "0123456789");
    const auto identity = m_provider.FileIdentity(At("victim"));

    auto writer = m_provider.OpenOverwriteInPlace(At("victim"), {});
    writer->Write(QByteArray("abcd"));
    writer->Close();

    // Four bytes over ten replace only the first four: the file is not truncated, and "456789"
    // stays.
    EXPECT_EQ(ReadBytes(Local("victim")), QByteArray("abcd456789"));
    EXPECT_EQ(m_provider.FileIdentity(At("victim")), identity);
}

TEST_F(LocalStreamsTest, InPlaceOverwriteRefusesLinksAndSpecialFiles)
{
    WriteBytes(Local("target"), "precious");
    m_provider.CreateSymlink(At("link"), Local("target"));
    // A plain open of a FIFO for writing blocks until a reader comes, so this also checks that the
    // refusal does not hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Local("fifo")).constData(), 0600), 0);
    QDir().mkpath(Local("folder"));

    EXPECT_THROW(m_provider.OpenOverwriteInPlace(At("link"), {}), IoError);
    EXPECT_THROW(m_provider.OpenOverwriteInPlace(At("fifo"), {}), IoError);
    EXPECT_THROW(m_provider.OpenOverwriteInPlace(At("folder"), {}), IoError);
    EXPECT_THROW(m_provider.OpenOverwriteInPlace(At("missing"), {}), FileNotFoundError);
    // Following the link would have overwritten the start of this file.
    EXPECT_EQ(ReadBytes(Local("target")), QByteArray("precious"));
}

} // namespace

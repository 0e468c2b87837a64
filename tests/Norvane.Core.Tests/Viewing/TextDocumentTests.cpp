/*
 * Checks that opening and saving a text document cannot silently change it. Decode returns the
 * text, its encoding and whether the decoding was exact, and Encode needs all three to give back
 * the same bytes or a reason for refusing. The write tests use an in-memory provider and a local
 * one that runs out of space, and both must leave the old file as it was.
 */
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Viewing/TextDocument.h"
#include "Support/MemoryFileSystemProvider.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

QByteArray Utf16LE(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Writes through the local provider but fails after `failAfter` bytes, as a full disk would.
class FailingWriteStream final : public WriteStream
{
public:
    // Takes ownership of the inner stream. failAfter is a budget for all writes together, not for
    // each one.
    FailingWriteStream(std::unique_ptr<WriteStream> inner, qint64 failAfter)
        : m_inner(std::move(inner))
        , m_left(failAfter)
    {
    }
    void Write(const char* data, qint64 size) override
    {
        const qint64 part = std::min(size, m_left);
        // The part that fits is written before the error is thrown, so the inner stream really
        // holds partial data: "rep" of "replacement" with a budget of 3.
        m_inner->Write(data, part);
        m_left -= part;
        if (part < size)
            throw IoError(QStringLiteral("No space left on device"));
    }
    void Close() override { m_inner->Close(); }
    // Cleaning up after a failure is left to the real local stream, so the test exercises its own
    // Abort.
    void Abort() noexcept override { m_inner->Abort(); }

private:
    std::unique_ptr<WriteStream> m_inner;
    qint64 m_left;
};

class FailingLocalProvider final : public LocalFileSystemProvider
{
public:
    std::unique_ptr<WriteStream> OpenWrite(const VfsPath& path, bool overwrite, CancellationToken token) override
    {
        // Each stream opened gets a fresh budget of 3 bytes.
        return std::make_unique<FailingWriteStream>(LocalFileSystemProvider::OpenWrite(path, overwrite, token), 3);
    }
};

} // namespace

TEST(TextDocument, UnchangedCleanFilesEncodeBackByteForByte)
{
    // The rows include a file that is only a mark, an empty file, bytes that are not UTF-8, and
    // U+1F600 in big-endian UTF-32. The literals are split where the next letter would be read as
    // a hex digit.
    const QByteArray files[] = {
        QByteArray("\xEF\xBB\xBF"
                   "caf\xC3\xA9\r\n"),
        QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                   "a"), // a second mark is content
        QByteArray("\xFF\xFE", 2) + Utf16LE(QStringLiteral("\uFEFFtwo\nlines")),
        QByteArray("\xFF\xFE", 2),
        QByteArray("plain \xE2\x82\xAC"),
        QByteArray("caf\xE9 \xFF\x80"),
        QByteArray(),
        QByteArray("\x00\x00\xFE\xFF\x00\x01\xF6\x00", 8),
    };
    for (const QByteArray& bytes : files) {
        const TextDocumentLoad load = TextDocument::Decode(bytes, false);
        // Shown as hex because several rows are not printable text.
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_TRUE(load.DecodesExactly);
        const EncodedDocument saved = TextDocument::Encode(load.Text, load.Encoding, load.DecodesExactly);
        EXPECT_EQ(saved.Refusal, TextSaveRefusal::None);
        EXPECT_EQ(saved.Bytes, bytes);
    }
}

TEST(TextDocument, RefusesToSaveWhatItCouldNotDecodeOrCannotEncode)
{
    // In the first row the 'B' is half a UTF-16 unit. In the second the unit after the mark is
    // 0x110000, one past the last code point.
    const QByteArray damaged[] = {
        QByteArray("\xFF\xFE"
                   "A\x00"
                   "B",
            5), // UTF-16 with an odd byte
        QByteArray("\xFF\xFE\x00\x00\x00\x00\x11\x00", 8), // UTF-32 beyond U+10FFFF
    };
    for (const QByteArray& bytes : damaged) {
        const TextDocumentLoad load = TextDocument::Decode(bytes, false);
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_FALSE(load.DecodesExactly);
        // The flag from Decode carries the loss over to Encode, which can then refuse instead of
        // writing altered text over the original bytes.
        EXPECT_EQ(TextDocument::Encode(load.Text, load.Encoding, load.DecodesExactly).Refusal,
            TextSaveRefusal::NotDecodedExactly);
    }
    // An encoded surrogate only looks like UTF-8: read as Latin-1, it saves as it was.
    const QByteArray surrogate("a\xED\xA0\x80z");
    // Latin-1 gives each byte a character of its own, so the five bytes survive unchanged.
    const TextDocumentLoad looksLikeUtf8 = TextDocument::Decode(surrogate, false);
    EXPECT_EQ(looksLikeUtf8.Encoding.Name, QStringLiteral("Latin-1"));
    EXPECT_TRUE(looksLikeUtf8.DecodesExactly);
    EXPECT_EQ(TextDocument::Encode(looksLikeUtf8.Text, looksLikeUtf8.Encoding, true).Bytes, surrogate);
    const TextDocumentLoad latin = TextDocument::Decode(QByteArray("caf\xE9"), false);
    EXPECT_EQ(latin.Encoding.Name, QStringLiteral("Latin-1"));
    // The file opened as Latin-1, and the added euro sign does not exist there. The save is
    // refused, so the character is not lost unnoticed.
    EXPECT_EQ(TextDocument::Encode(latin.Text + QStringLiteral(" \u20AC"), latin.Encoding, true).Refusal,
        TextSaveRefusal::Unrepresentable);
}

TEST(TextDocument, AFailedWriteLeavesTheOldFileWhole)
{
    MemoryFileSystemProvider memory;
    memory.AddFile(QStringLiteral("/a.txt"), "original");
    memory.DropAfter(MemoryFileSystemProvider::Op::Write, QStringLiteral("/a.txt"), 3);
    EXPECT_THROW(TextDocument::Write(memory, memory.PathOf(QStringLiteral("/a.txt")), "replacement", {}), IoError);
    EXPECT_EQ(memory.Content(QStringLiteral("/a.txt")), QByteArray("original"));
    // The log shows that the broken stream was aborted, not closed, so the partial content was
    // never put in place.
    EXPECT_TRUE(memory.Log().contains(QStringLiteral("abort /a.txt")));

    // The same failure again on a real folder, where leftovers can be seen.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("a.txt"));
    {
        // The inner scope closes the file, which flushes it, before the document write begins.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("original");
    }
    FailingLocalProvider local;
    EXPECT_THROW(TextDocument::Write(local, VfsPath::FromLocal(file), "replacement", {}), IoError);
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("original"));
    // Hidden entries are listed too, so a temporary file left behind by the failed write would be
    // found.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("a.txt") });

    // The same write without the fault must succeed, which shows that the failure above came from
    // the injected error.
    LocalFileSystemProvider plain;
    TextDocument::Write(plain, VfsPath::FromLocal(file), "replacement", {});
    // Opened again so that reading starts at the beginning of the file that is now at this path.
    in.close();
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("replacement"));
}

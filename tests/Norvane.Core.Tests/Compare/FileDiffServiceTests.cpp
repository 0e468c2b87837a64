/*
 * Runs the comparison service on pairs of files and checks the mode, rows, encodings, newline
 * styles, truncation and binary offsets it reports. CompareFiles stores two byte arrays in a
 * memory file system and passes their paths to the service; one test uses real files on disk for
 * sizes of gigabytes. Tests that loop over cases through CompareFiles replace m_files each time,
 * so no case sees another's files. Expected rows for UTF-8 text come from running FileDiffEngine
 * on separately decoded lines, so those checks test the service and not the engine.
 */
#include "Norvane.Core/Compare/FileDiffEngine.h"
#include "Norvane.Core/Compare/FileDiffService.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Support/MemoryFileSystemProvider.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Norvane;
using Norvane::Testing::MemoryFileSystemProvider;

namespace {

class FileDiffServiceTest : public ::testing::Test
{
protected:
    // Separate folders let both sides carry the same file name. The names matter as well as the
    // bytes, since an image extension can decide the mode.
    FileDiff CompareFiles(const QString& leftName, const QByteArray& left, const QString& rightName,
        const QByteArray& right, CancellationToken token = {})
    {
        m_files->AddFile(QStringLiteral("/l/") + leftName, left);
        m_files->AddFile(QStringLiteral("/r/") + rightName, right);
        return m_service.Compare(m_files, m_files->PathOf(QStringLiteral("/l/") + leftName), m_files,
            m_files->PathOf(QStringLiteral("/r/") + rightName), token);
    }

    // GoogleTest builds a new fixture for each test, so each starts with an empty provider.
    std::shared_ptr<MemoryFileSystemProvider> m_files = std::make_shared<MemoryFileSystemProvider>();
    FileDiffService m_service;
};

// The result starts with the two-byte mark, which the case without a mark cuts off with mid(2).
QByteArray Utf16LeWithBom(const QString& text)
{
    return TextEncoding::Utf16LE().Encode(text);
}

TEST_F(FileDiffServiceTest, ChoosesTextOrBinaryFromTheFirstBytesAndTheName)
{
    // The only NUL sits at index 4096 in one array and 4095 in the other, just outside and just
    // inside a sample of 4,096 bytes.
    QByteArray lateNul(5000, 'a');
    lateNul[4096] = '\0';
    QByteArray earlyNul(5000, 'a');
    earlyNul[4095] = '\0';
    QByteArray utf16 = Utf16LeWithBom(QStringLiteral("one\ntwo\n"));
    struct Case
    {
        const char* Name;
        QString LeftName;
        QByteArray Left;
        QString RightName;
        QByteArray Right;
        DiffMode Expected;
    };
    // One binary side makes the whole pair binary. UTF-16 without its mark counts as binary
    // because the zero half of each ASCII letter is a NUL. The image extension is matched in
    // either letter case, but ".png" alone is a bare name and stays text.
    const QList<Case> cases {
        { "NUL after the sample", "a.txt", lateNul, "b.txt", "a", DiffMode::Text },
        { "NUL inside the sample", "a.txt", earlyNul, "b.txt", "a", DiffMode::Binary },
        { "UTF-16 with mark", "a.txt", utf16, "b.txt", "x", DiffMode::Text },
        { "UTF-16 without mark", "a.txt", utf16.mid(2), "b.txt", "x", DiffMode::Binary },
        { "image name on the right", "a.txt", "x", "b.PNG", "x", DiffMode::Binary },
        { "only a dot and the extension", "a.txt", "x", ".png", "x", DiffMode::Text },
    };
    for (const Case& c : cases) {
        m_files = std::make_shared<MemoryFileSystemProvider>();
        EXPECT_EQ(CompareFiles(c.LeftName, c.Left, c.RightName, c.Right).Mode, c.Expected) << c.Name;
    }
}

TEST_F(FileDiffServiceTest, TwoEmptyFilesAreIdenticalText)
{
    const FileDiff diff = CompareFiles(QStringLiteral("a"), {}, QStringLiteral("b"), {});
    // The defaults of FileDiff must therefore describe two empty texts, encoding name and newline
    // included; changing one of them breaks this equality.
    EXPECT_EQ(diff, FileDiff {});
    EXPECT_EQ(diff.Left.EncodingName, QStringLiteral("UTF-8"));
    EXPECT_EQ(diff.Right.Newline, QStringLiteral("\n"));
}

TEST_F(FileDiffServiceTest, BinaryOffsetsAndLengths)
{
    QByteArray big(100'000, 'q');
    big[0] = '\0';
    QByteArray bigOther = big;
    bigOther[70'000] = 'z';
    struct Case
    {
        QByteArray Left;
        QByteArray Right;
        BinaryComparison Expected;
    };
    // Expected holds equality, the first differing offset or -1, and both lengths. When one file
    // is the start of the other, the offset is the shorter length: 3 for 3 bytes against 4. The
    // explicit lengths are needed because a literal that starts with \0 would otherwise give an
    // empty array.
    const QList<Case> cases {
        { QByteArray("\0bc", 3), QByteArray("\0bd", 3), { false, 2, 3, 3 } },
        { QByteArray("\0bc", 3), QByteArray("\0bcd", 4), { false, 3, 3, 4 } },
        { QByteArray("\0bc", 3), QByteArray("\0bc", 3), { true, -1, 3, 3 } },
        { big, bigOther, { false, 70'000, 100'000, 100'000 } },
        { big, big.left(65'536), { false, 65'536, 100'000, 65'536 } },
    };
    for (const Case& c : cases) {
        m_files = std::make_shared<MemoryFileSystemProvider>();
        const FileDiff diff = CompareFiles(QStringLiteral("a"), c.Left, QStringLiteral("b"), c.Right);
        EXPECT_EQ(diff.Mode, DiffMode::Binary);
        EXPECT_TRUE(diff.Rows.isEmpty());
        ASSERT_TRUE(diff.Binary);
        EXPECT_EQ(*diff.Binary, c.Expected) << ToString(*diff.Binary).toStdString();
    }
}

TEST(FileDiffServiceLocal, SparseFilesOfSeveralGigabytesGiveExactOffsetsAndLengths)
{
    // Removes its folder, large files included, when the test ends.
    QTemporaryDir dir;
    const qint64 size = (qint64(1) << 31) + 131'075; // past every 32-bit count
    const qint64 at = (qint64(1) << 31) + 12'345;
    // Writes only a byte or two and lets resize set the length; the gaps read back as zeros. The
    // files thus differ first at the x, not at the extra last byte of the right one.
    auto make = [&](const QString& name, qint64 length, bool mark) {
        QFile file(dir.filePath(name));
        // EXPECT is used because ASSERT returns without a value, which a lambda that returns a
        // path does not allow.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\0", 1)); // binary from the first byte
        if (mark) {
            file.seek(at);
            file.write("x");
        }
        EXPECT_TRUE(file.resize(length));
        return VfsPath::FromLocal(file.fileName());
    };
    const VfsPath left = make(QStringLiteral("left.bin"), size, true);
    const VfsPath right = make(QStringLiteral("right.bin"), size + 1, false);
    auto local = std::make_shared<LocalFileSystemProvider>();
    const FileDiff diff = FileDiffService().Compare(local, left, local, right, {});
    ASSERT_TRUE(diff.Binary);
    EXPECT_EQ(*diff.Binary, (BinaryComparison { false, at, size, size + 1 }));
}

TEST(FileDiffServiceSteps, NewlineStylesAndLines)
{
    struct Case
    {
        QString Text;
        QStringList Lines;
        QString Newline;
    };
    // The more frequent of \r\n and \n is reported: one against two gives \n, two against one
    // gives \r\n. A lone \r ends a line but leaves the style at \n. A final line end adds no empty
    // line, so "a\n\n" has two lines and "" has none.
    const QList<Case> cases {
        { "a\r\nb\r\n", { "a", "b" }, "\r\n" },
        { "a\nb", { "a", "b" }, "\n" },
        { "a\r\nb\nc\n", { "a", "b", "c" }, "\n" },
        { "a\rb", { "a", "b" }, "\n" },
        { "a\n\n", { "a", "" }, "\n" },
        { "\n", { "" }, "\n" },
        { "", {}, "\n" },
        { "a\r\nb\r\nc\n", { "a", "b", "c" }, "\r\n" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileDiffService::SplitLines(c.Text), c.Lines) << c.Text.toStdString();
        EXPECT_EQ(FileDiffService::DetectNewline(c.Text), c.Newline) << c.Text.toStdString();
    }
}

TEST_F(FileDiffServiceTest, TextSidesCarryTheirEncodingAndCounts)
{
    // Line ends and encodings are not part of the lines, so "one" matches; "two" against "TWO" is
    // Changed and "three" is Added, three rows in all.
    const FileDiff diff = CompareFiles(QStringLiteral("a.txt"), QByteArray("\xEF\xBB\xBFone\r\ntwo\r\n"),
        QStringLiteral("b.txt"), Utf16LeWithBom(QStringLiteral("one\nTWO\nthree\n")));
    EXPECT_EQ(diff.Mode, DiffMode::Text);
    EXPECT_EQ(diff.Left.EncodingName, QStringLiteral("UTF-8 (BOM)"));
    EXPECT_TRUE(diff.Left.HasBom);
    EXPECT_EQ(diff.Left.Newline, QStringLiteral("\r\n"));
    EXPECT_EQ(diff.Right.EncodingName, QStringLiteral("UTF-16 LE"));
    EXPECT_EQ(diff.Right.Newline, QStringLiteral("\n"));
    ASSERT_EQ(diff.Rows.size(), 3);
    EXPECT_EQ(diff.Rows[0].LeftText, QStringLiteral("one"));
    EXPECT_EQ(diff.Changed, 1);
    EXPECT_EQ(diff.Added, 1);
    EXPECT_EQ(diff.Removed, 0);
    EXPECT_TRUE(diff.Left.DecodedCleanly);

    // An odd byte at the end of UTF-16 does not decode: the side says so.
    m_files = std::make_shared<MemoryFileSystemProvider>();
    // The mark and x take four bytes, so the added y leaves half a code unit at the end.
    const FileDiff broken = CompareFiles(
        QStringLiteral("a.txt"), Utf16LeWithBom(QStringLiteral("x")) + 'y', QStringLiteral("b.txt"), "x");
    EXPECT_FALSE(broken.Left.DecodedCleanly);
    EXPECT_TRUE(broken.Right.DecodedCleanly);
}

// UTF-8 on both sides is compared by its bytes: the rows must be those of the decoded texts.
TEST_F(FileDiffServiceTest, Utf8SidesGiveTheRowsOfTheirTexts)
{
    struct Case
    {
        const char* Name;
        QByteArray Left;
        QByteArray Right;
        bool LeftClean;
        bool RightClean;
    };
    // Marks stand in a literal of their own because a hex escape takes in every hex digit that
    // follows, and a is one. Marks at the very start are dropped, even two of them, while one
    // before a later line remains part of that line.
    const QList<Case> cases {
        { "both empty", "", "", true, true },
        { "left empty", "", "a\nb\n", true, true },
        { "right empty", "a\nb", "", true, true },
        { "no final line feed", "a\nb", "a\nb\n", true, true },
        { "CRLF against LF", "a\r\nb\r\n", "a\nb\n", true, true },
        { "lone carriage returns", "a\rb\rc", "a\nx\nc", true, true },
        { "every line changed", "a\nb\nc\n", "x\ny\nz\n", true, true },
        { "marks on one side",
            "\xEF\xBB\xBF\xEF\xBB\xBF"
            "a\nb\n",
            "a\nb\n", true, true },
        { "mark starting a later line",
            "x\n\xEF\xBB\xBF"
            "y\n",
            "x\ny\n", true, true },
    };
    for (const Case& c : cases) {
        m_files = std::make_shared<MemoryFileSystemProvider>();
        const FileDiff diff = CompareFiles(QStringLiteral("a.txt"), c.Left, QStringLiteral("b.txt"), c.Right);
        // Builds the expected lines by another route: decode everything, drop the leading marks,
        // then split. The loop works whether or not fromUtf8 has already removed the first mark.
        auto linesOf = [](const QByteArray& bytes) {
            QString text = QString::fromUtf8(bytes);
            while (text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
            return FileDiffService::SplitLines(text);
        };
        EXPECT_EQ(diff.Rows, FileDiffEngine::Diff(linesOf(c.Left), linesOf(c.Right))) << c.Name;
        EXPECT_EQ(diff.Left.DecodedCleanly, c.LeftClean) << c.Name;
        EXPECT_EQ(diff.Right.DecodedCleanly, c.RightClean) << c.Name;
        EXPECT_EQ(diff.Left.Newline, FileDiffService::DetectNewline(QString::fromUtf8(c.Left))) << c.Name;
    }

    // Encoded surrogates only look like UTF-8: the side is Latin-1, and decodes cleanly.
    m_files = std::make_shared<MemoryFileSystemProvider>();
    // ED A0 80 would encode the surrogate U+D800, which valid UTF-8 excludes, while C3 A9 is a
    // valid character; each side gets its own encoding.
    const QByteArray left("a\n\xED\xA0\x80\nc\n");
    const QByteArray right("a\n\xC3\xA9\n");
    const FileDiff diff = CompareFiles(QStringLiteral("a.txt"), left, QStringLiteral("b.txt"), right);
    EXPECT_EQ(diff.Left.EncodingName, QStringLiteral("Latin-1"));
    EXPECT_EQ(diff.Right.EncodingName, QStringLiteral("UTF-8"));
    EXPECT_TRUE(diff.Left.DecodedCleanly);
    EXPECT_TRUE(diff.Right.DecodedCleanly);
    EXPECT_EQ(diff.Rows,
        FileDiffEngine::Diff(FileDiffService::SplitLines(QString::fromLatin1(left)),
            FileDiffService::SplitLines(QString::fromUtf8(right))));
}

TEST_F(FileDiffServiceTest, TextIsComparedOnItsFirst16MiB)
{
    const qint64 cap = FileDiffService::TextCap;
    // A file of exactly the cap is not truncated; one more byte sets the flag. Both sizes leave
    // cap characters, one per byte, in a single line that pairs with "b" in one row.
    for (const qint64 size : { cap, cap + 1 }) {
        m_files = std::make_shared<MemoryFileSystemProvider>();
        const FileDiff diff = CompareFiles(QStringLiteral("a"), QByteArray(size, 'a'), QStringLiteral("b"), "b\n");
        EXPECT_EQ(diff.LeftTruncated, size > cap) << size;
        EXPECT_FALSE(diff.RightTruncated);
        ASSERT_EQ(diff.Rows.size(), 1);
        EXPECT_EQ(diff.Rows[0].LeftText->size(), cap);
    }
}

TEST_F(FileDiffServiceTest, ProviderErrorsAndCancellationReachTheCaller)
{
    m_files->AddFile(QStringLiteral("/a"), "a");
    // The left file exists, so it is the missing right one that raises the error, which must
    // arrive with its type intact.
    EXPECT_THROW(m_service.Compare(m_files, m_files->PathOf(QStringLiteral("/a")), m_files,
                     m_files->PathOf(QStringLiteral("/missing")), {}),
        FileNotFoundError);
    CancellationSource source;
    source.request_stop();
    EXPECT_THROW(
        CompareFiles(QStringLiteral("x"), "1", QStringLiteral("y"), "2", source.get_token()), OperationCanceledError);
    m_files = std::make_shared<MemoryFileSystemProvider>();
    m_files->AddFile(QStringLiteral("/a"), "a");
    // result() waits for the comparison to finish; a one-line file against itself gives one row.
    auto future = m_service.CompareAsync(
        m_files, m_files->PathOf(QStringLiteral("/a")), m_files, m_files->PathOf(QStringLiteral("/a")), {});
    EXPECT_EQ(future.result().Rows.size(), 1);
}

} // namespace

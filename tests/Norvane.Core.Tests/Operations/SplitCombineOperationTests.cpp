/*
 * Splits files into numbered parts, joins them again and compares the bytes, file names, messages
 * and job states that come out. The usual path is Write for a source, Split for the parts and
 * perhaps a .crc file, some damage or removal, then Combine and Read. Paths are relative to a
 * temporary folder, and cases that share a test use subfolders so that results do not mix. The
 * parsers for part names and checksum text are also called directly, without touching a disk.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/CombineOperation.h"
#include "Norvane.Core/Operations/OperationErrors.h"
#include "Norvane.Core/Operations/SplitOperation.h"
#include "Support/MemoryFileSystemProvider.h"
#include "Support/ScriptedResolver.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace Norvane;

namespace {

// GoogleTest builds a new instance for each test, so no part or checksum file carries over to the
// next one. Helpers that use ASSERT macros return void because such a macro contains a plain
// return; a failed ASSERT leaves the helper, not the test that called it.
class SplitCombineTest : public ::testing::Test
{
protected:
    QString P(const QString& relative) const { return m_dir.filePath(relative); }
    VfsPath L(const QString& relative) const { return VfsPath::FromLocal(P(relative)); }

    // Creates the parent folders first, as QFile::open does not make them, and truncates a file
    // that is already there. One test relies on the latter to put a damaged part back under its
    // old name.
    void Write(const QString& relative, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(P(relative)).absolutePath());
        QFile f(P(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Gives an empty array both for an empty file and for one that cannot be opened. A match with
    // non-empty content thus also proves that the file exists.
    QByteArray Read(const QString& relative) const
    {
        QFile f(P(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Leaves out subfolders but includes hidden files, so a leftover with a hidden name would show
    // up. Sorting by name puts data.bin.001 before data.bin.crc, which the expected lists depend
    // on.
    QStringList Files(const QString& folder) const
    {
        return QDir(P(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The outcome is read afterwards from State, ErrorMessage and Error, since the failures tested
    // here end up in the job instead of leaving Run as exceptions.
    void RunJob(FileOperationBase& job, std::shared_ptr<IConflictResolver> resolver = nullptr)
    {
        job.Run(resolver ? std::move(resolver) : std::make_shared<AutoSkipConflictResolver>(), {});
    }

    // Demands completion, so a test that expects a split to fail has to build its SplitOperation
    // itself. The crc flag decides whether a .crc file is written next to the parts.
    void Split(const QString& source, const QString& targetFolder, qint64 pieceSize, bool crc = true)
    {
        QDir().mkpath(P(targetFolder));
        SplitOperation job(m_local, L(source), m_local, L(targetFolder), pieceSize, crc);
        RunJob(job);
        ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    }

    // Runs a combine and returns the job's error message ("" when it completed).
    QString Combine(
        const QString& selectedPart, const QString& targetFolder, std::shared_ptr<IConflictResolver> resolver = nullptr)
    {
        QDir().mkpath(P(targetFolder));
        CombineOperation job(m_local, L(selectedPart), m_local, L(targetFolder));
        RunJob(job, std::move(resolver));
        if (job.State() == OperationState::Completed)
            return {};
        // A job that did not complete must be Faulted; a different end state fails the test here.
        // EXPECT is used because ASSERT cannot return from a function with a QString result.
        EXPECT_EQ(job.State(), OperationState::Faulted);
        return job.ErrorMessage();
    }

    QTemporaryDir m_dir;
    std::shared_ptr<LocalFileSystemProvider> m_local = std::make_shared<LocalFileSystemProvider>();
};

// The same size and seed give the same bytes, so a failing case can be repeated. Varied content
// matters: parts joined in the wrong order would go unnoticed in a file of equal bytes.
QByteArray RandomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : data)
        c = char(random.bounded(256));
    return data;
}

TEST_F(SplitCombineTest, SplitThenCombineGivesTheSameBytes)
{
    const qint64 piece = 1000;
    // Sizes on both sides of a piece boundary: 999 and 1000 bytes give one part, 1001 gives two,
    // 2000 gives exactly two, and 5003 gives five full parts and one of 3 bytes.
    const qint64 sizes[] = { 0, 1, piece - 1, piece, piece + 1, 2 * piece, 5 * piece + 3 };
    for (const qint64 size : sizes) {
        SCOPED_TRACE(size);
        const QString folder = QStringLiteral("case-%1").arg(size);
        const QByteArray content = RandomBytes(size, quint32(size) + 1);
        Write(folder + QStringLiteral("/data.bin"), content);
        Split(folder + QStringLiteral("/data.bin"), folder + QStringLiteral("/parts"), piece);

        // Rounds up: 5003 bytes give (5003 + 999) / 1000 = 6 parts. Zero needs its own branch
        // because the formula gives 0, while an empty source still produces one empty part.
        const qint64 count = size == 0 ? 1 : (size + piece - 1) / piece;
        QStringList expected;
        for (qint64 k = 1; k <= count; ++k)
            expected << QStringLiteral("data.bin.%1").arg(k, 3, 10, QLatin1Char('0'));
        expected << QStringLiteral("data.bin.crc");
        EXPECT_EQ(Files(folder + QStringLiteral("/parts")), expected);
        // The last part is left out, as it may be shorter. Part numbers start at 1, hence the
        // index k - 1, and the .crc name sits behind the parts at index count.
        for (qint64 k = 1; k < count; ++k)
            EXPECT_EQ(QFileInfo(P(folder + QStringLiteral("/parts/") + expected[k - 1])).size(), piece);

        // Any part may be the selected one.
        const QString selected = folder + QStringLiteral("/parts/") + expected[count - 1];
        EXPECT_EQ(Combine(selected, folder + QStringLiteral("/joined")), QString());
        EXPECT_EQ(Read(folder + QStringLiteral("/joined/data.bin")), content);
    }
}

TEST_F(SplitCombineTest, CrcFileHasExactlyTheseBytes)
{
    // Nine bytes in pieces of 4 give parts of 4, 4 and 1, so part 003 holds the single byte 9.
    // CBF43926 is the well-known CRC-32 check value for this input, taken over the whole file and
    // not per part.
    Write(QStringLiteral("check.txt"), "123456789");
    Split(QStringLiteral("check.txt"), QStringLiteral("out"), 4);
    EXPECT_EQ(Read(QStringLiteral("out/check.txt.crc")), "filename=check.txt\r\nsize=9\r\ncrc32=CBF43926\r\n");
    EXPECT_EQ(Read(QStringLiteral("out/check.txt.003")), "9");

    // An empty source still makes a valid set: one zero-length part, and the CRC-32 of no data,
    // which is 0 and is written as eight digits.
    Write(QStringLiteral("empty"), QByteArray());
    Split(QStringLiteral("empty"), QStringLiteral("zero"), 10);
    EXPECT_EQ(
        Files(QStringLiteral("zero")), (QStringList { QStringLiteral("empty.001"), QStringLiteral("empty.crc") }));
    EXPECT_EQ(Read(QStringLiteral("zero/empty.crc")), "filename=empty\r\nsize=0\r\ncrc32=00000000\r\n");

    Split(QStringLiteral("check.txt"), QStringLiteral("nocrc"), 100, false);
    EXPECT_EQ(Files(QStringLiteral("nocrc")), QStringList { QStringLiteral("check.txt.001") });
    // The name goes out as UTF-8, so U+00E9 becomes the two bytes C3 A9, and a small CRC is padded
    // with zeros to eight digits.
    EXPECT_EQ(SplitOperation::FormatCrcFile(QStringLiteral("\u00E9.bin"), 1, 0xABu),
        QByteArray("filename=\xC3\xA9.bin\r\nsize=1\r\ncrc32=000000AB\r\n"));
}

TEST_F(SplitCombineTest, ThousandPartsArePaddedToFourDigits)
{
    // One byte per piece makes 1000 parts. The width follows from the total and applies to the
    // first part too; with mixed widths 1000 would sort before 999, and name order would no longer
    // be part order.
    const QByteArray content = RandomBytes(1000, 9);
    Write(QStringLiteral("k.bin"), content);
    Split(QStringLiteral("k.bin"), QStringLiteral("parts"), 1, false);
    const QStringList files = Files(QStringLiteral("parts"));
    ASSERT_EQ(files.size(), 1000);
    EXPECT_EQ(files.first(), QStringLiteral("k.bin.0001"));
    EXPECT_EQ(files.last(), QStringLiteral("k.bin.1000"));
    EXPECT_EQ(Combine(QStringLiteral("parts/k.bin.0500"), QStringLiteral("joined")), QString());
    EXPECT_EQ(Read(QStringLiteral("joined/k.bin")), content);
}

TEST(SplitPartsTest, WidthsAndPartNames)
{
    // The width is the digit count of the number of parts but at least 3, so 999 stays at 3 and
    // 1000 moves to 4.
    const std::pair<qint64, int> widths[] = { { 0, 3 }, { 1, 3 }, { 12, 3 }, { 999, 3 }, { 1000, 4 }, { 12345, 5 } };
    for (const auto& [count, width] : widths)
        EXPECT_EQ(SplitParts::WidthFor(count), width) << count;
    EXPECT_EQ(SplitParts::PartName(QStringLiteral("name"), 12, 3), QStringLiteral("name.012"));

    struct Case
    {
        const char* Name;
        std::optional<SplitPartName> Expected;
    };
    // The text after the last dot must be ASCII digits and the text before it must not be empty.
    // The Arabic-Indic digits in the fifth case would pass a check such as QChar::isDigit.
    // Expected values are base name, digit width and number, in that order. x.000 does parse; it
    // is the combine job that turns part zero down.
    const Case cases[] = {
        { ".001", std::nullopt },
        { "name.", std::nullopt },
        { "name.0a1", std::nullopt },
        { "name", std::nullopt },
        { "name.\u0661\u0662", std::nullopt },
        { "name.12345", SplitPartName { QStringLiteral("name"), 5, 12345 } },
        { "archive.tar.002", SplitPartName { QStringLiteral("archive.tar"), 3, 2 } },
        { "x.000", SplitPartName { QStringLiteral("x"), 3, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitParts::TryParsePart(QString::fromUtf8(c.Name)), c.Expected) << c.Name;
}

TEST_F(SplitCombineTest, ExactMultipleLeavesNoEmptyPartAndStalePartsOfAnEarlierSplitGo)
{
    const QByteArray content = RandomBytes(5000, 3);
    Write(QStringLiteral("big.bin"), content);
    Split(QStringLiteral("big.bin"), QStringLiteral("parts"), 1000);
    // 5000 bytes in pieces of 1000 give five parts and no empty sixth one; the sixth entry is the
    // .crc file.
    EXPECT_EQ(Files(QStringLiteral("parts")).size(), 6);

    // Fewer, larger pieces into the same folder: 004 and 005 of the first split must not
    // survive to be joined to the new 001 to 003.
    Split(QStringLiteral("big.bin"), QStringLiteral("parts"), 2000);
    EXPECT_EQ(Files(QStringLiteral("parts")),
        (QStringList { QStringLiteral("big.bin.001"), QStringLiteral("big.bin.002"), QStringLiteral("big.bin.003"),
            QStringLiteral("big.bin.crc") }));
    EXPECT_EQ(Combine(QStringLiteral("parts/big.bin.002"), QStringLiteral("joined")), QString());
    EXPECT_EQ(Read(QStringLiteral("joined/big.bin")), content);

    Split(QStringLiteral("big.bin"), QStringLiteral("exact"), 2500, false);
    EXPECT_EQ(
        Files(QStringLiteral("exact")), (QStringList { QStringLiteral("big.bin.001"), QStringLiteral("big.bin.002") }));
}

TEST_F(SplitCombineTest, GapsAreRefusedInsteadOfJoiningWhatComesBeforeThem)
{
    const QByteArray content = RandomBytes(4000, 5);
    Write(QStringLiteral("g.bin"), content);
    Split(QStringLiteral("g.bin"), QStringLiteral("parts"), 1000);
    ASSERT_TRUE(QFile::remove(P(QStringLiteral("parts/g.bin.003"))));

    // From 001 the message names both the missing part and the higher one that proves a gap rather
    // than the end of the set. From 004 the selection itself is that higher part, so the message
    // is shorter.
    EXPECT_EQ(Combine(QStringLiteral("parts/g.bin.001"), QStringLiteral("a")),
        QStringLiteral("Part 'g.bin.003' is missing, but 'g.bin.004' exists, so the parts cannot be combined."));
    EXPECT_EQ(Combine(QStringLiteral("parts/g.bin.004"), QStringLiteral("b")),
        QStringLiteral("Part 'g.bin.003' is missing, so the parts cannot be combined."));
    // The refusal leaves no output: a truncated g.bin in the target folder could be mistaken for
    // the whole file.
    EXPECT_FALSE(QFile::exists(P(QStringLiteral("a/g.bin"))));

    // Without the higher part the set simply ends; the CRC file's size then tells.
    ASSERT_TRUE(QFile::remove(P(QStringLiteral("parts/g.bin.004"))));
    // Parts 001 and 002 give 2000 bytes, and with no higher part left there is no gap to detect.
    // The joined file stays in the new folder although the job fails.
    EXPECT_EQ(Combine(QStringLiteral("parts/g.bin.001"), QStringLiteral("c")),
        QStringLiteral("Combined size 2000 does not match the expected 4000: a part may be missing or corrupt."));
    EXPECT_EQ(Read(QStringLiteral("c/g.bin")), content.left(2000));
}

TEST_F(SplitCombineTest, VerificationAgainstTheCrcFile)
{
    const QByteArray content = "123456789";
    struct Case
    {
        const char* What;
        QByteArray CrcFile;
        QString Error;
    };
    // An absent line skips its check, as in the size-only case, whereas crc32= with nothing behind
    // it counts as a checksum that does not match. Keys and values are trimmed. The UTF-16 text is
    // 14 characters, so 28 bytes, and its length is passed because QByteArray would otherwise stop
    // at the first NUL. Before a digit the NUL is spelled \000, since a shorter escape would
    // swallow that digit.
    const Case cases[] = {
        { "lower-case digits", "filename=v\r\nsize=9\r\ncrc32=cbf43926\r\n", {} },
        { "LF line ends", "filename=v\nsize=9\ncrc32=CBF43926\n", {} },
        { "byte-order mark and padding", "\xEF\xBB\xBF  size =  +9 \r\n crc32 = CBF43926\r\n", {} },
        { "UTF-16 with mark",
            QByteArray("\xFF\xFE", 2) + QByteArray("c\0r\0c\0003\0002\0=\0C\0B\0F\0004\0003\0009\0002\0006\0", 28),
            {} },
        { "only a size", "size=9\r\n", {} },
        { "wrong CRC", "size=9\r\ncrc32=00000000\r\n",
            QStringLiteral("Combined CRC-32 does not match the checksum file: the data is corrupt.") },
        { "empty CRC", "crc32=\r\n",
            QStringLiteral("Combined CRC-32 does not match the checksum file: the data is corrupt.") },
        { "wrong size", "size=10\r\ncrc32=CBF43926\r\n",
            QStringLiteral("Combined size 9 does not match the expected 10: a part may be missing or corrupt.") },
        { "unparsable size is ignored", "size=nine\r\ncrc32=CBF43926\r\n", {} },
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A folder per case keeps the target name free, so the outcome depends on the checksum
        // file and not on a conflict with an earlier result.
        const QString folder = QStringLiteral("v%1").arg(i++);
        Write(folder + QStringLiteral("/v.001"), content.left(5));
        Write(folder + QStringLiteral("/v.002"), content.mid(5));
        Write(folder + QStringLiteral("/v.crc"), c.CrcFile);
        EXPECT_EQ(Combine(folder + QStringLiteral("/v.001"), folder + QStringLiteral("/out")), c.Error);
        // A failed check leaves a newly created target in place, so the content is compared in the
        // failing cases too.
        EXPECT_EQ(Read(folder + QStringLiteral("/out/v")), content);
    }

    // No CRC file: nothing to check.
    Write(QStringLiteral("none/v.001"), content);
    EXPECT_EQ(Combine(QStringLiteral("none/v.001"), QStringLiteral("none/out")), QString());
}

TEST_F(SplitCombineTest, ACrcFileThatCannotBeReadFailsTheJob)
{
    auto memory = std::make_shared<Testing::MemoryFileSystemProvider>();
    memory->AddFile(QStringLiteral("/p/f.001"), "abc");
    memory->AddFile(QStringLiteral("/p/f.crc"), "size=3\r\n");
    // Had the job treated this error like an absent .crc file, it would report completion without
    // its check. Instead it faults with the provider's own message.
    memory->FailOn(Testing::MemoryFileSystemProvider::Op::OpenRead, QStringLiteral("/p/f.crc"),
        [] { throw AccessDeniedError(QStringLiteral("Access to '/p/f.crc' is denied.")); });
    memory->AddFolder(QStringLiteral("/out"));
    CombineOperation job(
        memory, memory->PathOf(QStringLiteral("/p/f.001")), memory, memory->PathOf(QStringLiteral("/out")));
    RunJob(job);
    EXPECT_EQ(job.State(), OperationState::Faulted);
    EXPECT_EQ(job.ErrorMessage(), QStringLiteral("Access to '/p/f.crc' is denied."));
}

TEST_F(SplitCombineTest, RefusalsAndTheirMessages)
{
    // No file of this name is created, so the refusal rests on the name itself.
    EXPECT_EQ(Combine(QStringLiteral("notapart.txt"), QStringLiteral("o")),
        QStringLiteral("The selected file is not a numbered split part (e.g. name.001)."));
    Write(QStringLiteral("only.002"), "x");
    EXPECT_EQ(Combine(QStringLiteral("only.002"), QStringLiteral("o")),
        QStringLiteral("Part 'only.001' is missing, so the parts cannot be combined."));
    // The name parses with number 0, yet numbering starts at 1. The file only.002 lies in the same
    // folder and is not taken up in its place.
    EXPECT_EQ(Combine(QStringLiteral("only.000"), QStringLiteral("o")), QStringLiteral("No split parts were found."));
    {
        CombineOperation none(m_local, L(QStringLiteral("only.000")), m_local, L(QStringLiteral("o")));
        RunJob(none);
        // Message text does not show the exception type, so the stored error is thrown again and
        // caught by type.
        try {
            std::rethrow_exception(none.Error());
        } catch (const MissingFileError& error) {
            EXPECT_EQ(error.FileName(), L(QStringLiteral("only.000")).ToDisplayText());
        } catch (...) {
            ADD_FAILURE() << "not a MissingFileError";
        }
    }

    // The constructor checks the piece size, so the error arrives before there is a job to run,
    // and x does not have to exist. Catching the base type and then casting shows that the object
    // still carries the offending value.
    try {
        SplitOperation job(m_local, L(QStringLiteral("x")), m_local, L(QStringLiteral("y")), 0, true);
        FAIL();
    } catch (const ArgumentOutOfRangeError& error) {
        EXPECT_EQ(error.ParamName(), QStringLiteral("pieceSize"));
        EXPECT_EQ(error.Message(), QStringLiteral("Piece size must be positive."));
        const auto* carried = dynamic_cast<const ValueOutOfRangeError*>(&error);
        ASSERT_NE(carried, nullptr);
        EXPECT_EQ(carried->ActualValue(), 0);
    }
    try {
        SplitOperation job(m_local, L(QStringLiteral("x")), m_local, L(QStringLiteral("y")), -7, true);
        FAIL();
    } catch (const ValueOutOfRangeError& error) {
        EXPECT_EQ(error.ActualValue(), -7);
    }

    // Unlike a bad piece size, a missing source is found when the job runs: construction succeeds
    // and the failure shows in State and Error.
    SplitOperation missing(m_local, L(QStringLiteral("gone.bin")), m_local, L(QStringLiteral("parts")), 10, true);
    EXPECT_EQ(missing.Title(), QStringLiteral("Split"));
    RunJob(missing);
    EXPECT_EQ(missing.State(), OperationState::Faulted);
    EXPECT_EQ(missing.ErrorMessage(), QStringLiteral("The file to split no longer exists."));
    try {
        std::rethrow_exception(missing.Error());
    } catch (const MissingFileError& error) {
        EXPECT_EQ(error.FileName(), L(QStringLiteral("gone.bin")).ToDisplayText());
    } catch (...) {
        ADD_FAILURE() << "not a MissingFileError";
    }
}

TEST(CombineOperationTest, ParsesTheCrcFileTheSameWayInEveryLocale)
{
    // A default-constructed QLocale copies the current default. It is kept because setDefault
    // affects the whole process and has to be undone.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German groups thousands with a dot, so a locale-aware parser could read 1.000 as 1000; the
    // expected result is no size.
    const auto german = CombineOperation::ParseCrcFile(QStringLiteral("size=1.000\r\ncrc32=ab\r\n"));
    // Keys match in either case. The later size=x does not wipe out -12, and lines with an empty
    // key or no equals sign are passed over.
    const auto plain = CombineOperation::ParseCrcFile(QStringLiteral("SIZE= -12 \nCrc32=\nsize=x\n=5\nnoequals\n"));
    // For a repeated key the last value wins: size 2 and checksum b.
    const auto later = CombineOperation::ParseCrcFile(QStringLiteral("size=1\nsize=2\ncrc32=a\ncrc32=b"));
    QLocale::setDefault(previous);

    EXPECT_EQ(german.Size, std::nullopt);
    EXPECT_EQ(german.Crc, QStringLiteral("ab"));
    EXPECT_EQ(plain.Size, -12);
    EXPECT_EQ(plain.Crc, QString());
    EXPECT_EQ(later.Size, 2);
    EXPECT_EQ(later.Crc, QStringLiteral("b"));
    EXPECT_EQ(CombineOperation::ParseCrcFile(QStringLiteral("size=99999999999999999999")).Size, std::nullopt);
    // 1844674407370955162 * 10 passes 2^64: a parser that checks after the step reads 4.
    EXPECT_EQ(CombineOperation::ParseCrcFile(QStringLiteral("size=18446744073709551620")).Size, std::nullopt);
    // The magnitude 2^63 is one above the largest qint64, so a parser that builds the positive
    // number first and negates it afterwards would refuse this valid minimum.
    EXPECT_EQ(CombineOperation::ParseCrcFile(QStringLiteral("size=-9223372036854775808")).Size,
        std::numeric_limits<qint64>::min());
}

TEST_F(SplitCombineTest, StaleCleanupRemovesOnlyItsOwnPartFiles)
{
    Write(QStringLiteral("report"), RandomBytes(10, 1));
    // Left from an earlier split into more pieces, and things that only carry such names.
    Write(QStringLiteral("out/report.003"), "stale part");
    // A folder whose name looks like a surplus part. Cleanup has to go by file type as well as by
    // name, or the file inside would be lost.
    QDir().mkpath(P(QStringLiteral("out/report.002/inside")));
    Write(QStringLiteral("out/report.002/inside/keep"), "keep");
    Write(QStringLiteral("out/report.crc"), "filename=report\r\nsize=1\r\ncrc32=00000000\r\n");
    // Ten bytes in pieces of 100 need one part, which makes 002 and 003 surplus. The old
    // report.crc must go although no new one is written: its size of 1 would make a later combine
    // of these 10 bytes fail.
    Split(QStringLiteral("report"), QStringLiteral("out"), 100, false);
    EXPECT_EQ(Read(QStringLiteral("out/report.002/inside/keep")), QByteArray("keep"));
    // The stale part and the stale checksum file of an earlier split are gone.
    EXPECT_EQ(Files(QStringLiteral("out")), QStringList { QStringLiteral("report.001") });
}

TEST_F(SplitCombineTest, ACorruptSetNeverReplacesAnExistingFile)
{
    const QByteArray original = RandomBytes(3000, 7);
    Write(QStringLiteral("data"), original);
    Split(QStringLiteral("data"), QStringLiteral("parts"), 1000);
    QByteArray part = Read(QStringLiteral("parts/data.002"));
    // Byte 10 of part 002 is byte 1010 of the joined file. The XOR leaves the total at 3000, so
    // the size check passes and the CRC is what reveals the damage.
    part[10] = char(part[10] ^ 0x55);
    Write(QStringLiteral("parts/data.002"), part);

    // Over an existing file the user chose to replace: it stays exactly as it was, and the
    // error says so.
    Write(QStringLiteral("restore/data"), "the original, still needed");
    const QString error = Combine(
        QStringLiteral("parts/data.001"), QStringLiteral("restore"), std::make_shared<AutoOverwriteConflictResolver>());
    EXPECT_TRUE(error.contains(QStringLiteral("CRC"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("left as it was"))) << error.toStdString();
    EXPECT_EQ(Read(QStringLiteral("restore/data")), QByteArray("the original, still needed"));
    // No partly combined file may remain beside the kept one.
    EXPECT_EQ(Files(QStringLiteral("restore")), QStringList { QStringLiteral("data") });

    // A new target may stay for inspection; the job still fails.
    EXPECT_FALSE(Combine(QStringLiteral("parts/data.001"), QStringLiteral("fresh")).isEmpty());
}

// A file of the combined name in the target folder is asked about like a copy's target:
// kept byte for byte, replaced, or the result written under another name.
TEST_F(SplitCombineTest, AnExistingTargetIsAskedAboutAndKeptUnlessTheUserSaysOtherwise)
{
    using Testing::ScriptedResolver;
    const QByteArray content = RandomBytes(2500, 11);
    const QByteArray theirs = "a different big.log the user still needs";
    Write(QStringLiteral("big.log"), content);
    // Gives parts of 1000, 1000 and 500 bytes. Each case below combines this same set, so
    // combining must leave the parts in place.
    Split(QStringLiteral("big.log"), QStringLiteral("parts"), 1000);

    // Kept is what big.log must hold afterwards, which for overwrite is the joined content.
    // NewFile names the extra file a rename creates and is empty otherwise.
    struct Case
    {
        const char* What;
        ConflictDecision Answer;
        QByteArray Kept;
        QString NewFile;
    };
    const Case cases[] = {
        { "skip", { ConflictAction::Skip, false, std::nullopt }, theirs, {} },
        { "overwrite", { ConflictAction::Overwrite, false, std::nullopt }, content, {} },
        { "rename", { ConflictAction::Rename, false, QStringLiteral("big (2).log") }, theirs,
            QStringLiteral("big (2).log") },
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString folder = QStringLiteral("t%1").arg(i++);
        Write(folder + QStringLiteral("/big.log"), theirs);
        auto resolver = std::make_shared<ScriptedResolver>(QList<ConflictDecision> { c.Answer });
        // A skipped target still counts as completion, so the error text is empty in all three
        // cases.
        EXPECT_EQ(Combine(QStringLiteral("parts/big.log.001"), folder, resolver), QString());
        // Fatal, because first() on an empty list is invalid. One question covers the whole set,
        // and its source size is the joined 2500 bytes, not the 1000 of the selected part.
        ASSERT_EQ(resolver->Asked().size(), 1);
        EXPECT_EQ(resolver->Asked().first().Target.Name, QStringLiteral("big.log"));
        EXPECT_EQ(resolver->Asked().first().Source.Size, content.size());
        EXPECT_EQ(Read(folder + QStringLiteral("/big.log")), c.Kept);
        QStringList expected { QStringLiteral("big.log") };
        if (!c.NewFile.isEmpty()) {
            EXPECT_EQ(Read(folder + QLatin1Char('/') + c.NewFile), content);
            expected.append(c.NewFile);
        }
        // No temporary file is left beside the target.
        QStringList files = Files(folder);
        // Both lists are brought into one order: the new name is appended last, but big (2).log
        // sorts ahead of big.log.
        files.sort();
        expected.sort();
        EXPECT_EQ(files, expected);
    }

    // A free name is not asked about.
    auto resolver = std::make_shared<ScriptedResolver>();
    EXPECT_EQ(Combine(QStringLiteral("parts/big.log.001"), QStringLiteral("free"), resolver), QString());
    EXPECT_TRUE(resolver->Asked().isEmpty());
    EXPECT_EQ(Read(QStringLiteral("free/big.log")), content);
}

} // namespace

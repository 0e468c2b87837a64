/*
 * Pins down the text form of checksum lists: the suffix that goes with an algorithm, the lines
 * that are written, and the lines that reading accepts, normalises or drops. The parse cases put
 * the shared digest into line templates and compare whole entry lists, so a lost, extra or
 * reordered entry fails just as a wrong one does. Everything runs on strings in memory; no digest
 * is computed and no file is opened.
 */
#include "Norvane.Core/Hashing/ChecksumFile.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

// Has to stay in lower case: the upper-case input further down is expected to come back as exactly
// this string.
const QString Sha = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

TEST(ChecksumFile, ExtensionsAndNames)
{
    EXPECT_EQ(ChecksumFile::ExtensionFor(ChecksumAlgorithm::Crc32), QStringLiteral(".crc32"));
    EXPECT_EQ(ChecksumFile::ExtensionFor(ChecksumAlgorithm::Md5), QStringLiteral(".md5"));
    EXPECT_EQ(ChecksumFile::ExtensionFor(ChecksumAlgorithm::Sha256), QStringLiteral(".sha256"));
    // A value outside the enum still gets a suffix, but the table below maps ".sum" to no
    // algorithm, so the fallback does not survive the way back.
    EXPECT_EQ(ChecksumFile::ExtensionFor(static_cast<ChecksumAlgorithm>(7)), QStringLiteral(".sum"));

    const struct
    {
        const char* name;
        std::optional<ChecksumAlgorithm> algorithm;
    } cases[] = {
        { "disk.iso.sha256", ChecksumAlgorithm::Sha256 },
        { "DISK.ISO.SHA256", ChecksumAlgorithm::Sha256 },
        { "a.Md5", ChecksumAlgorithm::Md5 },
        { "x.crc32", ChecksumAlgorithm::Crc32 },
        { ".crc32", ChecksumAlgorithm::Crc32 },
        { "a.sum", std::nullopt },
        { "sha256", std::nullopt },
        { "a.sha256.txt", std::nullopt },
        { "", std::nullopt },
        // Lower-casing leaves the long s as it is; upper-casing would make it an "S".
        { "a.\u017Fha256", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChecksumFile::AlgorithmFromName(QString::fromUtf8(c.name)), c.algorithm) << c.name;
}

TEST(ChecksumFile, FormatWritesOneLinePerEntry)
{
    EXPECT_EQ(ChecksumFile::Format({}), QString());
    // The digest keeps its case and the name its blanks, without quoting, and the last line ends
    // in a line feed too.
    EXPECT_EQ(ChecksumFile::Format({ { QStringLiteral("ab"), QStringLiteral("a b.txt") },
                  { QStringLiteral("CD"), QStringLiteral("sub/c") } }),
        QStringLiteral("ab *a b.txt\nCD *sub/c\n"));
}

TEST(ChecksumFile, ParseReadsEveryAcceptedShape)
{
    const ChecksumEntry expected { Sha, QStringLiteral("a b.txt") };
    // Blanks and stars between digest and name are dropped as a run, so "** a b.txt" yields "a
    // b.txt", while the blank inside the name stays.
    for (const char* line :
        { "%1 *a b.txt", "%1 a b.txt", "%1  a b.txt", "%1 ** a b.txt", "  %1 *a b.txt\r", "\xEF\xBB\xBF%1 *a b.txt" }) {
        QString text = QString::fromUtf8(line).arg(Sha);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1); // the model drops the mark before parsing
        EXPECT_EQ(ChecksumFile::Parse(text), QList<ChecksumEntry> { expected }) << line;
    }
    // Unlike Format, which writes "CD" as given, Parse folds the digest to lower case.
    EXPECT_EQ(ChecksumFile::Parse(Sha.toUpper() + QStringLiteral(" x")),
        QList<ChecksumEntry>({ { Sha, QStringLiteral("x") } }));
}

TEST(ChecksumFile, ParseDropsUnusableLines)
{
    // One arg call fills all four places. A digest alone or followed by "***" has no name, a tab
    // does not separate, and "12g4" and "SHA256" are not hex. The short "ab" passes because the
    // digest's length is not checked, and equal entries are both kept.
    const QString text = QStringLiteral("# comment\n"
                                        "; comment\n"
                                        "\n"
                                        "%1\n"
                                        "%1\tname\n"
                                        "12g4 name\n"
                                        "%1 ***\n"
                                        "SHA256 (name) = %1\n"
                                        "ab *kept\n"
                                        "ab *kept\n")
                             .arg(Sha);
    EXPECT_EQ(ChecksumFile::Parse(text),
        QList<ChecksumEntry>(
            { { QStringLiteral("ab"), QStringLiteral("kept") }, { QStringLiteral("ab"), QStringLiteral("kept") } }));
}

TEST(ChecksumFile, CrLfAndLfListsParseAlikeAndFormatRoundTrips)
{
    // Digests of 64 and 8 digits share one list, and the backslash must come back unescaped.
    const QList<ChecksumEntry> entries { { Sha, QStringLiteral("one.bin") },
        { QStringLiteral("cbf43926"), QStringLiteral("dir\\two words.txt") } };
    const QString text = ChecksumFile::Format(entries);
    EXPECT_EQ(ChecksumFile::Parse(text), entries);
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    EXPECT_EQ(ChecksumFile::Parse(crlf), entries);
}

TEST(ChecksumFile, IsHex)
{
    EXPECT_TRUE(ChecksumFile::IsHex(QStringLiteral("0123456789abcdefABCDEF")));
    // QChar::isDigit would accept the full-width digit, so the check has to compare against the
    // ASCII ranges. An empty string is not hex either.
    for (const char* bad : { "", "0x1", "12 3", "g", "\xEF\xBC\x91" }) // the last: a full-width 1
        EXPECT_FALSE(ChecksumFile::IsHex(QString::fromUtf8(bad))) << bad;
}

TEST(ChecksumFile, EntryPrintsAsARecord)
{
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((ChecksumEntry { QStringLiteral("ab"), QStringLiteral("n") }).ToString(),
        QStringLiteral("ChecksumEntry { ExpectedHash = ab, FileName = n }"));
}

} // namespace

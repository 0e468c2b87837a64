/*
 * Converts between checksum-list text and entries, and between an algorithm and its file
 * extension. Format writes one strict form, whereas Parse accepts looser lines and relies on IsHex
 * to reject those whose first word is not a digest.
 */
#include "Norvane.Core/Hashing/ChecksumFile.h"

namespace Norvane {

QString ChecksumEntry::ToString() const
{
    // The two-argument arg replaces both markers in one pass, so a file name containing "%1" stays
    // as it is.
    return QStringLiteral("ChecksumEntry { ExpectedHash = %1, FileName = %2 }").arg(ExpectedHash, FileName);
}

namespace ChecksumFile {

QString ExtensionFor(ChecksumAlgorithm algorithm)
{
    switch (algorithm) {
    case ChecksumAlgorithm::Crc32:
        return QStringLiteral(".crc32");
    case ChecksumAlgorithm::Md5:
        return QStringLiteral(".md5");
    case ChecksumAlgorithm::Sha256:
        return QStringLiteral(".sha256");
    }
    return QStringLiteral(".sum");
}

std::optional<ChecksumAlgorithm> AlgorithmFromName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    // Lower-cased, not compared ignoring case: upper-casing would make a long s an "s".
    const QString extension = name.mid(dot).toLower();
    // Comparing against ExtensionFor keeps both directions in step: "files.tar.MD5" gives ".md5"
    // and so Md5.
    for (const auto algorithm : { ChecksumAlgorithm::Crc32, ChecksumAlgorithm::Md5, ChecksumAlgorithm::Sha256 }) {
        if (extension == ExtensionFor(algorithm))
            return algorithm;
    }
    return std::nullopt;
}

QString Format(const QList<ChecksumEntry>& entries)
{
    QString text;
    for (const ChecksumEntry& entry : entries) {
        text += entry.ExpectedHash;
        text += QLatin1String(" *");
        text += entry.FileName;
        text += QLatin1Char('\n');
    }
    return text;
}

QList<ChecksumEntry> Parse(const QString& text)
{
    QList<ChecksumEntry> entries;
    for (const QStringView rawLine : QStringView(text).split(QLatin1Char('\n'))) {
        // Trimming also removes the CR of a CR LF ending, which would otherwise become part of the
        // name.
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty() || line.front() == QLatin1Char('#') || line.front() == QLatin1Char(';'))
            continue;
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        if (blank < 0)
            continue;
        const QString digest = line.left(blank).toString();
        qsizetype nameStart = blank + 1;
        // For "ABCD  *a.txt" the first blank is at 4, the scan moves from 5 to 7, and the entry is
        // "abcd" with "a.txt".
        while (nameStart < line.size() && (line[nameStart] == QLatin1Char(' ') || line[nameStart] == QLatin1Char('*')))
            ++nameStart;
        const QString name = line.mid(nameStart).toString();
        // "abcd *" leaves an empty name and is dropped here. The digest may have any number of hex
        // digits, as no algorithm is known at this point.
        if (name.isEmpty() || !IsHex(digest))
            continue;
        entries.append(ChecksumEntry { digest.toLower(), name });
    }
    return entries;
}

bool IsHex(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace ChecksumFile

} // namespace Norvane

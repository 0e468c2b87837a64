/*
 * Turns the text of an FTP directory listing into RemoteEntry values, and converts times to and
 * from the digit form FTP uses. Parse cuts the body into lines and sends each to the
 * machine-readable or the "ls"-style line parser, as its flag says. A line parser answers nullopt
 * both for lines that stand for no item and for lines it cannot read; Parse then tells the two
 * apart, skipping the former and keeping the latter as entries marked Unreadable. Times are taken
 * as UTC, and a missing or unusable one becomes the epoch.
 */
#include "Norvane.Core/FileSystem/Remote/FtpListing.h"

#include "Norvane.Core/Text/FileNameCodec.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

namespace Norvane::FtpListing {

namespace {

DateTimeOffset Epoch()
{
    return DateTimeOffset::FromTimeT(0);
}

DateTimeOffset FromUtc(QDate date, QTime time)
{
    return DateTimeOffset::FromQDateTime(QDateTime(date, time, Qt::UTC));
}

int MonthOf(const QByteArray& name)
{
    static const char* const months[]
        = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
    const QByteArray lower = name.toLower();
    for (int i = 0; i < 12; ++i) {
        if (lower == months[i])
            return i + 1;
    }
    // Zero means no such month; ParseListLine then leaves the date at the epoch.
    return 0;
}

// Lines that stand for no item: LIST's "total 12", and MLSD's lines for the folder itself
// and its parent.
bool IsKnownOtherLine(const QByteArray& line, bool machine)
{
    if (machine) {
        const QByteArray facts = line.left(line.indexOf(' ')).toLower();
        for (const QByteArray& fact : facts.split(';')) {
            if (fact == "type=cdir" || fact == "type=pdir")
                return true;
        }
        return false;
    }
    if (!line.startsWith("total "))
        return false;
    // The rest must be a number: "total 12" is skipped, while "total loss" is reported as
    // unreadable.
    bool number = false;
    line.mid(6).trimmed().toLongLong(&number);
    return number;
}

} // namespace

// Reads "YYYYMMDDHHMMSS" with an optional fraction; nullopt when there are fewer than 14
// characters, a part is not a number, or the date or time does not exist.
std::optional<DateTimeOffset> ParseTimeVal(const QByteArray& text)
{
    const QByteArray digits = text.trimmed();
    if (digits.size() < 14)
        return std::nullopt;
    bool ok = true;
    auto number = [&](int from, int length) {
        bool good = false;
        const int value = digits.mid(from, length).toInt(&good);
        // One bad part spoils the whole result, whichever part it is.
        ok = ok && good;
        return value;
    };
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    QTime time(number(8, 2), number(10, 2), number(12, 2));
    if (!ok || !date.isValid() || !time.isValid())
        return std::nullopt;
    if (digits.size() > 15 && digits[14] == '.') {
        // Padded on the right because these are decimals: ".5" becomes "500", so 500 ms, and
        // ".123456" is cut to 123 ms. An unreadable fraction leaves the whole seconds standing.
        const int millis = digits.mid(15, 3).leftJustified(3, '0').toInt(&ok);
        if (ok)
            time = time.addMSecs(millis);
    }
    return FromUtc(date, time);
}

// Converts to UTC first, as ParseTimeVal reads it back; fractions of a second are dropped.
QByteArray FormatTimeVal(DateTimeOffset time)
{
    return time.ToQDateTime().toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
}

std::optional<RemoteEntry> ParseMlsxLine(const QByteArray& line)
{
    // The first space ends the facts, so later spaces belong to the name: "type=file;size=12; a
    // b.txt" gives the name "a b.txt".
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return std::nullopt;
    const QByteArray facts = line.left(space);
    const QByteArray name = line.mid(space + 1);
    if (name.isEmpty() || !facts.contains('='))
        return std::nullopt;
    RemoteEntry entry;
    entry.Name = DecodeFileName(name);
    entry.Modified = Epoch();
    for (const QByteArray& fact : facts.split(';')) {
        const qsizetype eq = fact.indexOf('=');
        // Also skips the empty piece after the closing ";".
        if (eq < 0)
            continue;
        const QByteArray key = fact.left(eq).toLower();
        const QByteArray value = fact.mid(eq + 1);
        if (key == "type") {
            const QByteArray type = value.toLower();
            if (type == "cdir" || type == "pdir")
                return std::nullopt;
            entry.IsDirectory = type == "dir";
            // Only the first "=" was split off, so "type=OS.unix=slink:/x" arrives here as
            // "os.unix=slink:/x". The flag is only ever raised, since facts may come in any order
            // and another one may have set it.
            entry.IsSymlink = entry.IsSymlink || type.startsWith("os.unix=symlink") || type.startsWith("os.unix=slink");
        } else if (key == "unix.mode") {
            // Servers that stat the item itself may give its whole mode; only the kind bits
            // of a link say anything here (a server that follows links gives the target's).
            QByteArray digits = value.toLower();
            if (digits.startsWith("0o"))
                digits.remove(0, 2);
            bool octal = false;
            const uint mode = digits.toUInt(&octal, 8);
            // The mask keeps the file kind: 0120777 gives 0120000, a link, while 0100644 gives
            // 0100000, a plain file.
            if (octal && (mode & 0170000) == 0120000)
                entry.IsSymlink = true;
        } else if (key == "os.unix") {
            const QByteArray kind = value.toLower();
            entry.IsSymlink = entry.IsSymlink || kind.startsWith("symlink") || kind.startsWith("slink");
        } else if (key == "size") {
            entry.Size = std::max<qint64>(0, value.toLongLong());
        } else if (key == "modify") {
            if (const auto time = ParseTimeVal(value))
                entry.Modified = *time;
        }
    }
    // Done after the loop because the size may come before the type.
    if (entry.IsDirectory)
        entry.Size = 0;
    return entry;
}

// For "-rw-r--r-- 1 u g 12 Jan 5 10:30 a b.txt", field 4 is the size "12", fields 5 to 7 are the
// date, and the name is "a b.txt". `now` is needed only to supply a year that the line leaves out.
std::optional<RemoteEntry> ParseListLine(const QByteArray& line, DateTimeOffset now)
{
    // Nine fields; the name is everything after the eighth, spaces included.
    QList<QByteArray> fields;
    qsizetype pos = 0;
    while (fields.size() < 8) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        const qsizetype start = pos;
        while (pos < line.size() && line[pos] != ' ')
            ++pos;
        if (start == pos)
            return std::nullopt;
        fields.append(line.mid(start, pos - start));
    }
    if (pos >= line.size() || line[pos] != ' ')
        return std::nullopt;
    // Skips exactly one space, so a name that begins with spaces keeps the others.
    QByteArray name = line.mid(pos + 1);
    const char type = fields[0].isEmpty() ? 0 : fields[0].at(0);
    // A kind letter and nine permission characters at least; a longer field, such as one with a
    // trailing "+", passes too.
    if (fields[0].size() < 10 || !QByteArrayView("-dlbcps").contains(type))
        return std::nullopt;
    RemoteEntry entry;
    entry.IsDirectory = type == 'd';
    entry.IsSymlink = type == 'l';
    if (entry.IsSymlink) {
        // A link is listed as "name -> target"; only the part before the first arrow is the name.
        const qsizetype arrow = name.indexOf(" -> ");
        if (arrow >= 0)
            name = name.left(arrow);
    }
    if (name.isEmpty())
        return std::nullopt;
    entry.Name = DecodeFileName(name);
    bool ok = false;
    entry.Size = entry.IsDirectory ? 0 : std::max<qint64>(0, fields[4].toLongLong(&ok));
    const int month = MonthOf(fields[5]);
    const int day = fields[6].toInt();
    entry.Modified = Epoch();
    // Set even when no date can be read, as the column gives minutes at best and names no time
    // zone.
    entry.ModifiedIsApproximate = true;
    if (month > 0 && day > 0) {
        const QByteArray last = fields[7];
        const QDateTime today = now.ToQDateTime().toUTC();
        if (last.contains(':')) {
            const QTime time = QTime::fromString(QString::fromLatin1(last), QStringLiteral("H:mm"));
            // With today at 2024-01-10, "Dec 31" would be 2024-12-31 and so becomes 2023-12-31.
            // The extra day lets a server whose clock or zone is ahead list "Jan 11" without
            // losing a year.
            int year = today.date().year();
            // Recent dates come without a year: one in the future belongs to last year.
            if (QDate(year, month, day) > today.date().addDays(1))
                --year;
            if (QDate(year, month, day).isValid() && time.isValid())
                entry.Modified = FromUtc(QDate(year, month, day), time);
        } else if (const QDate date(last.toInt(), month, day); date.isValid()) {
            // The column held a year instead of a time, so midnight stands in.
            entry.Modified = FromUtc(date, QTime(0, 0));
        }
    }
    return entry;
}

QList<RemoteEntry> Parse(const QByteArray& body, bool machine, DateTimeOffset now)
{
    QList<RemoteEntry> entries;
    for (QByteArray line : body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const std::optional<RemoteEntry> entry = machine ? ParseMlsxLine(line) : ParseListLine(line, now);
        if (!entry) {
            if (!IsKnownOtherLine(line, machine)) {
                // The whole line serves as the name, so the caller can see that something was
                // there.
                RemoteEntry unreadable;
                unreadable.Name = DecodeFileName(line);
                unreadable.Unreadable = true;
                entries.append(unreadable);
            }
            continue;
        }
        // The folder itself and its parent are not items of the listing.
        if (entry->Name == QLatin1String(".") || entry->Name == QLatin1String(".."))
            continue;
        entries.append(*entry);
    }
    return entries;
}

} // namespace Norvane::FtpListing

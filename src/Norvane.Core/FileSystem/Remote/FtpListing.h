#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/Remote/RemoteEntry.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace Norvane::FtpListing {

// One line of an MLSD listing or of an MLST reply ("type=file;size=3;modify=...; name").
// None for the folder itself and its parent ("cdir", "pdir") and for lines without facts.
std::optional<RemoteEntry> ParseMlsxLine(const QByteArray& line);
// One line of a Unix-style LIST ("-rw-r--r-- 1 u g 3 Dec 17 02:45 a.txt"). The time has
// minutes at best (or only a day) and is read as UTC; `now` places a date without a year.
// None for "total" lines and lines in another format.
std::optional<RemoteEntry> ParseListLine(const QByteArray& line, DateTimeOffset now);
// A whole listing body, "." and ".." left out; `machine` picks the MLSD form. A line that
// is neither an item nor a known line of another kind ("total 12") comes back as an
// Unreadable entry named after the line, so the listing can name what it could not read.
QList<RemoteEntry> Parse(const QByteArray& body, bool machine, DateTimeOffset now);
// "YYYYMMDDHHMMSS[.fff]" in UTC (MDTM, MLSD "modify"); none when malformed.
std::optional<DateTimeOffset> ParseTimeVal(const QByteArray& text);
// The same form for MFMT and MDTM with two arguments.
QByteArray FormatTimeVal(DateTimeOffset time);

} // namespace Norvane::FtpListing

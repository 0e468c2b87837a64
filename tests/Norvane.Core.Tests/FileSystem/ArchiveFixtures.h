#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <ctime>
#include <optional>
#include <ostream>

namespace Norvane::Testing {

// One entry to write into a test archive; names are UTF-8 and written as given, so a
// fixture can hold names that a careful writer would refuse.
struct FixtureEntry
{
    QByteArray Name;
    QByteArray Data;
    bool IsDirectory = false;
    std::optional<std::time_t> Modified;
    std::optional<QByteArray> SymlinkTarget;
    // A hard link to the earlier entry of this name, stored without content of its own.
    std::optional<QByteArray> HardlinkTarget;
};

// SevenZipStored: content and headers stored unpacked, headers at once behind the content,
// as the library can read it through a compression stream (without seeking back).
enum class FixtureFormat { Zip, SevenZip, SevenZipStored, Tar, Raw };
enum class FixtureFilter { None, Gzip, Bzip2, Xz };

// Writes an archive with the archive library; throws std::runtime_error on failure.
void WriteArchive(const QString& path, FixtureFormat format, FixtureFilter filter, const QList<FixtureEntry>& entries);

// A 7-Zip archive of a few KiB whose packed header claims 100,000,000 folders and holds
// millions of them: the library builds a table entry for each before it finds the header
// short, gigabytes in all, without reading from us in between. `stub` goes before it, as a
// self-extractor's program does. With plainHeader the header is stored unpacked right behind
// the start header (megabytes, that compress to a few KiB), where the library reads it
// without seeking, so also through a compression stream. Throws std::runtime_error on failure.
void WriteHostileSevenZip(const QString& path, const QByteArray& stub = {}, bool plainHeader = false);

// The parameter of a test run once for each of a few archive forms: the name it is shown by
// (an archive's file name, or a label) and what makes that form.
template <typename T> struct NamedCase
{
    const char* Name;
    T Value;
};
template <typename T> void PrintTo(const NamedCase<T>& c, std::ostream* os)
{
    *os << c.Name;
}

inline FixtureEntry File(const char* name, QByteArray data)
{
    return FixtureEntry { QByteArray(name), std::move(data), false, std::nullopt, std::nullopt, std::nullopt };
}
inline FixtureEntry Folder(const char* name)
{
    return FixtureEntry { QByteArray(name), {}, true, std::nullopt, std::nullopt, std::nullopt };
}

} // namespace Norvane::Testing

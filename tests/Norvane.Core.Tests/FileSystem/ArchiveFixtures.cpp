/*
 * Builds the archives the tests read, in two ways. Ordinary ones go through libarchive's writer,
 * where format, filter and options are set first, the file is opened next, entries follow one by
 * one and closing comes last. The malformed 7-Zip archive is assembled byte by byte in a Python
 * script, whose output is captured and written behind an optional stub. Failures on either path
 * surface as std::runtime_error.
 */
#include "FileSystem/ArchiveFixtures.h"

#include "Norvane.Core/FileSystem/Archive/ScopedUtf8Locale.h"

#include <QFile>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace Norvane::Testing {

namespace {

// Throws only for codes below ARCHIVE_WARN, so a warning lets the fixture go on. The library may
// have no message for an error, hence the "?".
void Check(struct archive* a, int rc, const char* what)
{
    if (rc < ARCHIVE_WARN)
        throw std::runtime_error(std::string(what) + ": " + (archive_error_string(a) ? archive_error_string(a) : "?"));
}

} // namespace

void WriteArchive(const QString& path, FixtureFormat format, FixtureFilter filter, const QList<FixtureEntry>& entries)
{
    // libarchive converts entry names through the current locale, so this is declared first and
    // outlives the writer.
    const ScopedUtf8Locale utf8;
    std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_write_new(), archive_write_free);
    switch (format) {
    case FixtureFormat::Zip:
        Check(a.get(), archive_write_set_format_zip(a.get()), "zip");
        Check(a.get(), archive_write_set_format_option(a.get(), "zip", "hdrcharset", "UTF-8"), "hdrcharset");
        break;
    case FixtureFormat::SevenZip:
        Check(a.get(), archive_write_set_format_7zip(a.get()), "7z");
        break;
    case FixtureFormat::SevenZipStored:
        Check(a.get(), archive_write_set_format_7zip(a.get()), "7z");
        Check(a.get(), archive_write_set_format_option(a.get(), "7zip", "compression", "store"), "7z store");
        break;
    case FixtureFormat::Tar:
        Check(a.get(), archive_write_set_format_pax_restricted(a.get()), "tar");
        break;
    case FixtureFormat::Raw:
        // The raw writer adds no framing and takes a single regular file, so the output is just
        // that entry's bytes passed through the filter.
        Check(a.get(), archive_write_set_format_raw(a.get()), "raw");
        break;
    }
    switch (filter) {
    case FixtureFilter::None:
        break;
    case FixtureFilter::Gzip:
        Check(a.get(), archive_write_add_filter_gzip(a.get()), "gzip");
        // No stored name, as a stream compressed through a pipe has none.
        Check(a.get(), archive_write_set_filter_option(a.get(), "gzip", "timestamp", nullptr), "gzip timestamp");
        break;
    case FixtureFilter::Bzip2:
        Check(a.get(), archive_write_add_filter_bzip2(a.get()), "bzip2");
        break;
    case FixtureFilter::Xz:
        Check(a.get(), archive_write_add_filter_xz(a.get()), "xz");
        break;
    }
    const QByteArray file = QFile::encodeName(path);
    Check(a.get(), archive_write_open_filename(a.get(), file.constData()), "open");
    for (const FixtureEntry& e : entries) {
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(
            archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), e.Name.constData());
        // A directory wins over a symlink target, and a symlink target over a hard link; Data is
        // ignored for the first two.
        if (e.IsDirectory) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
        } else if (e.SymlinkTarget) {
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_perm(entry.get(), 0777);
            archive_entry_set_symlink(entry.get(), e.SymlinkTarget->constData());
        } else {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            archive_entry_set_size(entry.get(), e.Data.size());
            if (e.HardlinkTarget)
                archive_entry_set_hardlink(entry.get(), e.HardlinkTarget->constData());
        }
        // Without a given time the entry gets a fixed one, so it does not depend on when the test
        // runs.
        archive_entry_set_mtime(entry.get(), e.Modified.value_or(1'600'000'000), 0);
        Check(a.get(), archive_write_header(a.get(), entry.get()), "header");
        if (!e.IsDirectory && !e.SymlinkTarget && !e.Data.isEmpty()) {
            // A successful call returns a byte count rather than a status, so a negative result is
            // passed on as ARCHIVE_FATAL to make Check throw.
            if (archive_write_data(a.get(), e.Data.constData(), static_cast<size_t>(e.Data.size())) < 0)
                Check(a.get(), ARCHIVE_FATAL, "data");
        }
    }
    // Closing flushes the filter and writes what the format keeps at its end. Errors there would
    // be lost if this were left to the deleter, which discards its result.
    Check(a.get(), archive_write_close(a.get()), "close");
}

void WriteHostileSevenZip(const QString& path, const QByteArray& stub, bool plainHeader)
{
    // The header claims 100,000,000 folders, which number() writes as F0 00 E1 F5 05, but
    // 4,000,000 three-byte records follow. With its 16 leading bytes it unpacks to 12,000,016
    // bytes, the size the encoded form declares. The start header gives the next header's offset,
    // length and CRC: the offset is len(packed) in the encoded form and 0 in the plain one.
    const QString script = QStringLiteral(
        "import struct, sys, zlib\n"
        "def number(v):\n"
        "    return bytes([v]) if v < 0x80 else b'\\xf0' + struct.pack('<I', v)\n"
        "def header(packed):\n"
        "    return bytes([1, 4, 6, 0, 1, 9, packed, 0, 7, 0x0b]) + number(100000000) + b'\\0'\n"
        "folders = 4000000\n"
        "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
        "packed = c.compress(header(1)) + c.compress(b'\\x01\\x01\\x00' * folders) + c.flush()\n"
        "encoded = (bytes([0x17, 6, 0, 1, 9]) + number(len(packed)) + b'\\0'\n"
        "    + bytes([7, 0x0b, 1, 0, 1, 3, 4, 1, 8, 0x0c]) + number(len(header(1)) + 3 * folders) + b'\\0\\0')\n"
        "body = packed + encoded\n"
        "start = struct.pack('<QQI', len(packed), len(encoded), zlib.crc32(encoded))\n"
        "if sys.argv[1] == 'plain':\n"
        "    # No packed stream can lie before a header at offset 0.\n"
        "    body = header(0) + b'\\x01\\x01\\x00' * folders\n"
        "    start = struct.pack('<QQI', 0, len(body), zlib.crc32(body))\n"
        "sys.stdout.buffer.write(b'7z\\xbc\\xaf\\x27\\x1c\\0\\x04' + struct.pack('<I', zlib.crc32(start))\n"
        "    + start + body)\n");
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"), script, plainHeader ? QStringLiteral("plain") : QStringLiteral("encoded") });
    // This wait also fails if python3 never started. QProcess buffers the output meanwhile, so
    // megabytes of it cannot block the script.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        throw std::runtime_error(
            "python3 could not write the hostile archive: " + python.readAllStandardError().toStdString());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(stub + python.readAllStandardOutput()) < 0)
        throw std::runtime_error("could not write " + path.toStdString());
}

} // namespace Norvane::Testing

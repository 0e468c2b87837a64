#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Archive/ScopedUtf8Locale.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QFile>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>

#include <ctime>

namespace Norvane {

namespace {

constexpr size_t ReadBlockSize = 64 * 1024;

// The entry's time in the local offset of that instant, as the listing shows it.
DateTimeOffset LocalTime(time_t seconds, long nanoseconds)
{
    struct tm parts
    {
    };
    localtime_r(&seconds, &parts);
    timespec ts {};
    ts.tv_sec = seconds;
    ts.tv_nsec = nanoseconds;
    const DateTimeOffset utc = DateTimeOffset::FromTimespec(ts);
    return { utc.UtcTicks(), static_cast<int>(parts.tm_gmtoff / 60) };
}

QString DecodeName(struct archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    // No conversion to UTF-8 was possible: keep valid UTF-8 as it is, else take the bytes
    // one per character so that every name still shows (and stays distinct).
    const char* raw = archive_entry_pathname(entry);
    if (!raw)
        return {};
    const QByteArray bytes(raw);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

} // namespace

ArchiveReader::~ArchiveReader()
{
    if (m_archive)
        archive_read_free(m_archive);
}

void ArchiveReader::ThrowLibraryError(const char* fallback) const
{
    const char* message = m_archive ? archive_error_string(m_archive) : nullptr;
    throw IoError(QString::fromUtf8(message ? message : fallback));
}

// Registered one by one, never "all": the catch-all also registers filters that start an
// external program (lrzip, lzop, grzip, and any whose library is missing), and the mtree
// format, which takes a text file of a few words per line for a manifest of files.
static void RegisterFiltersAndFormats(struct archive* a)
{
    // Built into the library or linked to it; each is used only when its library is there,
    // since without it the library would fall back to an external program.
    archive_read_support_filter_compress(a);
    if (archive_zlib_version())
        archive_read_support_filter_gzip(a);
    if (archive_bzlib_version())
        archive_read_support_filter_bzip2(a);
    if (archive_liblzma_version()) {
        archive_read_support_filter_xz(a);
        archive_read_support_filter_lzma(a);
    }
    if (archive_libzstd_version())
        archive_read_support_filter_zstd(a);
    if (archive_liblz4_version())
        archive_read_support_filter_lz4(a);

    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_ar(a);
    // A single compressed file (data.txt.gz) has no archive format of its own.
    archive_read_support_format_raw(a);
}

std::unique_ptr<ArchiveReader> ArchiveReader::Open(const QString& osPath)
{
    const ScopedUtf8Locale utf8;
    std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
    reader->m_archive = archive_read_new();
    if (!reader->m_archive)
        throw IoError(QStringLiteral("Out of memory"));
    RegisterFiltersAndFormats(reader->m_archive);
    const QByteArray path = Platform::EncodePath(osPath);
    if (archive_read_open_filename(reader->m_archive, path.constData(), ReadBlockSize) != ARCHIVE_OK)
        reader->ThrowLibraryError("Could not open the file");
    return reader;
}

bool ArchiveReader::Next(ArchiveEntryHeader& header)
{
    if (m_failed)
        throw IoError(QStringLiteral("The archive reader failed earlier"));
    const ScopedUtf8Locale utf8;
    struct archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(m_archive, &entry);
    if (rc == ARCHIVE_EOF)
        return false;
    if (rc < ARCHIVE_WARN) {
        m_failed = true;
        ThrowLibraryError("Damaged entry header");
    }
    const bool raw = archive_format(m_archive) == ARCHIVE_FORMAT_RAW;
    if (raw && archive_filter_code(m_archive, 0) == ARCHIVE_FILTER_NONE) {
        // Without a compression filter "raw" means the library recognised nothing.
        m_failed = true;
        throw IoError(QStringLiteral("Unrecognized archive format"));
    }
    if (m_nextOrdinal == 0) {
        const int format = archive_format(m_archive) & ARCHIVE_FORMAT_BASE_MASK;
        m_skippingIsCostly = archive_filter_code(m_archive, 0) != ARCHIVE_FILTER_NONE || format == ARCHIVE_FORMAT_7ZIP
            || format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
    }
    ++m_nextOrdinal;
    if (raw) {
        // The library names the content "data"; the provider names it after the file.
        header.RawName.clear();
    } else {
        header.RawName = DecodeName(entry);
        header.RawName.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    header.IsDirectory = archive_entry_filetype(entry) == AE_IFDIR;
    header.SizeKnown = archive_entry_size_is_set(entry) != 0;
    header.Size = header.SizeKnown ? archive_entry_size(entry) : 0;
    header.Modified = archive_entry_mtime_is_set(entry)
        ? LocalTime(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry))
        : DateTimeOffset();
    return true;
}

qint64 ArchiveReader::ReadData(char* buffer, qint64 maxSize)
{
    if (m_failed)
        throw IoError(QStringLiteral("The archive reader failed earlier"));
    if (maxSize <= 0)
        return 0;
    const la_ssize_t n = archive_read_data(m_archive, buffer, static_cast<size_t>(maxSize));
    if (n < 0) {
        m_failed = true;
        ThrowLibraryError("Could not read the entry's content");
    }
    return static_cast<qint64>(n);
}

} // namespace Norvane

#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Archive/ScopedUtf8Locale.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QFile>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>

#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace {

Q_LOGGING_CATEGORY(lcArchiveReader, "norvane.archive")

constexpr size_t ReadBlockSize = 64 * 1024;
// Damaged headers skipped in a row without moving on in the archive before it counts as
// unreadable, so the library cannot resynchronise for ever on the same spot.
constexpr int MaxRetriesInARow = 64;

// How much a reader may read of its file in all before the archive counts as damaged:
// a sound archive reads its file about once (seeking formats read parts of it twice).
constexpr qint64 InputBudgetFactor = 8;
constexpr qint64 InputBudgetExtra = qint64(64) * 1024 * 1024;
// How much a compressed archive may unpack between the end of one entry's content and the
// next header: far more than any header needs, far less than a looping or recursive stream
// unpacks before it is noticed.
constexpr qint64 HeaderAreaBudget = qint64(64) * 1024 * 1024;
constexpr qint64 NoLimit = std::numeric_limits<qint64>::max();
// How much one archive may unpack in all (entry content and the streams around it): a
// floor every sound archive stays under, or, for larger ones, far more than deflate's
// highest ratio (about 1:1032), so only a stream packed inside a stream, or entries that
// share one packed block, reach it.
constexpr qint64 UnpackedBudgetFloor = qint64(1) << 30;
constexpr qint64 UnpackedBudgetRatio = 2048;
// How far the process may grow while a reader works before its archive counts as hostile:
// the library sizes its tables from the archive's own claims. Looked at every few reads.
constexpr qint64 MemoryBudget = qint64(1) << 30;
constexpr qint64 MemoryCheckIntervalNs = 20'000'000;
// How long one wait for input lasts before the token is looked at again.
constexpr int PollMilliseconds = 100;

std::atomic<int> g_liveReaders { 0 };
std::atomic<int> g_openedReaders { 0 };

// The resident size of this process; 0 when it cannot be read.
qint64 ResidentBytes()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128] {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    long long pages = 0;
    long long resident = 0;
    if (std::sscanf(text, "%lld %lld", &pages, &resident) != 2)
        return 0;
    return resident * ::sysconf(_SC_PAGESIZE);
}

qint64 MonotonicNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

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

// The file as the library sees it: every block it asks for passes the cancellation token
// and the budgets, so neither a cancel nor a looping archive waits for the library.
struct ArchiveReader::Source
{
    int Fd = -1;
    CancellationToken Token;
    qint64 Budget = 0;
    qint64 Consumed = 0;
    // How far the unpacked stream may go before the current header area counts as damaged.
    qint64 UnpackedLimit = HeaderAreaBudget;
    // What the archive may unpack in all, what the reader has handed out of entry content,
    // and the memory the process had when the reader opened.
    qint64 UnpackedBudget = UnpackedBudgetFloor;
    qint64 Delivered = 0;
    qint64 MemoryAtOpen = 0;
    qint64 NextMemoryCheck = 0;
    bool Canceled = false;
    bool OverBudget = false;
    std::unique_ptr<char[]> Block { new char[ReadBlockSize] };

    ~Source()
    {
        if (Fd >= 0)
            ::close(Fd);
    }

    bool Stopped(struct archive* a)
    {
        if (Token.stop_requested()) {
            Canceled = true;
            archive_set_error(a, ECANCELED, "Canceled");
            return true;
        }
        if (Consumed > Budget) {
            OverBudget = true;
            archive_set_error(a, EFBIG, "The archive reads far more than its own size; it may be damaged");
            return true;
        }
        if (UnpackedOverLimit(a)) {
            OverBudget = true;
            archive_set_error(a, EFBIG, "The archive unpacks to far more than its entries hold; it may be damaged");
            return true;
        }
        if (UnpackedInAll(a) > UnpackedBudget) {
            OverBudget = true;
            archive_set_error(a, EFBIG, "%s", UnpackedBudgetMessage);
            return true;
        }
        if (OverMemoryBudget()) {
            OverBudget = true;
            archive_set_error(a, ENOMEM, "%s", MemoryBudgetMessage);
            return true;
        }
        return false;
    }

    static constexpr const char* UnpackedBudgetMessage
        = "The archive unpacks to far more than its own size allows; it may be a decompression bomb";
    static constexpr const char* MemoryBudgetMessage
        = "Reading the archive needs far more memory than a sound archive does; it may be damaged";

    // A compression filter's output counts once, whether it is handed out or passed over.
    qint64 UnpackedInAll(struct archive* a) const
    {
        const qint64 filtered = archive_filter_count(a) > 1 ? qint64(archive_filter_bytes(a, 0)) : 0;
        return qMax(filtered, Delivered);
    }

    bool OverMemoryBudget()
    {
        const qint64 now = MonotonicNs();
        if (now < NextMemoryCheck)
            return false;
        NextMemoryCheck = now + MemoryCheckIntervalNs;
        return MemoryAtOpen > 0 && ResidentBytes() - MemoryAtOpen > MemoryBudget;
    }

    // Only a compression filter unpacks: without one the format reads (and seeks in) the
    // file itself, which the input budget already bounds.
    bool UnpackedOverLimit(struct archive* a) const
    {
        return archive_filter_count(a) > 1 && archive_filter_bytes(a, 0) > UnpackedLimit;
    }

    static la_ssize_t Read(struct archive* a, void* data, const void** buffer)
    {
        auto* self = static_cast<Source*>(data);
        for (;;) {
            if (self->Stopped(a))
                return -1;
            const ssize_t n = ::read(self->Fd, self->Block.get(), ReadBlockSize);
            if (n >= 0) {
                self->Consumed += n;
                *buffer = self->Block.get();
                return n;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN) {
                archive_set_error(a, errno, "%s", std::strerror(errno));
                return -1;
            }
            // A pipe or a slow device: wait a little, then look at the token again.
            pollfd ready { self->Fd, POLLIN, 0 };
            ::poll(&ready, 1, PollMilliseconds);
        }
    }

    static la_int64_t Seek(struct archive* a, void* data, la_int64_t offset, int whence)
    {
        auto* self = static_cast<Source*>(data);
        if (self->Stopped(a))
            return ARCHIVE_FATAL;
        const off_t position = ::lseek(self->Fd, offset, whence);
        if (position < 0) {
            archive_set_error(a, errno, "%s", std::strerror(errno));
            return ARCHIVE_FATAL;
        }
        return position;
    }
};

ArchiveReader::ArchiveReader()
{
    ++g_liveReaders;
    ++g_openedReaders;
}

ArchiveReader::~ArchiveReader()
{
    // Before the source: the library may still call back while it closes.
    if (m_archive)
        archive_read_free(m_archive);
    m_source.reset();
    --g_liveReaders;
}

int ArchiveReader::LiveCount()
{
    return g_liveReaders.load();
}

int ArchiveReader::OpenedCount()
{
    return g_openedReaders.load();
}

void ArchiveReader::SetToken(CancellationToken token)
{
    m_source->Token = std::move(token);
}

void ArchiveReader::ThrowLibraryError(const char* fallback) const
{
    if (m_source && m_source->Canceled)
        throw OperationCanceledError();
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

std::unique_ptr<ArchiveReader> ArchiveReader::Open(const QString& osPath, CancellationToken token)
{
    const ScopedUtf8Locale utf8;
    std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
    auto source = std::make_unique<Source>();
    source->Token = std::move(token);
    // Non-blocking, so that a pipe without data cannot hold the read past a cancel.
    source->Fd = ::open(Platform::EncodePath(osPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source->Fd < 0)
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(osPath));
    struct stat info
    {
    };
    const qint64 length = ::fstat(source->Fd, &info) == 0 ? qint64(info.st_size) : 0;
    source->Budget = InputBudgetFactor * length + InputBudgetExtra;
    source->UnpackedBudget
        = qMax(UnpackedBudgetFloor, length > NoLimit / UnpackedBudgetRatio ? NoLimit : length * UnpackedBudgetRatio);
    source->MemoryAtOpen = ResidentBytes();
    reader->m_source = std::move(source);
    reader->m_archive = archive_read_new();
    if (!reader->m_archive)
        throw IoError(QStringLiteral("Out of memory"));
    RegisterFiltersAndFormats(reader->m_archive);
    struct archive* a = reader->m_archive;
    archive_read_set_callback_data(a, reader->m_source.get());
    archive_read_set_read_callback(a, &Source::Read);
    if (S_ISREG(info.st_mode))
        archive_read_set_seek_callback(a, &Source::Seek);
    if (archive_read_open1(a) != ARCHIVE_OK)
        reader->ThrowLibraryError("Could not open the file");
    return reader;
}

bool ArchiveReader::Next(ArchiveEntryHeader& header)
{
    if (m_failed)
        throw IoError(QStringLiteral("The archive reader failed earlier"));
    const ScopedUtf8Locale utf8;
    // The way to the next header passes what is left of this entry's content; beyond that
    // the unpacked bytes are the header area's, which the budget bounds.
    const qint64 unread = m_entrySizeKnown ? qMax<qint64>(0, m_entrySize - m_entryDelivered) : NoLimit;
    const qint64 position = qMax<qint64>(0, archive_filter_bytes(m_archive, 0));
    m_source->UnpackedLimit
        = unread > NoLimit - position - HeaderAreaBudget ? NoLimit : position + unread + HeaderAreaBudget;
    struct archive_entry* entry = nullptr;
    int rc = archive_read_next_header(m_archive, &entry);
    // "Retry" means a damaged header that the library has already stepped over: the entry
    // it returns is no entry at all (it would list under the archive's own name).
    // The library steps over one block per retry (a damaged header, then the blocks of
    // its content), so only retries that move nowhere are limited.
    if (rc == ARCHIVE_RETRY) {
        const char* message = archive_error_string(m_archive);
        qCWarning(lcArchiveReader) << "Skipped damaged data in an archive:" << (message ? message : "");
    }
    for (int stalled = 0; rc == ARCHIVE_RETRY;) {
        const la_int64_t before = archive_filter_bytes(m_archive, 0);
        rc = archive_read_next_header(m_archive, &entry);
        stalled = archive_filter_bytes(m_archive, 0) == before ? stalled + 1 : 0;
        if (rc == ARCHIVE_RETRY && stalled == MaxRetriesInARow) {
            m_failed = true;
            ThrowLibraryError("Too many damaged entry headers");
        }
        // Damaged blocks that the library steps over one by one never call back for input
        // while the unpacked data lasts.
        if (rc == ARCHIVE_RETRY && m_source->Stopped(m_archive)) {
            m_failed = true;
            ThrowLibraryError("Damaged entry header");
        }
    }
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
    // The size is the header's claim; a negative one is no size at all.
    header.SizeKnown = archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0;
    header.Size = header.SizeKnown ? archive_entry_size(entry) : 0;
    header.IsSparse = archive_entry_sparse_count(entry) > 0;
    m_entrySparse = header.IsSparse && header.SizeKnown;
    m_entrySize = header.Size;
    m_entrySizeKnown = header.SizeKnown;
    m_entryDelivered = 0;
    // The content is the reader's to ask for: what it unpacks is bounded by what it reads.
    m_source->UnpackedLimit = NoLimit;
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
    // A sparse entry is never more than its size (the library can pad a hole past it) nor
    // less (it does not supply a trailing hole).
    if (m_entrySparse)
        maxSize = qMin(maxSize, m_entrySize - m_entryDelivered);
    if (maxSize <= 0)
        return 0;
    la_ssize_t n = archive_read_data(m_archive, buffer, static_cast<size_t>(maxSize));
    if (n < 0) {
        m_failed = true;
        ThrowLibraryError("Could not read the entry's content");
    }
    if (n == 0 && m_entrySparse && m_entryDelivered < m_entrySize) {
        n = static_cast<la_ssize_t>(qMin(maxSize, m_entrySize - m_entryDelivered));
        std::memset(buffer, 0, static_cast<size_t>(n));
    }
    m_entryDelivered += n;
    m_source->Delivered += n;
    // Stored content can be handed out without another read of the file.
    if (m_source->Stopped(m_archive)) {
        m_failed = true;
        ThrowLibraryError("Could not read the entry's content");
    }
    return static_cast<qint64>(n);
}

} // namespace Norvane

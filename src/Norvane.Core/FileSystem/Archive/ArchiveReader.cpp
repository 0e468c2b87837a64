#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveHeaderCheck.h"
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
#include <initializer_list>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
// Until the first entry's header has been read the library builds its tables from the
// archive's claims (a 7-Zip header of millions of folders, packed into a few KiB). It then
// gets the file in small slices, so that the budgets below are looked at every few
// hundred bytes of packed header, and may grow the process by far less: no sound
// archive's headers need more than this many times the file's size.
constexpr qint64 HeaderSliceSize = 256;
constexpr qint64 HeaderMemoryFactor = 1024;
constexpr qint64 HeaderMemoryFloor = qint64(64) << 20;
constexpr qint64 HeaderMemoryCheckIntervalNs = 1'000'000;
// Compressed streams unpacked one inside another: two are a .tar.gz compressed again;
// a third is no archive anyone makes, and each one multiplies what the library can do
// between two of our reads (a gzip header whose name never ends, found three streams
// deep, grows the process without end).
constexpr int MaxNestedFilters = 2;
// How much of the start of a stream is looked at to know its compression.
constexpr qint64 SniffSize = 16;
// How long one wait for input lasts before the token is looked at again.
constexpr int PollMilliseconds = 100;

std::atomic<int> g_liveReaders { 0 };

qint64 HeaderMemoryBudgetOf(qint64 length)
{
    return qBound(HeaderMemoryFloor,
        length > MemoryBudget / HeaderMemoryFactor ? MemoryBudget : length * HeaderMemoryFactor, MemoryBudget);
}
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
    bool OwnsFd = true;
    // A regular file is read at its own offset (pread), so that a look at its start and
    // the reader share the descriptor; anything else is read as it comes.
    bool Positioned = false;
    qint64 Offset = 0;
    qint64 Length = 0;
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
    // Until the first header is read: small slices and a tighter memory budget.
    bool HeaderStage = true;
    qint64 HeaderMemoryBudget = HeaderMemoryFloor;
    bool Canceled = false;
    bool OverBudget = false;
    std::unique_ptr<char[]> Block { new char[ReadBlockSize] };
    // What the last read brought and how much of it the library has had.
    qint64 BlockLength = 0;
    qint64 BlockHandedOut = 0;

    ~Source()
    {
        if (Fd >= 0 && OwnsFd)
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
        NextMemoryCheck = now + (HeaderStage ? HeaderMemoryCheckIntervalNs : MemoryCheckIntervalNs);
        return MemoryAtOpen > 0 && ResidentBytes() - MemoryAtOpen > (HeaderStage ? HeaderMemoryBudget : MemoryBudget);
    }

    // Only a compression filter unpacks: without one the format reads (and seeks in) the
    // file itself, which the input budget already bounds.
    bool UnpackedOverLimit(struct archive* a) const
    {
        return archive_filter_count(a) > 1 && archive_filter_bytes(a, 0) > UnpackedLimit;
    }

    // Reads the next block into Block; 0 at the end, -1 with errno set on a failure.
    // Waits for a slow pipe a little at a time, looking at the token in between.
    ssize_t ReadBlock(qint64 at, qint64 room)
    {
        for (;;) {
            if (Token.stop_requested()) {
                Canceled = true;
                errno = ECANCELED;
                return -1;
            }
            const ssize_t n = Positioned ? ::pread(Fd, Block.get() + at, size_t(room), Offset)
                                         : ::read(Fd, Block.get() + at, size_t(room));
            if (n >= 0) {
                Consumed += n;
                Offset += n;
                return n;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return -1;
            pollfd ready { Fd, POLLIN, 0 };
            ::poll(&ready, 1, PollMilliseconds);
        }
    }

    // The first bytes of the file, read ahead of the library (which gets them first).
    QByteArray Start(qint64 size)
    {
        while (BlockLength < size) {
            const ssize_t n = ReadBlock(BlockLength, ReadBlockSize - BlockLength);
            if (n < 0) {
                if (Canceled)
                    throw OperationCanceledError();
                ThrowLastErrno(QStringLiteral("Could not read the archive"));
            }
            if (n == 0)
                break;
            BlockLength += n;
        }
        return QByteArray(Block.get(), qMin(BlockLength, size));
    }

    static la_ssize_t Read(struct archive* a, void* data, const void** buffer)
    {
        auto* self = static_cast<Source*>(data);
        if (self->Stopped(a))
            return -1;
        if (self->BlockHandedOut == self->BlockLength) {
            const ssize_t n = self->ReadBlock(0, ReadBlockSize);
            if (n < 0) {
                if (self->Canceled)
                    archive_set_error(a, ECANCELED, "Canceled");
                else
                    archive_set_error(a, errno, "%s", std::strerror(errno));
                return -1;
            }
            self->BlockLength = n;
            self->BlockHandedOut = 0;
        }
        const qint64 left = self->BlockLength - self->BlockHandedOut;
        const qint64 n = self->HeaderStage ? qMin(left, HeaderSliceSize) : left;
        *buffer = self->Block.get() + self->BlockHandedOut;
        self->BlockHandedOut += n;
        return n;
    }

    static la_int64_t Seek(struct archive* a, void* data, la_int64_t offset, int whence)
    {
        auto* self = static_cast<Source*>(data);
        if (self->Stopped(a))
            return ARCHIVE_FATAL;
        qint64 position = offset;
        if (whence == SEEK_CUR)
            position = self->Offset - (self->BlockLength - self->BlockHandedOut) + offset;
        else if (whence == SEEK_END)
            position = self->Length + offset;
        if (position < 0) {
            archive_set_error(a, EINVAL, "%s", std::strerror(EINVAL));
            return ARCHIVE_FATAL;
        }
        self->Offset = position;
        self->BlockLength = self->BlockHandedOut = 0;
        return position;
    }
};

ArchiveReader::ArchiveReader()
{
    ++g_liveReaders;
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

namespace {

// The compression of a stream from its first bytes, as the library's own bidders tell
// them apart; ARCHIVE_FILTER_NONE for none (or one whose library is missing: without it
// the library would start an external program).
int SniffFilter(const QByteArray& start)
{
    const auto* b = reinterpret_cast<const unsigned char*>(start.constData());
    const qsizetype n = start.size();
    const auto is = [&](std::initializer_list<unsigned char> magic) {
        if (n < qsizetype(magic.size()))
            return false;
        qsizetype i = 0;
        for (const unsigned char c : magic) {
            if (b[i++] != c)
                return false;
        }
        return true;
    };
    if (is({ 0x1f, 0x8b, 0x08 }) && archive_zlib_version())
        return ARCHIVE_FILTER_GZIP;
    if (is({ 0x1f, 0x9d }))
        return ARCHIVE_FILTER_COMPRESS;
    if (n >= 10 && is({ 'B', 'Z', 'h' }) && b[3] >= '1' && b[3] <= '9'
        && (std::memcmp(b + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0
            || std::memcmp(b + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0)
        && archive_bzlib_version())
        return ARCHIVE_FILTER_BZIP2;
    if (is({ 0xfd, '7', 'z', 'X', 'Z', 0x00 }) && archive_liblzma_version())
        return ARCHIVE_FILTER_XZ;
    if ((is({ 0x28, 0xb5, 0x2f, 0xfd })) && archive_libzstd_version())
        return ARCHIVE_FILTER_ZSTD;
    if ((is({ 0x04, 0x22, 0x4d, 0x18 }) || is({ 0x02, 0x21, 0x4c, 0x18 })) && archive_liblz4_version())
        return ARCHIVE_FILTER_LZ4;
    // A bare LZMA stream has no magic: properties, then a dictionary size that the tools
    // write (a power of two, or one and a half of one, from 4 KiB to 128 MiB).
    if (n >= 13 && b[0] <= (4 * 5 + 4) * 9 + 8 && archive_liblzma_version()) {
        const quint32 dictionary = quint32(b[1]) | quint32(b[2]) << 8 | quint32(b[3]) << 16 | quint32(b[4]) << 24;
        for (int bits = 12; bits <= 27; ++bits) {
            if (dictionary == (quint32(1) << bits) || (bits < 27 && dictionary == (quint32(3) << (bits - 1))))
                return ARCHIVE_FILTER_LZMA;
        }
    }
    return ARCHIVE_FILTER_NONE;
}

// Formats one by one, never "all": the catch-all also registers the mtree format, which
// takes a text file of a few words per line for a manifest of files. Filters are never
// registered for bidding: the reader names them itself (see Open), so the library never
// stacks streams, and never one that would start an external program. A 7-Zip archive is
// read only where its headers can be checked first: from a regular file (see Open).
void RegisterFormats(struct archive* a, bool sevenZip)
{
    archive_read_support_format_zip(a);
    if (sevenZip)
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

} // namespace

std::unique_ptr<ArchiveReader> ArchiveReader::Open(const QString& osPath, CancellationToken token)
{
    const ScopedUtf8Locale utf8;
    // Non-blocking, so that a pipe without data cannot hold the read past a cancel.
    const int fd = ::open(Platform::EncodePath(osPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(osPath));
    auto source = std::make_unique<Source>();
    source->Fd = fd;
    source->Token = token;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        source->Positioned = true;
        source->Length = qint64(info.st_size);
    }
    const Layers layers = LayersOf(*source, token);
    if (layers.MayBeSevenZip) {
        // The check reads the file again, which a pipe does not allow.
        if (!source->Positioned)
            throw IoError(QStringLiteral("A 7-Zip archive is read only from a regular file, where its headers can "
                                         "be checked first"));
        ArchiveHeaderCheck::Require(fd, layers.Filters, HeaderMemoryBudgetOf(source->Length), token);
    }
    return OpenSource(std::move(source), layers.Filters, std::move(token), false);
}

ArchiveReader::Layers ArchiveReader::LayersOf(Source& source, CancellationToken token)
{
    Layers layers;
    const QByteArray head = source.Start(SniffSize);
    const int outer = SniffFilter(head);
    if (outer == ARCHIVE_FILTER_NONE) {
        // Read apart from the source: a self-extractor's stub puts the signature beyond its block.
        layers.MayBeSevenZip
            = source.Positioned ? ArchiveHeaderCheck::Applies(source.Fd) : ArchiveHeaderCheck::Applies(head);
        return layers;
    }
    std::vector<int>& filters = layers.Filters;
    filters.push_back(outer);
    // A pipe cannot be read twice: its one stream is unpacked, what it holds is its content
    // (never read as a 7-Zip archive, see RegisterFormats).
    if (!source.Positioned)
        return layers;
    while (true) {
        // The start of the innermost stream so far, through a reader of its own that
        // unpacks nothing more.
        auto look = std::make_unique<Source>();
        look->Fd = source.Fd;
        look->OwnsFd = false;
        look->Positioned = true;
        look->Length = source.Length;
        look->Token = token;
        std::unique_ptr<ArchiveReader> peek = OpenSource(std::move(look), filters, token, true);
        ArchiveEntryHeader header;
        char start[SniffSize];
        qint64 got = 0;
        const bool content = peek->Next(header);
        if (content) {
            for (qint64 n = 1; got < SniffSize && n > 0; got += n)
                n = peek->ReadData(start + got, SniffSize - got);
        }
        const int inner = SniffFilter(QByteArray(start, int(got)));
        if (inner == ARCHIVE_FILTER_NONE) {
            // The library finds a 7-Zip archive in the innermost stream as in a bare file,
            // so it is looked for there the same way: a stub's stream is unpacked up to where
            // the signature can lie, no further.
            qint64 handed = 0;
            layers.MayBeSevenZip = ArchiveHeaderCheck::Applies([&](char* buffer, qint64 maxSize) -> qint64 {
                if (handed < got) {
                    const qint64 n = qMin(maxSize, got - handed);
                    std::memcpy(buffer, start + handed, size_t(n));
                    handed += n;
                    return n;
                }
                if (!content)
                    return 0;
                try {
                    return peek->ReadData(buffer, maxSize);
                } catch (const IoError&) {
                    // A stream damaged here is damaged for the library too: it finds no
                    // signature past the damage.
                    return 0;
                }
            });
            return layers;
        }
        if (int(filters.size()) == MaxNestedFilters)
            throw IoError(QStringLiteral("The archive is a compressed stream packed inside %1 more; it may be a "
                                         "decompression bomb")
                              .arg(filters.size()));
        filters.push_back(inner);
    }
}

std::unique_ptr<ArchiveReader> ArchiveReader::OpenSource(
    std::unique_ptr<Source> source, const std::vector<int>& filters, CancellationToken token, bool rawOnly)
{
    std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
    // A look at a stream's start is no walk of the archive.
    if (!rawOnly)
        ++g_openedReaders;
    source->Token = std::move(token);
    const qint64 length = source->Length;
    source->Budget = InputBudgetFactor * length + InputBudgetExtra;
    source->UnpackedBudget
        = qMax(UnpackedBudgetFloor, length > NoLimit / UnpackedBudgetRatio ? NoLimit : length * UnpackedBudgetRatio);
    source->HeaderMemoryBudget = HeaderMemoryBudgetOf(length);
    source->MemoryAtOpen = ResidentBytes();
    reader->m_source = std::move(source);
    reader->m_archive = archive_read_new();
    if (!reader->m_archive)
        throw IoError(QStringLiteral("Out of memory"));
    struct archive* a = reader->m_archive;
    if (rawOnly)
        archive_read_support_format_raw(a);
    else
        RegisterFormats(a, reader->m_source->Positioned);
    // Named outermost first, each once: the library does not bid for more.
    for (const int filter : filters) {
        if (archive_read_append_filter(a, filter) != ARCHIVE_OK)
            reader->ThrowLibraryError("Unsupported compression");
    }
    archive_read_set_callback_data(a, reader->m_source.get());
    archive_read_set_read_callback(a, &Source::Read);
    if (reader->m_source->Positioned)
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
    m_source->HeaderStage = false;
    if (m_nextOrdinal == 0) {
        const int format = archive_format(m_archive) & ARCHIVE_FORMAT_BASE_MASK;
        m_skippingIsCostly = archive_filter_code(m_archive, 0) != ARCHIVE_FILTER_NONE || format == ARCHIVE_FORMAT_7ZIP
            || format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
        m_readingIsFree = archive_filter_code(m_archive, 0) != ARCHIVE_FILTER_NONE
            && (format == ARCHIVE_FORMAT_TAR || format == ARCHIVE_FORMAT_CPIO || format == ARCHIVE_FORMAT_RAW);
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
    header.SymlinkTarget.reset();
    if (archive_entry_filetype(entry) == AE_IFLNK) {
        const char* utf8 = archive_entry_symlink_utf8(entry);
        const char* raw = utf8 ? utf8 : archive_entry_symlink(entry);
        header.SymlinkTarget = raw ? QString::fromUtf8(raw) : QString();
    }
    header.HardlinkTarget.reset();
    // The size is the header's claim; a negative one is no size at all.
    header.SizeKnown = archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0;
    header.Size = header.SizeKnown ? archive_entry_size(entry) : 0;
    if (header.Size == 0 && !header.IsDirectory && !header.SymlinkTarget) {
        const char* utf8 = archive_entry_hardlink_utf8(entry);
        const char* stored = utf8 ? utf8 : archive_entry_hardlink(entry);
        if (stored) {
            header.HardlinkTarget = QString::fromUtf8(stored);
            header.HardlinkTarget->replace(QLatin1Char('\\'), QLatin1Char('/'));
        }
    }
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

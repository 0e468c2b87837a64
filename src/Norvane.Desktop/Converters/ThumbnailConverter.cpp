/*
 * Serves icon-mode thumbnails from a cache and fills it in the background. Convert filters the
 * row, looks up its key and, on a miss, queues Decode on the disk pool. The watcher's finished
 * handler brings the outcome back to the converter's thread, where Store caches it and announces
 * the path. The cache and the set of running decodes are unlocked, so they must stay on that one
 * thread; Decode touches neither.
 */
#include "Norvane.Desktop/Converters/ThumbnailConverter.h"

#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Threading.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace {

bool HasImageExtension(const QString& name)
{
    static const QStringList extensions { QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
        QStringLiteral(".gif"), QStringLiteral(".bmp"), QStringLiteral(".webp"), QStringLiteral(".ico") };
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    // The dot stays in the extension, as in the list: "trip.old.JPG" gives ".JPG", which matches
    // ".jpg".
    const QStringView extension = QStringView(name).mid(dot);
    for (const QString& known : extensions)
        if (extension.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The cache key: the path as it is, with the listing's size and time of the file.
QString CacheKey(const FileItemViewModel& row, const QString& path)
{
    // A path cannot contain NUL, so the parts cannot run together: path "a1" with size 2 and path
    // "a" with size 12 keep different keys.
    return path + QLatin1Char('\0') + QString::number(row.Size) + QLatin1Char('\0')
        + QString::number(row.Modified.UtcTicks());
}

} // namespace

ThumbnailConverter& ThumbnailConverter::Instance()
{
    // The parent is read on the first call only, so the application object must exist by then.
    static ThumbnailConverter* instance = new ThumbnailConverter(QCoreApplication::instance());
    return *instance;
}

ThumbnailConverter::ThumbnailConverter(QObject* parent)
    : QObject(parent)
{
}

std::optional<QString> ThumbnailConverter::ImagePath(const FileItemViewModel& row)
{
    if (row.IsDirectory || row.IsParent)
        return std::nullopt;
    // Archive members, remote files and search results get no thumbnail.
    if (row.Path.Scheme() != QLatin1String("file") || row.Path.HasContainer() || row.Path.Path().isEmpty())
        return std::nullopt;
    if (!HasImageExtension(row.Path.Name()))
        return std::nullopt;
    return row.Path.ToLocalPath();
}

std::optional<QImage> ThumbnailConverter::Decode(const QString& path)
{
    QByteArray bytes;
    try {
        bytes = Platform::EncodePath(path);
    } catch (const ArgumentError&) {
        return std::nullopt;
    }
    // Non-blocking open and a regular-file check: a FIFO or device named "x.png" must never
    // stall a pool thread.
    const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    // Checks the opened descriptor rather than the path, so the file tested is the one that is
    // read even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    // Once this succeeds the QFile owns the descriptor and closes it; until then each early return
    // must close it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QImageReader reader(&file);
    reader.setAllocationLimit(AllocationLimitMiB);
    // The size is asked for before decoding so that the reader can scale as it reads: 4000x3000
    // becomes 96x72. For 1000x4 the height rounds to 0 and is raised to 1, since an empty size
    // would not scale.
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0)
        reader.setScaledSize(QSize(Width, qMax(1, qRound(double(size.height()) * Width / size.width()))));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Catches images whose size was not known beforehand and which therefore came out unscaled.
    if (image.width() != Width)
        image = image.scaledToWidth(Width, Qt::SmoothTransformation);
    return image;
}

std::optional<QImage> ThumbnailConverter::Convert(const FileItemViewModel& row)
{
    const std::optional<QString> path = ImagePath(row);
    if (!path)
        return std::nullopt;
    const QString key = CacheKey(row, *path);
    // A remembered failure is a hit too: the entry exists but holds no image, so nothing is
    // decoded again.
    if (auto it = m_cache.constFind(key); it != m_cache.cend())
        return *it;
    // Repaints may ask for the same row many times while its decode runs; only the first request
    // starts one.
    if (m_decoding.contains(key))
        return std::nullopt;
    m_decoding.insert(key);
    auto* watcher = new QFutureWatcher<std::optional<QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, path = *path] {
        watcher->deleteLater();
        m_decoding.remove(key);
        const QFuture<std::optional<QImage>> decoded = watcher->future();
        // A decode that ended without a result counts as a failure, because result() must not be
        // called then.
        Store(key, path, decoded.resultCount() > 0 ? decoded.result() : std::nullopt);
    });
    // Set after connecting, so that a decode that finishes quickly cannot have its signal missed.
    watcher->setFuture(RunAsync(ThreadPools::Disk(), [path = *path] { return Decode(path); }));
    return std::nullopt;
}

void ThumbnailConverter::Store(const QString& key, const QString& path, std::optional<QImage> image)
{
    if (m_cache.size() >= CacheLimit)
        m_cache.clear();
    // Stored before the signal, so a view that calls Convert from its handler already finds the
    // entry.
    m_cache.insert(key, std::move(image));
    emit ThumbnailReady(path);
}

} // namespace Norvane

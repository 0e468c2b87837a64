/*
 * Decodes image files into small pictures on a thread pool and keeps the results in memory for
 * painting. A lookup filters the row, searches the finished entries, then the pending keys, and
 * starts a decoding when both miss. The result comes back through a future watcher, leaves the
 * pending set, enters the entries and is announced by a signal. Entries and pending keys are
 * shared without a lock, so lookups belong on the thread the cache lives in.
 */
#include "Norvane.Desktop/Views/ThumbnailCache.h"

#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Threading.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>

#include <fcntl.h>
#include <unistd.h>

namespace Norvane {

namespace {

bool HasImageExtension(const QString& name)
{
    static const QStringList extensions { QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
        QStringLiteral(".gif"), QStringLiteral(".bmp"), QStringLiteral(".webp"), QStringLiteral(".ico") };
    // The last dot decides: "a.tar.PNG" counts as ".png", while a name without a dot is refused.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringView extension = QStringView(name).mid(dot);
    for (const QString& known : extensions) {
        if (extension.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

size_t qHash(const ThumbnailCache::Key& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.Path, key.Size, key.ModifiedTicks);
}

ThumbnailCache& ThumbnailCache::Instance()
{
    // The application object owns the cache, so it must exist before the first call, and the
    // reference ends with it.
    static ThumbnailCache* instance = new ThumbnailCache(QCoreApplication::instance());
    return *instance;
}

ThumbnailCache::ThumbnailCache(QObject* parent)
    : QObject(parent)
{
}

bool ThumbnailCache::IsCandidate(const FileItemViewModel& row)
{
    if (row.IsDirectory || row.IsParent)
        return false;
    const VfsPath path = row.Path();
    return path.Scheme() == QLatin1String("file") && !path.HasContainer() && HasImageExtension(path.Name());
}

ThumbnailCache::Key ThumbnailCache::KeyOf(const FileItemViewModel& row)
{
    return Key { row.Path().Path(), row.Size, row.Modified().UtcTicks() };
}

void ThumbnailCache::Clear()
{
    m_entries.clear();
}

std::optional<QImage> ThumbnailCache::Lookup(const FileItemViewModel& row)
{
    // A null image rather than "none": this row has nothing pending, so there is no Ready to wait
    // for.
    if (!IsCandidate(row))
        return QImage();
    Key key = KeyOf(row);
    if (auto it = m_entries.constFind(key); it != m_entries.cend())
        return *it;
    if (m_pending.contains(key))
        return std::nullopt;
    m_pending.insert(key);
    // A candidate is a local file, so the key's path is the one to read.
    QFuture<QImage> decoded = RunAsync(ThreadPools::Disk(), [path = key.Path] { return Decode(path); });
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before the future is set, so a decoding that is already done still reports its
    // end.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        // Decode reports every failure as a null image; nothing else can arrive here.
        const QFuture<QImage> future = watcher->future();
        m_pending.remove(key);
        Store(key, future.resultCount() > 0 ? future.result() : QImage());
        emit Ready();
    });
    watcher->setFuture(decoded);
    return std::nullopt;
}

void ThumbnailCache::Store(const Key& key, QImage image)
{
    if (m_entries.size() >= MaxEntries)
        m_entries.clear();
    m_entries.insert(key, std::move(image));
}

QImage ThumbnailCache::Decode(const QString& localPath)
{
    try {
        const QByteArray native = Platform::EncodePath(localPath);
        // Opened by its own bytes: a name that is not UTF-8 is still found, and a fifo or
        // device never blocks the pool.
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return {};
        QFile file;
        // From here the QFile closes the descriptor on every return; only a failed open leaves
        // that to be done by hand.
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {};
        }
        if (!file.isSequential() && file.size() == 0)
            return {};
        QImageReader reader(&file);
        reader.setAllocationLimit(AllocationLimitMb);
        const QSize full = reader.size();
        // Scaling happens while reading. A 4000 x 10 image would fit as 96 x 0, which expandedTo
        // raises to 96 x 1; a 16 x 16 one is enlarged to 96 x 96.
        if (full.isValid() && !full.isEmpty())
            reader.setScaledSize(full.scaled(Width, Width, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        QImage image = reader.read();
        if (image.isNull())
            return {};
        // Catches images whose size was unknown before reading and which were therefore read
        // unscaled.
        if (image.width() > Width || image.height() > Width)
            image = image.scaled(Width, Width, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    } catch (const ArgumentError&) {
        return {};
    }
}

} // namespace Norvane

#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace Norvane {

class FileItemViewModel;

// Thumbnails of local image files for the panel's icon mode. Decoding runs on the disk pool,
// never on the UI thread: Convert answers from the cache at once and, for a row not decoded
// yet, starts its decoding and raises ThumbnailReady when the image (or the failure) is in.
// The cache is process-wide, touched only on the UI thread, keyed by the path (compared
// ordinally, as the disk does) together with the size and time of the listing, so a
// replaced image is decoded again. It holds at most CacheLimit entries: the next new one
// first empties it. A failure is remembered, so a broken file is opened once.
class ThumbnailConverter : public QObject
{
    Q_OBJECT
public:
    static constexpr int Width = 96;
    static constexpr int CacheLimit = 512;
    // A bigger image is refused rather than decoded (memory per decode, in MiB).
    static constexpr int AllocationLimitMiB = 128;

    // The converter of the application (a child of the application object).
    static ThumbnailConverter& Instance();
    explicit ThumbnailConverter(QObject* parent = nullptr);

    // The local path of a row that gets a thumbnail: a plain local file (no folder, not the
    // parent row) whose name ends in a known image extension, compared ignoring case.
    static std::optional<QString> ImagePath(const FileItemViewModel& row);
    // Decodes a local file to Width pixels wide (the height keeps the aspect ratio); none
    // for anything that is not a readable regular file holding a decodable image. Blocking;
    // any thread.
    static std::optional<QImage> Decode(const QString& path);

    // The cached thumbnail of a row, or none (no image file, a failed decode, or not
    // decoded yet: then decoding starts and ThumbnailReady follows).
    std::optional<QImage> Convert(const FileItemViewModel& row);
    int CachedCount() const { return m_cache.size(); }

signals:
    // The thumbnail of this path has been decoded (or has failed); views repaint its rows.
    void ThumbnailReady(const QString& path);

private:
    void Store(const QString& key, const QString& path, std::optional<QImage> image);

    QHash<QString, std::optional<QImage>> m_cache;
    QSet<QString> m_decoding;
};

} // namespace Norvane

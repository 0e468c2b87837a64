#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace Norvane {

class FileItemViewModel;

// The small pictures of image files in a panel's thumbnail mode, shared by every panel of
// the process and touched only on the UI thread. Decoding runs on the disk pool, so a slow
// disk or a large image never stalls the window: the first lookup of a file starts its
// decoding and answers "not yet"; Ready tells the views to paint again.
//
// Entries are keyed by the exact path (ordinal: two names that differ in case are two
// files here) together with size and modification time, so a file replaced on disk is
// decoded anew. A failed decoding is remembered, so a broken image is opened once.
class ThumbnailCache : public QObject
{
    Q_OBJECT
public:
    static constexpr int Width = 96;
    // Reached, the cache empties itself; with every picture at most 96 x 96 that bounds it
    // to a few megabytes.
    static constexpr int MaxEntries = 512;
    // The most memory one decoding may take; larger images are refused, not decoded.
    static constexpr int AllocationLimitMb = 64;

    struct Key
    {
        QString Path;
        qint64 Size = 0;
        qint64 ModifiedTicks = 0;
        bool operator==(const Key&) const = default;
    };

    // The cache of the running application.
    static ThumbnailCache& Instance();

    explicit ThumbnailCache(QObject* parent = nullptr);

    // Whether a row can have a picture at all: a local file (not a folder, not the parent
    // row) whose name ends in one of the image extensions, ignoring case.
    static bool IsCandidate(const FileItemViewModel& row);
    static Key KeyOf(const FileItemViewModel& row);

    // The decoded picture, a null image for a file that failed, or none while it is not
    // decoded yet (the decoding is started then, once per key).
    std::optional<QImage> Lookup(const FileItemViewModel& row);
    int Count() const { return static_cast<int>(m_entries.size()); }
    void Clear();

    // Decodes a local image file to fit 96 x 96, keeping its proportions; a null image when
    // it cannot be read or decoded. Blocking: runs on a pool.
    static QImage Decode(const QString& localPath);

signals:
    void Ready();

private:
    void Store(const Key& key, QImage image);

    QHash<Key, QImage> m_entries;
    QSet<Key> m_pending;
};

size_t qHash(const ThumbnailCache::Key& key, size_t seed = 0) noexcept;

} // namespace Norvane

/*
 * Decodes bytes away from the calling thread and reports through a callback, with a running stamp
 * that tells which result still counts.
 */
#include "Norvane.Desktop/Views/Tools/ImageDecoder.h"

#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.Core/Threading.h"

#include <QBuffer>
#include <QImageReader>

namespace Norvane {

ImageDecoder::ImageDecoder(QObject* parent)
    : QObject(parent)
{
}

QImage ImageDecoder::DecodeNow(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    return reader.read();
}

void ImageDecoder::Decode(const QByteArray& bytes, std::function<void(const QImage&)> done)
{
    // Raised before the check for no bytes, so an empty request also outdates a decode still
    // running.
    const quint64 stamp = ++m_stamp;
    if (bytes.isEmpty()) {
        done(QImage());
        return;
    }
    QFuture<QImage> work = RunAsync(ThreadPools::Disk(), [bytes] { return DecodeNow(bytes); });
    ThenOn(this, work, [this, stamp, done = std::move(done)](QFuture<QImage> finished) {
        // With stamps 1 and 2 given out, the first decode finds 2 here and its callback never
        // runs.
        if (stamp != m_stamp)
            return;
        QImage image;
        try {
            // Rethrows what the worker threw; the image then stays null and the callback still
            // runs.
            image = finished.result();
        } catch (const std::exception& error) {
            qWarning("An image could not be decoded: %s", error.what());
        }
        done(image);
    });
}

} // namespace Norvane

#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <functional>

namespace Norvane {

// Decodes image bytes on the disk pool and hands the image to the UI thread; a decode
// overtaken by a newer one (or by Cancel) is dropped, and nothing arrives after the owner
// is gone. Qt's allocation limit stays in force, so a tiny file that declares a huge canvas
// decodes to nothing instead of taking gigabytes. A file that cannot be decoded gives a
// null image.
class ImageDecoder : public QObject
{
    Q_OBJECT
public:
    explicit ImageDecoder(QObject* parent = nullptr);

    // `done` runs on the owner's thread with the image (null on failure or for no bytes).
    void Decode(const QByteArray& bytes, std::function<void(const QImage&)> done);
    void Cancel() { ++m_stamp; }
    static QImage DecodeNow(const QByteArray& bytes);

private:
    quint64 m_stamp = 0;
};

} // namespace Norvane

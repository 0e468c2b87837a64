/*
 * Sorts a file into image, text or binary from its name and a sample of bytes supplied by the
 * caller. The name is tried first, so an image extension decides the matter whatever the sample
 * holds.
 */
#include "Norvane.Core/Content/ContentInspector.h"

#include "Norvane.Core/NameComparer.h"

#include <cstring>

namespace Norvane {

bool ContentInspector::IsLikelyBinary(QByteArrayView sample)
{
    // The empty check keeps a possibly null pointer away from memchr; it also makes an empty file
    // count as text.
    return !sample.isEmpty() && std::memchr(sample.data(), 0, static_cast<size_t>(sample.size())) != nullptr;
}

bool ContentInspector::IsImageName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    const QStringView ext = name.mid(dot + 1);
    static const QString Extensions[]
        = { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
              QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("ico"), QStringLiteral("tiff") };
    const QString extText = ext.toString();
    for (const QString& candidate : Extensions) {
        if (EqualsOrdinalIgnoreCase(extText, candidate))
            return true;
    }
    return false;
}

FileContentKind ContentInspector::ClassifyInitial(QStringView name, QByteArrayView sample, bool textKnown)
{
    if (IsImageName(name))
        return FileContentKind::Image;
    if (textKnown || !IsLikelyBinary(sample))
        return FileContentKind::Text;
    return FileContentKind::Binary;
}

} // namespace Norvane

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Norvane {

// File names as bytes (local disks, SFTP) and as text, without loss: valid UTF-8 decodes as
// usual and each byte that is not part of a valid sequence becomes the lone surrogate
// U+DC80 + (byte - 0x80), which no valid UTF-8 can produce. Encoding turns those
// surrogates back into their bytes, so a name that is not UTF-8 can still be addressed.
QString DecodeFileName(QByteArrayView bytes);

// The bytes of a name or path made by DecodeFileName (or typed by the user). Throws
// ArgumentError for U+0000 (a C call would cut the name short) and for a lone surrogate
// outside U+DC80..U+DCFF, which stands for no byte.
QByteArray EncodeFileName(const QString& text);

// True when the text holds an escaped byte, i.e. the name is not valid UTF-8 on disk.
bool HasEscapedBytes(const QString& text);

} // namespace Norvane

/*
 * Converts a complete buffer with a new converter per call, so no state carries over between
 * calls.
 */
#include "Norvane.Core/Content/TextEncoding.h"

namespace Norvane {

QString TextEncoding::Decode(QByteArrayView bytes) const
{
    QStringDecoder decoder = MakeDecoder();
    return decoder.decode(bytes);
}

QByteArray TextEncoding::Encode(QStringView text) const
{
    QStringEncoder encoder = MakeEncoder();
    return encoder.encode(text);
}

} // namespace Norvane

#pragma once

#include "Norvane.Core/Content/DetectedEncoding.h"

#include <QByteArrayView>

namespace Norvane {

// Guesses the encoding of text from its first bytes: a byte-order mark decides; without
// one, valid UTF-8 is UTF-8 and anything else Latin-1 (which decodes every byte).
class TextEncodingDetector
{
public:
    // sampleMayBeCut: the sample is only the beginning of a longer content, so a character
    // cut off at its end does not count against UTF-8.
    static DetectedEncoding Detect(QByteArrayView sample, bool sampleMayBeCut);

    // Strict: overlong forms, encoded surrogates and values above U+10FFFF are not UTF-8.
    // With sampleMayBeCut a sequence cut off at the end passes when its bytes so far could
    // still begin a valid character.
    static bool IsValidUtf8(QByteArrayView sample, bool sampleMayBeCut);

    // How many bytes at the start are ASCII, found a few words at a time.
    static qsizetype AsciiPrefix(QByteArrayView bytes);
};

} // namespace Norvane

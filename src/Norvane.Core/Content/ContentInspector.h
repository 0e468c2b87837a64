#pragma once

#include "Norvane.Core/Content/FileContentKind.h"

#include <QByteArrayView>
#include <QStringView>

namespace Norvane {

// Decides how a file is first shown: by its name (images) and by a sample of its bytes.
class ContentInspector
{
public:
    // A zero byte anywhere in the sample.
    static bool IsLikelyBinary(QByteArrayView sample);
    // The extension after the last '.' (which is neither first nor last) is one of png,
    // jpg, jpeg, gif, bmp, webp, ico, tiff, in any letter case.
    static bool IsImageName(QStringView name);
    // textKnown: the caller already knows the content is text, typically because the
    // encoding detector found a byte-order mark (UTF-16/32 text is full of zero bytes).
    static FileContentKind ClassifyInitial(QStringView name, QByteArrayView sample, bool textKnown);
};

} // namespace Norvane

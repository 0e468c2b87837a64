#pragma once

#include "Norvane.Core/Content/TextEncoding.h"

#include <QString>

namespace Norvane {

// The outcome of guessing a sample's encoding. Name is the display name ("UTF-8 (BOM)").
struct DetectedEncoding
{
    TextEncoding Encoding;
    QString Name;
    bool HasBom = false;

    bool operator==(const DetectedEncoding&) const = default;
};

} // namespace Norvane

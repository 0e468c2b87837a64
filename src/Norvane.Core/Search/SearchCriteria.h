#pragma once

#include "Norvane.Core/DateTimeOffset.h"

#include <QString>

#include <optional>

namespace Norvane {

// What a search looks for. Masks are separated by ",", ";", blanks or tabs; a non-blank
// NameRegex replaces them. An absent or empty ContentQuery searches no content.
struct SearchCriteria
{
    std::optional<QString> NameMask;
    std::optional<QString> NameRegex;
    std::optional<QString> ContentQuery;
    bool ContentIsRegex = false;
    // Case-sensitive name regex and content; masks always ignore case.
    bool MatchCase = false;
    // Inclusive bounds.
    std::optional<qint64> MinSize;
    std::optional<qint64> MaxSize;
    std::optional<DateTimeOffset> ModifiedAfter;
    std::optional<DateTimeOffset> ModifiedBefore;
    bool Recursive = true;

    bool operator==(const SearchCriteria&) const = default;
};

} // namespace Norvane

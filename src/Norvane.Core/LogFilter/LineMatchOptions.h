#pragma once

#include <QStringList>

#include <cstdint>

namespace Norvane {

enum class PatternCombine : std::int32_t {
    Or = 0,
    And = 1,
};

// One log filter request, as the window's fields give it.
struct LineMatchOptions
{
    QStringList Patterns;
    bool IsRegex = false;
    bool MatchCase = false;
    bool InvertMatch = false;
    bool WholeWord = false;
    PatternCombine Combine = PatternCombine::Or;
    std::int32_t ContextBefore = 0;
    std::int32_t ContextAfter = 0;

    bool operator==(const LineMatchOptions&) const = default;

    // The non-empty patterns in order; blanks-only patterns are real patterns and are kept.
    QStringList EffectivePatterns() const
    {
        QStringList result;
        for (const QString& p : Patterns) {
            if (!p.isEmpty())
                result.append(p);
        }
        return result;
    }
};

} // namespace Norvane

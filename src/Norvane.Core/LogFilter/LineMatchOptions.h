#pragma once

#include <QStringList>

#include <algorithm>
#include <cstdint>

namespace Norvane {

enum class PatternCombine : std::int32_t {
    Or = 0,
    And = 1,
};

// One log filter request, as the window's fields give it.
struct LineMatchOptions
{
    // Context lines beyond this many are not reported: each one waits in memory (up to a
    // 64 KiB line) for the next match, and the results hold them all.
    static constexpr std::int32_t MaxContextLines = 100;

    QStringList Patterns;
    bool IsRegex = false;
    bool MatchCase = false;
    bool InvertMatch = false;
    bool WholeWord = false;
    PatternCombine Combine = PatternCombine::Or;
    std::int32_t ContextBefore = 0;
    std::int32_t ContextAfter = 0;

    bool operator==(const LineMatchOptions&) const = default;

    std::int32_t EffectiveContextBefore() const { return std::clamp(ContextBefore, 0, MaxContextLines); }
    std::int32_t EffectiveContextAfter() const { return std::clamp(ContextAfter, 0, MaxContextLines); }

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

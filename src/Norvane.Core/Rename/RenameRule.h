#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace Norvane {

enum class NameCase : std::int32_t {
    Unchanged = 0,
    Lower = 1,
    Upper = 2,
    Title = 3,
};

QString ToString(NameCase value);

// How a batch rename builds each new name: templates of the name part and the extension,
// an optional search and replace on the name part, a case change and a counter.
struct RenameRule
{
    QString NameTemplate = QStringLiteral("[N]");
    QString ExtTemplate = QStringLiteral("[E]");
    // Absent or empty: no search and replace.
    std::optional<QString> Search;
    // Absent counts as empty.
    std::optional<QString> Replace;
    bool SearchIsRegex = false;
    NameCase CaseMode = NameCase::Unchanged;
    std::int32_t CounterStart = 1;
    // Added after each entry, wrapping at 32 bits; any value, also 0 or negative.
    std::int32_t CounterStep = 1;
    // Minimum counter digits; below 2 counts as 1.
    std::int32_t CounterWidth = 1;

    // "RenameRule { NameTemplate = …, … }" in member order.
    QString ToString() const;

    bool operator==(const RenameRule&) const = default;
};

} // namespace Norvane

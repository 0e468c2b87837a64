#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// The kind of one aligned row of a side-by-side comparison; the row colours read it.
enum class DiffKind : qint32 {
    Equal = 0,
    Added = 1,
    Removed = 2,
    Changed = 3,
};

// One aligned row. Line numbers are 1-based; a side without a line has neither number nor
// text. On an Equal row both texts hold the left line.
struct DiffRow
{
    std::optional<qint32> LeftLine;
    std::optional<QString> LeftText;
    std::optional<qint32> RightLine;
    std::optional<QString> RightText;
    DiffKind Kind = DiffKind::Equal;

    bool operator==(const DiffRow&) const = default;
};

QString ToString(const DiffRow& row);

} // namespace Norvane

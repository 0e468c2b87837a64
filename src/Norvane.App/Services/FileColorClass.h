#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace Norvane {

// The colour class of a row; the view paints it with the brush "Brush.File." + member name.
enum class FileColorClass : std::uint8_t {
    Default = 0,
    Folder = 1,
    Parent = 2,
    Archive = 3,
    Image = 4,
    Audio = 5,
    Video = 6,
    Executable = 7,
    Source = 8,
    Document = 9,
};

enum class SortColumn : int {
    Name = 0,
    Size = 1,
    Modified = 2,
    Type = 3,
    Created = 4,
    Attributes = 5,
    Comment = 6,
};

QString FileColorClassName(FileColorClass value);
QString SortColumnName(SortColumn value);
// A member name (with the given case rule) or the decimal number of a defined member;
// anything else, numbers of no member included, gives none.
std::optional<FileColorClass> ParseFileColorClass(const QString& text, Qt::CaseSensitivity caseSensitivity);
std::optional<SortColumn> ParseSortColumn(const QString& text, Qt::CaseSensitivity caseSensitivity);

} // namespace Norvane

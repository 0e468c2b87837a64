/*
 * Converts the two enums to their member names and back through arrays indexed by the enum value.
 * Both parsers share ParseMember, which tries the names first and then a number.
 */
#include "Norvane.App/Services/FileColorClass.h"

#include <array>

namespace Norvane {

namespace {

// The position is the enum value, so the order must match the header; a new member needs its name
// here and a larger array size.
constexpr std::array<const char*, 10> ColorClassNames { "Default", "Folder", "Parent", "Archive", "Image", "Audio",
    "Video", "Executable", "Source", "Document" };
constexpr std::array<const char*, 7> SortColumnNames { "Name", "Size", "Modified", "Type", "Created", "Attributes",
    "Comment" };

template <typename Enum, std::size_t N>
std::optional<Enum> ParseMember(
    const std::array<const char*, N>& names, const QString& text, Qt::CaseSensitivity caseSensitivity)
{
    const QString trimmed = text.trimmed();
    for (std::size_t i = 0; i < N; ++i) {
        if (trimmed.compare(QLatin1String(names[i]), caseSensitivity) == 0)
            return static_cast<Enum>(i);
    }
    // With ten names "3" gives the fourth member, Archive, while "10" and "-1" give none.
    bool isNumber = false;
    const int number = trimmed.toInt(&isNumber);
    if (isNumber && number >= 0 && static_cast<std::size_t>(number) < N)
        return static_cast<Enum>(number);
    return std::nullopt;
}

} // namespace

QString FileColorClassName(FileColorClass value)
{
    // A value outside the enum makes at() throw std::out_of_range instead of reading past the
    // array.
    return QLatin1String(ColorClassNames.at(static_cast<std::size_t>(value)));
}

QString SortColumnName(SortColumn value)
{
    return QLatin1String(SortColumnNames.at(static_cast<std::size_t>(value)));
}

std::optional<FileColorClass> ParseFileColorClass(const QString& text, Qt::CaseSensitivity caseSensitivity)
{
    return ParseMember<FileColorClass>(ColorClassNames, text, caseSensitivity);
}

std::optional<SortColumn> ParseSortColumn(const QString& text, Qt::CaseSensitivity caseSensitivity)
{
    return ParseMember<SortColumn>(SortColumnNames, text, caseSensitivity);
}

} // namespace Norvane

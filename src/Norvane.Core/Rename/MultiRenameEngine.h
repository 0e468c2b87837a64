#pragma once

#include "Norvane.Core/Rename/RenamePlanItem.h"
#include "Norvane.Core/Rename/RenameRule.h"

#include <QList>
#include <QString>

#include <optional>

namespace Norvane {

struct FileSystemEntry;
class Regex;

// Turns entries and a rule into a rename plan: the name each entry would get and whether it
// can be renamed. A pure computation (nothing is renamed here), run again on every edit of
// the rule, so it makes one pass over the entries plus one counting pass.
class MultiRenameEngine
{
public:
    // Throws ArgumentError for a search pattern that does not compile (or a replacement that
    // names a group the pattern lacks) and the regular-expression engine's TimeoutError.
    static QList<RenamePlanItem> BuildPlan(const QList<FileSystemEntry>& entries, const RenameRule& rule);

    // The steps, public for their tests.
    struct NameResult
    {
        QString NewName;
        bool NamePartBlank = false;
    };
    struct NameParts
    {
        QString Name;
        QString Extension;
    };
    // The largest counter width honoured: a wider one could only make names no file system takes.
    static constexpr int MaxCounterWidth = 255;

    static QList<RenamePlanItem> FlagConflicts(QList<RenamePlanItem> items);
    static NameResult BuildName(
        const FileSystemEntry& entry, const RenameRule& rule, std::int32_t counter, int width, const Regex* pattern);
    static NameParts SplitName(const FileSystemEntry& entry);
    static QString ExpandTemplate(const QString& templ, const QString& namePart, const QString& extension,
        std::int32_t counter, int width, const FileSystemEntry& entry);
    static QString ExpandToken(const QString& token, const QString& namePart, const QString& extension,
        std::int32_t counter, int width, const FileSystemEntry& entry);
    static std::optional<std::pair<std::int32_t, std::int32_t>> TryParseRange(const QString& range);
    static QString SubstringInclusive(const QString& text, std::int32_t first, std::int32_t last);
    static QString ApplyCase(const QString& text, NameCase mode);
    static std::optional<Regex> BuildSearchRegex(const RenameRule& rule);
    // The width BuildPlan uses: at least 1, at most MaxCounterWidth.
    static int EffectiveWidth(std::int32_t counterWidth);
};

} // namespace Norvane

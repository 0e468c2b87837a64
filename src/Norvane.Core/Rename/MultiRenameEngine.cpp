/*
 * Computes new file names from templates, an optional search and replace, and a case mode, and
 * marks which of them can be applied. BuildPlan compiles the search pattern once, then runs
 * BuildName for each entry: split the old name, expand both templates, replace, change case, join.
 * Each result gets a status of its own, and FlagConflicts then compares the results with each
 * other. No state is kept between calls; the running counter is local to BuildPlan, so the order
 * of the entries decides their numbers.
 */
#include "Norvane.Core/Rename/MultiRenameEngine.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/SafeNames.h"
#include "Norvane.Core/Text/Regex.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cstdlib>

namespace Norvane {

namespace {

// Also true for empty text, which the status check in BuildPlan relies on.
bool IsBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// The key under which names that differ only in case meet.
QString CaseFoldedKey(const QString& name)
{
    QString key = name;
    for (QChar& c : key)
        c = QChar(OrdinalUpper(c.unicode()));
    return key;
}

// An integer with optional surrounding white space and one leading sign; none on overflow.
std::optional<std::int32_t> ParseInt32(QStringView text)
{
    // White space is trimmed only around the whole number, so "- 5" is refused, as is a second
    // sign.
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // 2147483648 itself is let through, because with a minus sign it is the lowest 32-bit
        // value; the check after the loop refuses it when positive. Testing after each digit keeps
        // long input from overflowing value.
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Restores the brackets, so a token that is not understood shows up in the new name as typed.
QString Literal(const QString& token)
{
    return QLatin1Char('[') + token + QLatin1Char(']');
}

} // namespace

QString ToString(NameCase value)
{
    switch (value) {
    case NameCase::Unchanged:
        return QStringLiteral("Unchanged");
    case NameCase::Lower:
        return QStringLiteral("Lower");
    case NameCase::Upper:
        return QStringLiteral("Upper");
    case NameCase::Title:
        return QStringLiteral("Title");
    }
    // Reached only by a value outside the enumeration, which is shown as its number.
    return QString::number(static_cast<int>(value));
}

QString ToString(RenameStatus value)
{
    switch (value) {
    case RenameStatus::Ok:
        return QStringLiteral("Ok");
    case RenameStatus::Unchanged:
        return QStringLiteral("Unchanged");
    case RenameStatus::Empty:
        return QStringLiteral("Empty");
    case RenameStatus::Conflict:
        return QStringLiteral("Conflict");
    case RenameStatus::Invalid:
        return QStringLiteral("Invalid");
    }
    return QString::number(static_cast<int>(value));
}

namespace {
QString Bool(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
} // namespace

QString RenameRule::ToString() const
{
    // One arg call with all the values replaces the markers in a single pass, so a template that
    // itself contains "%2" is left alone. An absent Search or Replace prints like an empty one.
    return QStringLiteral("RenameRule { NameTemplate = %1, ExtTemplate = %2, Search = %3, Replace = %4, "
                          "SearchIsRegex = %5, CaseMode = %6, CounterStart = %7, CounterStep = %8, CounterWidth = %9 }")
        .arg(NameTemplate, ExtTemplate, Search.value_or(QString()), Replace.value_or(QString()), Bool(SearchIsRegex),
            Norvane::ToString(CaseMode), QString::number(CounterStart), QString::number(CounterStep),
            QString::number(CounterWidth));
}

QString RenamePlanItem::ToString() const
{
    return QStringLiteral(
        "RenamePlanItem { Source = %1, OldName = %2, NewName = %3, Status = %4, IsRename = %5, IsProblem = %6 }")
        .arg(Source.ToString(), OldName, NewName, Norvane::ToString(Status), Bool(IsRename()), Bool(IsProblem()));
}

// For example, -3 becomes 1 and 1000 becomes 255.
int MultiRenameEngine::EffectiveWidth(std::int32_t counterWidth)
{
    return std::clamp(counterWidth, 1, MaxCounterWidth);
}

QList<RenamePlanItem> MultiRenameEngine::BuildPlan(const QList<FileSystemEntry>& entries, const RenameRule& rule)
{
    // Done before the loop, so an invalid pattern throws before any item is built and is compiled
    // only once.
    const std::optional<Regex> pattern = BuildSearchRegex(rule);
    const int width = EffectiveWidth(rule.CounterWidth);
    // Unsigned arithmetic: the counter wraps at 32 bits instead of overflowing.
    auto counter = static_cast<std::uint32_t>(rule.CounterStart);
    QList<RenamePlanItem> items;
    items.reserve(entries.size());
    for (const FileSystemEntry& entry : entries) {
        const NameResult name
            = BuildName(entry, rule, static_cast<std::int32_t>(counter), width, pattern ? &*pattern : nullptr);
        // Advances for each entry whatever its status turns out to be: start 1 and step 2 number
        // the entries 1, 3, 5, even if the second one ends up Invalid.
        counter += static_cast<std::uint32_t>(rule.CounterStep);
        RenameStatus status = RenameStatus::Ok;
        // The order of these tests decides the status. The blank name part is tested separately
        // because a name such as " .txt" is not blank as a whole. Safety comes before Unchanged,
        // so an unsafe name is Invalid even if the entry already has it.
        if (name.NamePartBlank || IsBlank(name.NewName))
            status = RenameStatus::Empty;
        else if (!IsSafeEntryName(name.NewName))
            status = RenameStatus::Invalid; // it could reach outside the folder or name nothing
        else if (name.NewName == entry.Name)
            status = RenameStatus::Unchanged;
        items.append(RenamePlanItem { entry.Path, entry.Name, name.NewName, status });
    }
    // Needs the complete list, since a later entry can collide with an earlier one.
    return FlagConflicts(std::move(items));
}

QList<RenamePlanItem> MultiRenameEngine::FlagConflicts(QList<RenamePlanItem> items)
{
    // Items that will never be applied take no part: they cannot collide with anything.
    const auto counts = [](const RenamePlanItem& item) {
        return item.Status != RenameStatus::Empty && item.Status != RenameStatus::Invalid;
    };
    // Counting comes first so that each member of a colliding group is flagged, not just the later
    // ones. Unchanged items count too: renaming "b.txt" to "A.txt" while "a.txt" keeps its name
    // marks both as Conflict.
    QHash<QString, int> seen;
    seen.reserve(items.size());
    for (const RenamePlanItem& item : items) {
        if (counts(item))
            ++seen[CaseFoldedKey(item.NewName)];
    }
    for (RenamePlanItem& item : items) {
        if (counts(item) && seen.value(CaseFoldedKey(item.NewName)) > 1)
            item.Status = RenameStatus::Conflict;
    }
    return items;
}

// Search and case mode act on the name part only; the extension is shaped by its template alone.
// With "[N]_[C]" and "[E]", counter 7 and width 3, "photo.jpg" becomes "photo_007.jpg", and
// replacing "photo" with "img" then gives "img_007.jpg".
MultiRenameEngine::NameResult MultiRenameEngine::BuildName(
    const FileSystemEntry& entry, const RenameRule& rule, std::int32_t counter, int width, const Regex* pattern)
{
    const NameParts parts = SplitName(entry);
    QString name = ExpandTemplate(rule.NameTemplate, parts.Name, parts.Extension, counter, width, entry);
    const QString extension = ExpandTemplate(rule.ExtTemplate, parts.Name, parts.Extension, counter, width, entry);
    const QString search = rule.Search.value_or(QString());
    // An empty search must be skipped, because QString::replace would match it at every position
    // and insert the replacement there.
    if (!search.isEmpty()) {
        const QString replacement = rule.Replace.value_or(QString());
        if (pattern)
            name = pattern->Replace(name, replacement);
        else
            name.replace(search, replacement, Qt::CaseSensitive);
    }
    name = ApplyCase(name, rule.CaseMode);
    // Measured before the extension is joined, as the joined name would hide a blank name part.
    const bool blank = IsBlank(name);
    return { extension.isEmpty() ? name : name + QLatin1Char('.') + extension, blank };
}

MultiRenameEngine::NameParts MultiRenameEngine::SplitName(const FileSystemEntry& entry)
{
    // A folder name is kept whole, so a dot in it does not start an extension.
    if (entry.IsDirectory)
        return { entry.Name, QString() };
    const QString extension = entry.Extension();
    if (extension.isEmpty())
        return { entry.Name, QString() };
    // The extra 1 drops the dot: with the extension "gz", "a.tar.gz" leaves "a.tar".
    return { entry.Name.left(entry.Name.size() - extension.size() - 1), extension };
}

// Makes a single pass from left to right. Expanded text is not scanned again, so a file whose own
// name contains "[C]" keeps it literally.
QString MultiRenameEngine::ExpandTemplate(const QString& templ, const QString& namePart, const QString& extension,
    std::int32_t counter, int width, const FileSystemEntry& entry)
{
    QString out;
    qsizetype i = 0;
    while (i < templ.size()) {
        if (templ[i] != QLatin1Char('[')) {
            out += templ[i++];
            continue;
        }
        // The first closing bracket ends the token, so "[[N]" holds the unknown token "[N" and
        // comes out unchanged. Without a closing bracket the rest of the template is copied as it
        // is.
        const qsizetype close = templ.indexOf(QLatin1Char(']'), i + 1);
        if (close < 0) {
            out += QStringView(templ).mid(i);
            break;
        }
        out += ExpandToken(templ.mid(i + 1, close - i - 1), namePart, extension, counter, width, entry);
        i = close + 1;
    }
    return out;
}

// The single-letter tokens are case-sensitive, while a range accepts "N" or "n". Whatever matches
// nothing falls through to Literal.
QString MultiRenameEngine::ExpandToken(const QString& token, const QString& namePart, const QString& extension,
    std::int32_t counter, int width, const FileSystemEntry& entry)
{
    if (token == QLatin1String("N"))
        return namePart;
    if (token == QLatin1String("E"))
        return extension;
    if (token == QLatin1String("C")) {
        // Widened before the absolute value: the absolute value of the lowest 32-bit
        // number does not fit in 32 bits.
        const qint64 value = counter;
        // The width covers the digits without the sign, so -5 at width 3 gives "-005". Longer
        // numbers are not cut: 1234 stays "1234".
        QString digits = QString::number(std::llabs(value))
                             .rightJustified(std::clamp(width, 1, MaxCounterWidth), QLatin1Char('0'));
        return value < 0 ? QLatin1Char('-') + digits : digits;
    }
    if (token == QLatin1String("d")) {
        // The minimum date is treated as no date and expands to nothing.
        if (entry.Modified == DateTimeOffset::MinValue())
            return QString();
        return QLocale::c().toString(entry.Modified.ToQDateTime().date(), QStringLiteral("yyyy-MM-dd"));
    }
    if (token.size() > 1 && (token[0] == QLatin1Char('N') || token[0] == QLatin1Char('n'))) {
        // Text that is no range stays literal: "[Name]" tries "ame", fails and remains "[Name]".
        if (const auto range = TryParseRange(token.mid(1)))
            return SubstringInclusive(namePart, range->first, range->second);
    }
    return Literal(token);
}

// A single number means one character, so "3" gives 3 to 3. The first dash separates the ends, so
// "-3" and "2-" fail for want of a number. The order of the ends is not checked here;
// SubstringInclusive returns empty text for a reversed range.
std::optional<std::pair<std::int32_t, std::int32_t>> MultiRenameEngine::TryParseRange(const QString& range)
{
    const qsizetype dash = range.indexOf(QLatin1Char('-'));
    if (dash < 0) {
        const auto value = ParseInt32(range);
        if (!value)
            return std::nullopt;
        return std::pair { *value, *value };
    }
    const auto first = ParseInt32(QStringView(range).left(dash));
    const auto last = ParseInt32(QStringView(range).mid(dash + 1));
    if (!first || !last)
        return std::nullopt;
    return std::pair { *first, *last };
}

// Positions count from 1 and both ends are included: 2 to 4 of "photo" is start 1, end 4, which
// gives "hot". An end past the text is cut back, so 2 to 99 gives "hoto", and a first position
// below 1 begins at the start.
QString MultiRenameEngine::SubstringInclusive(const QString& text, std::int32_t first, std::int32_t last)
{
    if (text.isEmpty())
        return QString();
    const qint64 start = first < 2 ? 0 : qint64(first) - 1;
    if (start >= text.size())
        return QString();
    const qint64 end = std::min<qint64>(last, text.size());
    if (end <= start)
        return QString();
    return text.mid(start, end - start);
}

QString MultiRenameEngine::ApplyCase(const QString& text, NameCase mode)
{
    switch (mode) {
    case NameCase::Unchanged:
        return text;
    case NameCase::Lower:
        return text.toLower();
    case NameCase::Upper:
        return text.toUpper();
    case NameCase::Title:
        break;
    }
    // Everything is lowered first, so only the first letter of each word needs changing. Digits
    // and apostrophes continue a word but do not start one; other non-letters end it: "o'neil
    // mp3s_LIVE" becomes "O'neil Mp3s_Live".
    QString out = text.toLower();
    bool inWord = false;
    for (QChar& c : out) {
        if (c.isLetter()) {
            if (!inWord)
                c = c.toTitleCase();
            inWord = true;
        } else if (!(inWord && (c.isDigit() || c == QLatin1Char('\'')))) {
            inWord = false;
        }
    }
    return out;
}

std::optional<Regex> MultiRenameEngine::BuildSearchRegex(const RenameRule& rule)
{
    // No value tells BuildName to replace plain text, or nothing at all if the search is empty.
    if (!rule.SearchIsRegex || rule.Search.value_or(QString()).isEmpty())
        return std::nullopt;
    try {
        // Case-sensitive, to agree with the plain-text replacement in BuildName.
        return Regex::Compile(*rule.Search, RegexOptions::MatchCase, QStringLiteral("rule"));
    } catch (const ArgumentError& error) {
        // Names the rule as the bad argument and keeps the original error nested inside the new
        // one.
        std::throw_with_nested(ArgumentError(
            QStringLiteral("rule"), QStringLiteral("Invalid search regular expression: ") + error.Message()));
    }
}

} // namespace Norvane

/*
 * Turns filter options into one shell command line and reads back the lines it prints. TryBuild
 * picks the tool: grep for a single pattern or an OR of several, awk for an AND, and no command
 * when the awk program could not honour the options. Pattern and path text goes through
 * ShellQuoting, awk patterns through AwkString first, so the shell strips the outer quoting and
 * awk the inner. ParseOutputLine takes apart the number and separator put before each line.
 */
#include "Norvane.Core/LogFilter/RemoteGrepCommand.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/LogFilter/ShellQuoting.h"

#include <limits>

namespace Norvane {

namespace {

QString Number(qint64 n)
{
    return QString::number(n);
}

QString PathPart(const QString& serverPath)
{
    return QStringLiteral(" -- ") + ShellQuoting::SingleQuote(serverPath);
}

} // namespace

QString RemoteGrepCommand::AwkString(const QString& text)
{
    QString s = text;
    // Backslashes are doubled before quotes are escaped, or the backslashes added for the quotes
    // would be doubled too. The regex \d becomes "\\d", which awk reads back as \d.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    s.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString RemoteGrepCommand::BuildGrep(
    const LineMatchOptions& options, const QStringList& patterns, const QString& serverPath)
{
    QString c = QStringLiteral("LC_ALL=C grep -n -h");
    if (!options.MatchCase)
        c += QStringLiteral(" -i");
    if (options.InvertMatch)
        c += QStringLiteral(" -v");
    if (options.WholeWord)
        c += QStringLiteral(" -w");
    c += options.IsRegex ? QStringLiteral(" -E") : QStringLiteral(" -F");
    const int before = options.EffectiveContextBefore();
    const int after = options.EffectiveContextAfter();
    // Equal context on both sides becomes one option: 3 and 3 give "-C 3", while 2 and 5 give "-B
    // 2 -A 5".
    const bool both = before > 0 && before == after;
    if (both)
        c += QStringLiteral(" -C ") + Number(before);
    else if (before > 0)
        c += QStringLiteral(" -B ") + Number(before);
    if (after > 0 && !both)
        c += QStringLiteral(" -A ") + Number(after);
    // Patterns given with -e are alternatives to grep, and one that starts with a dash is not
    // taken for an option.
    for (const QString& p : patterns)
        c += QStringLiteral(" -e ") + ShellQuoting::SingleQuote(p);
    return c + PathPart(serverPath);
}

QString RemoteGrepCommand::BuildAwkAnd(
    const LineMatchOptions& options, const QStringList& patterns, const QString& serverPath)
{
    QStringList conditions;
    for (const QString& p : patterns) {
        // The regex test is case-sensitive; TryBuild sends a regex here only when MatchCase is
        // set.
        if (options.IsRegex)
            conditions.append(QStringLiteral("$0 ~ ") + AwkString(p));
        else if (options.MatchCase)
            conditions.append(QStringLiteral("index($0, ") + AwkString(p) + QStringLiteral(") > 0"));
        else
            conditions.append(QStringLiteral("index(tolower($0), ") + AwkString(p.toLower()) + QStringLiteral(") > 0"));
    }
    QString joined = conditions.join(QStringLiteral(" && "));
    // The negation covers the whole conjunction, so a line that lacks just one pattern is printed.
    if (options.InvertMatch)
        joined = QStringLiteral("!(") + joined + QLatin1Char(')');
    const QString program = joined + QStringLiteral(" { print NR \":\" $0 }");
    // awk reads options only before the program: a "--" after it is taken for a file name
    // (mawk: "cannot open --"). Before the program it ends the options on every awk, and the
    // path after the program is an operand whatever its first character.
    return QStringLiteral("LC_ALL=C awk -- ") + ShellQuoting::SingleQuote(program) + QLatin1Char(' ')
        + ShellQuoting::SingleQuote(serverPath);
}

std::optional<QString> RemoteGrepCommand::TryBuild(
    const LineMatchOptions& options, const QString& serverPath, int lineLimit)
{
    if (serverPath.isEmpty())
        throw ArgumentError(QStringLiteral("serverPath"));
    const QStringList patterns = options.EffectivePatterns();
    if (patterns.isEmpty())
        return std::nullopt;
    const int limit = lineLimit > 0 ? lineLimit : DefaultLineLimit;
    QString command;
    // With a single pattern AND and OR mean the same, so grep serves it whatever Combine says. The
    // awk program has no context lines or whole words, hence the conditions on the next branch.
    if (patterns.size() == 1 || options.Combine == PatternCombine::Or) {
        command = BuildGrep(options, patterns, serverPath);
    } else if (options.ContextBefore <= 0 && options.ContextAfter <= 0 && !options.WholeWord
        && (!options.IsRegex || options.MatchCase)) {
        command = BuildAwkAnd(options, patterns, serverPath);
    } else {
        return std::nullopt;
    }
    return command + QStringLiteral(" | head -n ") + Number(limit);
}

std::optional<MatchedLine> RemoteGrepCommand::ParseOutputLine(const QString& line)
{
    if (line == QLatin1String("--"))
        return std::nullopt;
    qsizetype digits = 0;
    while (digits < line.size() && line[digits] >= QLatin1Char('0') && line[digits] <= QLatin1Char('9'))
        ++digits;
    if (digits > 0 && digits < line.size() && (line[digits] == QLatin1Char(':') || line[digits] == QLatin1Char('-'))) {
        bool ok = false;
        const qint64 number = line.left(digits).toLongLong(&ok);
        // A number too large for the 32-bit field is not cut down; the line falls through whole,
        // numbered 0.
        if (ok && number <= std::numeric_limits<std::int32_t>::max())
            return MatchedLine { std::int32_t(number), -1, line.mid(digits + 1), line[digits] == QLatin1Char('-') };
    }
    return MatchedLine { 0, -1, line, false };
}

} // namespace Norvane

/*
 * Converts the text of a comment file to a CommentMap and writes a list of comments back as text.
 * Raw bytes go through Decode first, then Parse splits them into lines and each line into name and
 * comment, a later line replacing an earlier one for the same name. A comment with line breaks is
 * kept on a single line with the breaks escaped and a U+0004 at the end, which Format writes and
 * Parse looks for.
 */
#include "Norvane.Core/Comments/DescriptIon.h"

#include "Norvane.Core/NameComparer.h"

#include <QStringDecoder>

#include <algorithm>

namespace Norvane {

namespace {

const QChar MultiLineMark(0x0004);

// Folds each UTF-16 unit separately, so the length never changes. Set and IndexOf must use the
// same folding or stored names would not be found.
QString FoldName(const QString& name)
{
    QString folded(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i)
        folded[i] = QChar(OrdinalUpper(name[i].unicode()));
    return folded;
}

} // namespace

int CommentMap::IndexOf(const QString& name) const
{
    return m_byFoldedName.value(FoldName(name), -1);
}

void CommentMap::Set(const QString& name, const QString& comment)
{
    const int index = IndexOf(name);
    if (index >= 0) {
        m_entries[index].second = comment;
        return;
    }
    // The size before the append is the new entry's index, so this must come first. Entries are
    // never removed, which keeps stored indexes valid.
    m_byFoldedName.insert(FoldName(name), static_cast<int>(m_entries.size()));
    m_entries.append({ name, comment });
}

std::optional<QString> CommentMap::Find(const QString& name) const
{
    const int index = IndexOf(name);
    if (index < 0)
        return std::nullopt;
    return m_entries[index].second;
}

bool DescriptIon::SplitNameAndComment(const QString& line, QString& name, QString& comment)
{
    name.clear();
    comment.clear();
    if (line.startsWith(QLatin1Char('"'))) {
        const qsizetype close = line.indexOf(QLatin1Char('"'), 1);
        if (close < 0)
            return false;
        name = line.mid(1, close - 1);
        // All spaces after a closing quotation mark are skipped, whereas an unquoted name gives up
        // just one: a.txt followed by two spaces and "note" yields a comment with a leading space.
        qsizetype rest = close + 1;
        while (rest < line.size() && line[rest] == QLatin1Char(' '))
            ++rest;
        comment = line.mid(rest);
        return true;
    }
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    if (space < 0) {
        name = line;
        return true;
    }
    name = line.left(space);
    comment = line.mid(space + 1);
    return true;
}

CommentMap DescriptIon::Parse(const QString& text)
{
    CommentMap map;
    const auto pieces = QStringView(text).split(QLatin1Char('\n'));
    for (QStringView piece : pieces) {
        // Carriage returns go first, since one left at the end would hide the multi-line mark.
        while (piece.endsWith(QLatin1Char('\r')))
            piece.chop(1);
        if (piece.isEmpty())
            continue;
        const bool multiLine = piece.endsWith(MultiLineMark);
        if (multiLine)
            piece.chop(1);
        QString name;
        QString comment;
        // A line starting with a space has an empty name and is skipped too.
        if (!SplitNameAndComment(piece.toString(), name, comment) || name.isEmpty())
            continue;
        // Without the mark a backslash and n stay as written, so a comment such as C:\new
        // survives.
        if (multiLine)
            comment.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        map.Set(name, comment);
    }
    return map;
}

QString DescriptIon::Format(const QList<std::pair<QString, std::optional<QString>>>& comments)
{
    QList<std::pair<QString, QString>> kept;
    for (const auto& [name, comment] : comments) {
        // A missing or empty comment writes no line, which is how an entry disappears from the
        // file.
        if (comment && !comment->isEmpty())
            kept.append({ name, *comment });
    }
    // Names that differ only in case compare equal and keep their given order.
    std::stable_sort(kept.begin(), kept.end(),
        [](const auto& a, const auto& b) { return CompareOrdinalIgnoreCase(a.first, b.first) < 0; });
    QString text;
    for (const auto& [name, comment] : kept) {
        if (name.contains(QLatin1Char(' ')))
            text += QLatin1Char('"') + name + QLatin1Char('"');
        else
            text += name;
        text += QLatin1Char(' ');
        if (comment.contains(QLatin1Char('\n'))) {
            QString escaped = comment;
            // Pairs are reduced first; otherwise a carriage return would remain before each
            // escaped break.
            escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            escaped.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
            text += escaped + MultiLineMark;
        } else {
            text += comment;
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}

QString DescriptIon::Decode(const QByteArray& bytes)
{
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding); // skips the byte-order mark, turns bad bytes into U+FFFD
    return decoder.decode(bytes);
}

} // namespace Norvane

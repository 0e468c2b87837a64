#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Norvane {

// Comments of one folder by entry name; names compare ordinally ignoring case, and a name
// keeps the spelling it was first stored with.
class CommentMap
{
public:
    void Set(const QString& name, const QString& comment);
    std::optional<QString> Find(const QString& name) const;
    int Count() const { return static_cast<int>(m_entries.size()); }
    // In the order names were first stored.
    const QList<std::pair<QString, QString>>& Entries() const { return m_entries; }

private:
    int IndexOf(const QString& name) const;
    QList<std::pair<QString, QString>> m_entries;
    QHash<QString, int> m_byFoldedName;
};

// The per-folder comment file "descript.ion": text to comments and back. No file access
// here; panels and the comment command read and write through the folder's provider.
class DescriptIon
{
public:
    static inline const QString FileName = QStringLiteral("descript.ion");

    static CommentMap Parse(const QString& text);
    static QString Format(const QList<std::pair<QString, std::optional<QString>>>& comments);
    // False only for a quoted name without its closing quotation mark.
    static bool SplitNameAndComment(const QString& line, QString& name, QString& comment);
    // The file's bytes as text: UTF-8 unless a UTF-16/32 byte-order mark says otherwise;
    // invalid bytes become U+FFFD.
    static QString Decode(const QByteArray& bytes);
};

} // namespace Norvane

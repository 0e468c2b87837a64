/*
 * Turns an archive entry's stored name into a slash-separated key, splits keys into parent and
 * last name, and decides whether a name may be used. Normalize must run before IsSafeStoredName,
 * which takes both the raw name and its key. All functions are stateless.
 */
#include "Norvane.Core/FileSystem/Archive/ArchiveKeys.h"

#include "Norvane.Core/SafeNames.h"

namespace Norvane::ArchiveKeys {

QString Normalize(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    qsizetype start = 0;
    qsizetype end = name.size();
    // Archives made from "." (tar -C dir .) name every entry "./x": a leading "." is the
    // archive's own root, so it is dropped rather than the whole entry. A "." or ".." later
    // in the name still makes the entry unsafe.
    for (;;) {
        while (start < end && name[start] == QLatin1Char('/'))
            ++start;
        // Loops because prefixes can alternate: "/./a/b/" gives "a/b", while "./" and "." both
        // give "", the root.
        if (end - start >= 2 && name[start] == QLatin1Char('.') && name[start + 1] == QLatin1Char('/'))
            start += 2;
        else if (end - start == 1 && name[start] == QLatin1Char('.'))
            start = end;
        else
            break;
    }
    while (start < end && name[start] == QLatin1Char('/'))
        ++start;
    while (end > start && name[end - 1] == QLatin1Char('/'))
        --end;
    if (start == 0 && end == name.size())
        return name;
    return name.mid(start, end - start);
}

QString NameOf(const QString& key)
{
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? key : key.mid(slash + 1);
}

QString ParentOf(const QString& key)
{
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : key.left(slash);
}

QString StemOf(const QString& archiveFileName)
{
    const qsizetype dot = archiveFileName.lastIndexOf(QLatin1Char('.'));
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".gz" gives "".
    return dot < 0 ? archiveFileName : archiveFileName.left(dot);
}

bool IsSafeStoredName(const QString& rawName, const QString& key)
{
    // Must test the raw name: Normalize has already stripped the leading slash from the key, so
    // "/etc/x" would pass as "etc/x".
    if (rawName.startsWith(QLatin1Char('/')) || rawName.startsWith(QLatin1Char('\\')))
        return false;
    if (rawName.size() >= 2 && rawName[1] == QLatin1Char(':') && rawName[0].unicode() < 0x80 && rawName[0].isLetter())
        return false;
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = key.indexOf(QLatin1Char('/'), start);
        const QString segment = key.mid(start, slash < 0 ? -1 : slash - start);
        // Interior segments survive Normalize, so "a/../b" is tested as "a", "..", "b"; an empty
        // key is tested as one empty segment.
        if (!IsSafeEntryName(segment))
            return false;
        if (slash < 0)
            return true;
        start = slash + 1;
    }
}

} // namespace Norvane::ArchiveKeys

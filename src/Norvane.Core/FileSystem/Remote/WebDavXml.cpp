/*
 * Turns a WebDAV multistatus reply into a list of resources and brings hrefs to a comparable path
 * form. Parse walks the XML as a stream and hands response elements to ReadResponse, which passes
 * propstat elements to ReadPropStat. All three advance the same reader, so a helper must stop
 * exactly on the end tag of its own element. Elements are matched by the DAV: namespace and local
 * name, whatever prefix the server chose.
 */
#include "Norvane.Core/FileSystem/Remote/WebDavXml.h"

#include <QDateTime>
#include <QUrl>
#include <QXmlStreamReader>

namespace Norvane::WebDavXml {

namespace {

const QString kDav = QStringLiteral("DAV:");

bool Is(const QXmlStreamReader& reader, QLatin1String name)
{
    return reader.namespaceUri() == kDav && reader.name() == name;
}

// Tries the RFC 2822 form first, then ISO. A time ending in "09:25:56 GMT" is rewritten to
// "09:25:56 +0000" before the first try.
DateTimeOffset ParseDate(const QString& text)
{
    QString trimmed = text.trimmed();
    // RFC 1123 names the zone GMT, which Qt's RFC 2822 reader wants as a number.
    if (trimmed.endsWith(QLatin1String(" GMT")) || trimmed.endsWith(QLatin1String(" UTC")))
        trimmed = trimmed.chopped(3) + QStringLiteral("+0000");
    QDateTime time = QDateTime::fromString(trimmed, Qt::RFC2822Date);
    if (!time.isValid())
        time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid())
        return DateTimeOffset::FromTimeT(0);
    // Text without a zone parses as local time. Changing the spec relabels the same clock reading
    // as UTC, so 03:04:05 stays 03:04:05 on any machine.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return DateTimeOffset::FromQDateTime(time.toUTC());
}

struct PropSet
{
    bool Found = false;
    bool Ok = false;
    bool Collection = false;
    std::optional<QString> Length;
    std::optional<QString> Modified;
};

// Reads one propstat element: its status and its prop values.
PropSet ReadPropStat(QXmlStreamReader& reader)
{
    PropSet set;
    // The reader already stands on the propstat start tag, so depth 1 is that element and the loop
    // ends on its end tag.
    int depth = 1;
    bool inResourceType = false;
    while (depth > 0 && !reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (Is(reader, QLatin1String("status"))) {
                set.Ok = reader.readElementText(QXmlStreamReader::IncludeChildElements).contains(QLatin1String(" 200"));
                // readElementText has consumed the end tag too, so the raise above is taken back
                // here; otherwise the loop would run on past the propstat.
                --depth;
            } else if (Is(reader, QLatin1String("prop"))) {
                set.Found = true;
            } else if (Is(reader, QLatin1String("resourcetype"))) {
                inResourceType = true;
            } else if (inResourceType && Is(reader, QLatin1String("collection"))) {
                set.Collection = true;
            } else if (Is(reader, QLatin1String("getcontentlength"))) {
                set.Length = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
            } else if (Is(reader, QLatin1String("getlastmodified"))) {
                set.Modified = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
            }
        } else if (reader.isEndElement()) {
            --depth;
            if (Is(reader, QLatin1String("resourcetype")))
                inResourceType = false;
        }
    }
    return set;
}

WebDavResource ReadResponse(QXmlStreamReader& reader)
{
    WebDavResource resource;
    std::optional<PropSet> chosen;
    std::optional<PropSet> first;
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // Only a direct child href names the resource; one nested deeper must not replace it.
            // This branch and the next consume their end tags, so depth stays as it is.
            if (Is(reader, QLatin1String("href")) && depth == 1) {
                resource.Href = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toUtf8();
            } else if (Is(reader, QLatin1String("propstat")) && depth == 1) {
                const PropSet set = ReadPropStat(reader);
                if (set.Found && !first)
                    first = set;
                if (set.Found && set.Ok && !chosen)
                    chosen = set;
            } else {
                ++depth;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // A server may split the properties by status, such as 200 for those it has and 404 for the
    // rest. The first successful block wins; a failed one serves only when none succeeded.
    const std::optional<PropSet> props = chosen ? chosen : first;
    resource.Modified = DateTimeOffset::FromTimeT(0);
    if (props) {
        resource.IsDirectory = props->Collection;
        if (props->Length) {
            bool ok = false;
            const qint64 size = props->Length->trimmed().toLongLong(&ok);
            // "1024" gives 1024, while "-5" and "abc" give 0.
            resource.Size = ok && size > 0 ? size : 0;
        }
        if (props->Modified)
            resource.Modified = ParseDate(*props->Modified);
    }
    return resource;
}

} // namespace

std::optional<QList<WebDavResource>> Parse(const QByteArray& text)
{
    QXmlStreamReader reader(text);
    QList<WebDavResource> resources;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (!sawRoot) {
            if (!Is(reader, QLatin1String("multistatus")))
                return std::nullopt;
            sawRoot = true;
            continue;
        }
        if (Is(reader, QLatin1String("response")))
            resources.append(ReadResponse(reader));
    }
    // A cut-off document ends the loops early through atEnd, when resources may already hold
    // entries; the error check discards them.
    if (reader.hasError() || !sawRoot)
        return std::nullopt;
    return resources;
}

QByteArray NormalizePath(const QByteArray& href)
{
    QByteArray path = href;
    if (href.contains("://"))
        path = QUrl::fromEncoded(href).path(QUrl::FullyEncoded).toUtf8();
    // Decoding happens once, on a path that is still encoded: "/a%2520b/" ends up as "/a%20b", not
    // "/a b".
    path = QByteArray::fromPercentEncoding(path);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (path.isEmpty())
        path = "/";
    return path;
}

} // namespace Norvane::WebDavXml

#pragma once

#include "Norvane.Core/DateTimeOffset.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace Norvane {

// One "response" element of a multistatus reply.
struct WebDavResource
{
    QByteArray Href;
    qint64 Size = 0;
    DateTimeOffset Modified;
    bool IsDirectory = false;

    bool operator==(const WebDavResource&) const = default;
};

namespace WebDavXml {

// The responses of a multistatus document in document order; none when the text is not
// a well-formed document whose root is DAV: multistatus (a reply that is not one must
// never read as an empty folder). A missing or unreadable size reads as 0, so does a
// negative one; a missing or unreadable time as 1970-01-01 UTC.
std::optional<QList<WebDavResource>> Parse(const QByteArray& text);

// The path of an href (absolute URL or path), percent-decoded, without "/" at its end
// unless it is "/"; "" becomes "/".
QByteArray NormalizePath(const QByteArray& href);

} // namespace WebDavXml

} // namespace Norvane

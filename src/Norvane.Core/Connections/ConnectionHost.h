#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// Whether a connection's host names one server and nothing more. The host goes into URLs
// (FTP, WebDAV) and protocol lines, which read "user@" as user information, ":" as the start
// of a port and "/", "?", "#" as the start of a path, so none of them may be in it; nor may
// blanks, control or format characters (bidi overrides that show another name than is
// used). A ":" is allowed only in an IPv6 address, bracketed ("[2001:db8::1]") or bare.
bool IsValidConnectionHost(const QString& host);

// A host written with its port ("files.example:2121", "[2001:db8::1]:2121"), as other
// clients store it: the two parts when the text is of that form and the port is one TCP
// can address, else none. The host part is not checked.
struct HostAndPort
{
    QString Host;
    int Port = 0;

    bool operator==(const HostAndPort&) const = default;
};
std::optional<HostAndPort> SplitHostAndPort(const QString& text);

} // namespace Norvane

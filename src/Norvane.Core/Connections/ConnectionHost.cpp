/*
 * Checks host texts and splits off a port. IsValidConnectionHost rejects forbidden characters
 * first, then settles brackets and colons, leaving IPv6 syntax to inet_pton. SplitHostAndPort only
 * finds the colon before the port, so its host part still needs the other check.
 */
#include "Norvane.Core/Connections/ConnectionHost.h"

#include <arpa/inet.h>

namespace Norvane {

namespace {

bool IsIpv6Address(const QString& text)
{
    in6_addr address {};
    return inet_pton(AF_INET6, text.toLatin1().constData(), &address) == 1;
}

std::optional<int> PortNumber(const QString& text)
{
    // Five digits are enough for 65535 and keep toInt far from overflow; "99999" gets through here
    // and fails the range check.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int port = text.toInt();
    return port >= 1 && port <= 65535 ? std::optional(port) : std::nullopt;
}

} // namespace

bool IsValidConnectionHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || c.isSpace() || c == u'/' || c == u'@'
            || c == u'?' || c == u'#' || c == u'\\' || c == u'%')
            return false;
    }
    if (host.startsWith(QLatin1Char('[')))
        return host.endsWith(QLatin1Char(']')) && IsIpv6Address(host.mid(1, host.size() - 2));
    // A text that starts with a bracket has already returned, so one found here is misplaced, as
    // in "a[b".
    if (host.contains(QLatin1Char('[')) || host.contains(QLatin1Char(']')))
        return false;
    return !host.contains(QLatin1Char(':')) || IsIpv6Address(host);
}

std::optional<HostAndPort> SplitHostAndPort(const QString& text)
{
    qsizetype colon = -1;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0 || close + 1 >= text.size() || text.at(close + 1) != u':')
            return std::nullopt;
        // For "[2001:db8::1]:2121" this is 13, so the host keeps its brackets.
        colon = close + 1;
    } else {
        colon = text.indexOf(QLatin1Char(':'));
        // With a second colon, as in a bare IPv6 address, the port could not be told apart.
        if (colon <= 0 || text.indexOf(QLatin1Char(':'), colon + 1) >= 0)
            return std::nullopt;
    }
    const std::optional<int> port = PortNumber(text.mid(colon + 1));
    if (!port || colon == 0)
        return std::nullopt;
    return HostAndPort { text.left(colon), *port };
}

} // namespace Norvane

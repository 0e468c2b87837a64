#include "Norvane.Core/Import/ConnectionImporters.h"

#include "Norvane.Core/Connections/ConnectionHost.h"
#include "Norvane.Core/Errors.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

namespace Norvane {

namespace {

constexpr int MaxPort = 65535;

QString Value(const SessionValues& values, const char* name)
{
    const auto it = values.find(QString::fromLatin1(name));
    return it == values.end() ? QString() : it->second;
}

// Invariant digits with blanks around and a leading sign allowed.
std::optional<int> ParseInt(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

// A port of the session, or the protocol's default for none, a nonsense value or one
// outside what TCP can address.
int PortOr(std::optional<int> port, int fallback)
{
    return port && *port >= 1 && *port <= MaxPort ? *port : fallback;
}

// A user name goes into the password prompt and the log-in: no control character, and no
// format character (a bidi override would show another name than is sent).
bool IsUsableUser(const QString& user)
{
    return std::none_of(user.begin(), user.end(),
        [](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
}

// A session's name as the manager shows it: format characters (bidi overrides that make a
// name read as another) are dropped, and tabs, line breaks and other control characters
// become blanks.
QString DisplayName(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Format)
            continue;
        clean += c.category() == QChar::Other_Control ? QChar(u' ') : c;
    }
    return clean.simplified();
}

std::optional<ImportedConnection> Skip(ImportSkipReason reason, ImportSkipReason* why)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

std::optional<ImportedConnection> Candidate(const QString& name, const QString& protocol, const QString& host, int port,
    const QString& user, ImportSkipReason* why)
{
    QString trimmedHost = host.trimmed();
    const QString trimmedUser = user.trimmed();
    if (!IsValidConnectionHost(trimmedHost)) {
        // Some clients keep "host:port" in the host field: the port is the one meant.
        const std::optional<HostAndPort> split = SplitHostAndPort(trimmedHost);
        if (!split || !IsValidConnectionHost(split->Host))
            return Skip(ImportSkipReason::UnusableHost, why);
        trimmedHost = split->Host;
        port = split->Port;
    }
    if (!IsUsableUser(trimmedUser))
        return Skip(ImportSkipReason::UnusableUser, why);
    return ImportedConnection { ConnectionImporters::ShownName(name, trimmedHost), protocol, trimmedHost, port,
        trimmedUser };
}

void NoteSkipped(QList<SkippedSession>* skipped, const QString& name, const QString& host, ImportSkipReason why)
{
    if (skipped)
        skipped->append({ ConnectionImporters::ShownName(name, host), why });
}

// The first character that XML 1.0 does not allow in a document (a control character other
// than tab and line breaks, U+FFFE, U+FFFF, a lone surrogate): the file is refused naming it
// and its line, where the XML reader would only say "invalid character".
void RefuseCharactersXmlForbids(const QString& text)
{
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == u'\n') {
            ++line;
            continue;
        }
        bool forbidden = (u < 0x20 && u != u'\t' && u != u'\r') || u == 0xFFFE || u == 0xFFFF;
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                ++i;
                continue;
            }
            forbidden = true;
        } else if (QChar::isLowSurrogate(u)) {
            forbidden = true;
        }
        if (forbidden)
            throw FormatError(QStringLiteral("line %1: the character U+%2 is not allowed in an XML file.")
                                  .arg(line)
                                  .arg(QString::number(uint(u), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    }
}

// WinSCP's protocol numbers: 0 SCP, 1 SFTP with SCP fallback, 2 SFTP, 5 FTP, 6 WebDAV.
// SCP sessions reach the same SSH server, so they become SFTP. Its TLS values: 0 none,
// 1 implicit, 2 and 3 explicit. Returns the protocol and its default port.
std::optional<std::pair<QString, int>> WinScpProtocol(int number, int tls)
{
    switch (number) {
    case 0:
    case 1:
    case 2:
        return std::pair(QStringLiteral("sftp"), 22);
    case 5:
        if (tls == 0)
            return std::pair(QStringLiteral("ftp"), 21);
        // Explicit TLS starts on the plain FTP port; only implicit TLS has a port of its own.
        return std::pair(QStringLiteral("ftps"), tls == 1 ? 990 : 21);
    case 6:
        return tls == 0 ? std::pair(QStringLiteral("webdav"), 80) : std::pair(QStringLiteral("webdavs"), 443);
    default:
        return std::nullopt;
    }
}

// FileZilla's protocol codes: 0 FTP, 1 SFTP, 3 FTPS with implicit TLS, 4 FTPS with explicit
// TLS, 6 plain FTP. The others (HTTP, cloud storage, …) are nothing this program speaks.
std::optional<std::pair<QString, int>> FileZillaProtocol(int code)
{
    switch (code) {
    case 0:
    case 6:
        return std::pair(QStringLiteral("ftp"), 21);
    case 1:
        return std::pair(QStringLiteral("sftp"), 22);
    case 3:
        return std::pair(QStringLiteral("ftps"), 990);
    case 4:
        return std::pair(QStringLiteral("ftps"), 21);
    default:
        return std::nullopt;
    }
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

[[noreturn]] void ThrowXmlError(const QXmlStreamReader& reader, const QString& message)
{
    throw FormatError(QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(message));
}

struct FileZillaSite
{
    std::optional<QString> Host;
    std::optional<QString> Protocol;
    std::optional<QString> Port;
    std::optional<QString> Name;
    std::optional<QString> User;
    std::optional<QString> OwnText;
};

// Reads one <Server> up to its end tag. The password child is stepped over unread.
FileZillaSite ReadServer(QXmlStreamReader& reader)
{
    FileZillaSite site;
    while (reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.isEndElement())
            return site;
        if (reader.isCharacters()) {
            const QString text = reader.text().toString().trimmed();
            if (!site.OwnText && !text.isEmpty())
                site.OwnText = text;
            continue;
        }
        if (!reader.isStartElement())
            continue;
        std::optional<QString>* target = nullptr;
        if (reader.namespaceUri().isEmpty()) {
            const QStringView name = reader.name();
            if (name == u"Host")
                target = &site.Host;
            else if (name == u"Protocol")
                target = &site.Protocol;
            else if (name == u"Port")
                target = &site.Port;
            else if (name == u"Name")
                target = &site.Name;
            else if (name == u"User")
                target = &site.User;
        }
        if (target)
            *target = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        else
            reader.skipCurrentElement();
    }
    return site;
}

QString FileZillaSiteName(const FileZillaSite& site)
{
    return site.Name ? *site.Name : site.OwnText.value_or(site.Host.value_or(QString()));
}

std::optional<ImportedConnection> MapFileZillaSite(const FileZillaSite& site, ImportSkipReason* why)
{
    const QString host = site.Host.value_or(QString());
    if (host.trimmed().isEmpty())
        return Skip(ImportSkipReason::NoHost, why);
    // An absent protocol is FileZilla's default, FTP; one that is not a number is unknown.
    const std::optional<int> code = site.Protocol ? ParseInt(*site.Protocol) : std::optional(0);
    const auto protocol = code ? FileZillaProtocol(*code) : std::nullopt;
    if (!protocol)
        return Skip(ImportSkipReason::UnknownProtocol, why);
    // A damaged port costs this site its port, not the other sites their import.
    const int port = PortOr(site.Port ? ParseInt(*site.Port) : std::nullopt, protocol->second);
    return Candidate(FileZillaSiteName(site), protocol->first, host, port, site.User.value_or(QString()), why);
}

} // namespace

QString ConnectionImporters::ShownName(const QString& name, const QString& host)
{
    const QString shown = DisplayName(name);
    return shown.isEmpty() ? DisplayName(host) : shown;
}

int ConnectionImporters::DefaultPort(const QString& protocol)
{
    if (protocol == QLatin1String("ftp"))
        return 21;
    if (protocol == QLatin1String("ftps"))
        return 990;
    if (protocol == QLatin1String("webdav"))
        return 80;
    if (protocol == QLatin1String("webdavs"))
        return 443;
    return 22;
}

QString ConnectionImporters::UnescapeDataString(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // A run of %XX sequences is one byte string, decoded as UTF-8 as a whole.
        QByteArray bytes;
        const qsizetype start = i;
        while (i + 2 < text.size() && text[i] == u'%' && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            bytes.append(char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            i += 3;
        }
        if (bytes.isEmpty()) {
            result.append(text[i++]);
            continue;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(bytes);
        result.append(decoder.hasError() ? text.mid(start, i - start) : decoded);
    }
    return result;
}

QList<std::pair<QString, SessionValues>> ConnectionImporters::ParseIniSections(const QString& text)
{
    QList<std::pair<QString, SessionValues>> sections;
    const auto isBlank = [](QChar c) { return c == u'\r' || c == u' ' || c == u'\t'; };
    for (const QStringView rawLine : QStringView(text).split(u'\n')) {
        QStringView line = rawLine;
        while (!line.isEmpty() && isBlank(line.front()))
            line = line.mid(1);
        while (!line.isEmpty() && isBlank(line.back()))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')) {
            sections.append({ line.mid(1, line.size() - 2).toString(), SessionValues() });
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0 || sections.isEmpty())
            continue;
        sections.last().second.insert_or_assign(
            line.left(equals).trimmed().toString(), line.mid(equals + 1).trimmed().toString());
    }
    return sections;
}

QList<ImportedConnection> ConnectionImporters::ParseWinScpIni(const QString& text, QList<SkippedSession>* skipped)
{
    static const QString prefix = QStringLiteral("Sessions\\");
    QList<ImportedConnection> result;
    for (const auto& [section, values] : ParseIniSections(text)) {
        if (!section.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString name = UnescapeDataString(section.mid(prefix.size()));
        ImportSkipReason why {};
        if (auto c = MapWinScp(name, values, &why))
            result.append(std::move(*c));
        else
            NoteSkipped(skipped, name, Value(values, "HostName"), why);
    }
    return result;
}

std::optional<ImportedConnection> ConnectionImporters::MapWinScp(
    const QString& name, const SessionValues& values, ImportSkipReason* why)
{
    const QString host = Value(values, "HostName");
    if (host.trimmed().isEmpty())
        return Skip(ImportSkipReason::NoHost, why);
    // WinSCP leaves out every value equal to its default, and its default protocol is SFTP.
    const int number = ParseInt(Value(values, "FSProtocol")).value_or(2);
    const int tls = ParseInt(Value(values, "Ftps")).value_or(0);
    const auto protocol = WinScpProtocol(number, tls);
    if (!protocol)
        return Skip(ImportSkipReason::UnknownProtocol, why);
    const int port = PortOr(ParseInt(Value(values, "PortNumber")), protocol->second);
    return Candidate(name, protocol->first, host, port, Value(values, "UserName"), why);
}

std::optional<ImportedConnection> ConnectionImporters::MapPutty(
    const QString& keyName, const SessionValues& values, ImportSkipReason* why)
{
    const QString host = Value(values, "HostName");
    if (host.trimmed().isEmpty())
        return Skip(ImportSkipReason::NoHost, why);
    const QString protocol = Value(values, "Protocol");
    if (!protocol.isEmpty() && protocol.compare(QLatin1String("ssh"), Qt::CaseInsensitive) != 0)
        return Skip(ImportSkipReason::UnknownProtocol, why);
    const int port = PortOr(ParseInt(Value(values, "PortNumber")), 22);
    return Candidate(UnescapeDataString(keyName), QStringLiteral("sftp"), host, port, Value(values, "UserName"), why);
}

QList<ImportedConnection> ConnectionImporters::ParseFileZillaXml(const QString& text, QList<SkippedSession>* skipped)
{
    if (text.trimmed().isEmpty())
        return {};
    RefuseCharactersXmlForbids(text);
    QXmlStreamReader reader(text);
    QList<ImportedConnection> result;
    // A file refused whole names no site: what is dropped is said only with what is taken.
    QList<SkippedSession> dropped;
    while (!reader.atEnd()) {
        reader.readNext();
        // No entity of a document type definition is ever expanded: the file is refused.
        if (reader.tokenType() == QXmlStreamReader::DTD)
            ThrowXmlError(reader, QStringLiteral("Document type definitions are not accepted."));
        if (reader.isStartElement() && reader.name() == u"Server" && reader.namespaceUri().isEmpty()) {
            const FileZillaSite site = ReadServer(reader);
            if (reader.hasError())
                break;
            ImportSkipReason why {};
            if (auto c = MapFileZillaSite(site, &why))
                result.append(std::move(*c));
            else
                NoteSkipped(&dropped, FileZillaSiteName(site), site.Host.value_or(QString()), why);
        }
    }
    if (reader.hasError())
        ThrowXmlError(reader, reader.errorString());
    if (skipped)
        skipped->append(dropped);
    return result;
}

} // namespace Norvane

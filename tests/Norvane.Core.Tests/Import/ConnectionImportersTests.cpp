/*
 * Checks, on text and values in memory, how sessions stored by WinSCP, PuTTY and FileZilla become
 * connections: names are unescaped and tidied, protocols mapped, ports filled in, and unusable
 * hosts or users refused. The WinSCP and FileZilla parsers take a whole text and return the
 * connections in its order, with the passed-over sessions in a second list, while the two Map
 * functions take one session's values and return nothing when it is unusable. Small builders keep
 * the expected values short, so most tests are tables compared in full. Malformed XML is the one
 * input that throws instead of being passed over.
 */
#include "Norvane.Core/Import/ConnectionImporters.h"

#include "Norvane.Core/Errors.h"

#include "Import/ImportedConnectionPrinter.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

// Names, hosts and users go through UTF-8 because the tables hold accented and format characters;
// protocols are plain ASCII.
ImportedConnection C(const char* name, const char* protocol, const char* host, int port, const char* user = "")
{
    return { QString::fromUtf8(name), QString::fromLatin1(protocol), QString::fromUtf8(host), port,
        QString::fromUtf8(user) };
}

SkippedSession S(const char* name, ImportSkipReason reason)
{
    return { QString::fromUtf8(name), reason };
}

SessionValues Values(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    SessionValues values;
    // A repeated key keeps its last value, as a repeated line does in the session files.
    for (const auto& [k, v] : pairs)
        values.insert_or_assign(QString::fromLatin1(k), QString::fromUtf8(v));
    return values;
}

TEST(ConnectionImporters, WinScpIniSessionsInFileOrder)
{
    // The text mixes both line endings and writes section heads and keys in varying case. Lines in
    // the Configuration section must not leak into a session, and "; PortNumber=1" is a comment,
    // so the nameless session gets 2222 from the line after it. The line "=x" has no key and is
    // passed over.
    const QString ini = QStringLiteral("; WinSCP settings\r\n"
                                       "[Configuration\\Interface]\r\n"
                                       "HostName=not.a.session\r\n"
                                       "HostName=outside.any.section\r\n"
                                       "[Sessions\\My%20Server]\r\n"
                                       "HostName=example\r\n" // no protocol stored: WinSCP's default, SFTP
                                       "Password=A35C4D\r\n"
                                       "[sessions\\implicit]\r\n"
                                       "hostname = a.example \r\n"
                                       "FSProtocol=5\r\n"
                                       "Ftps=1\r\n"
                                       "[Sessions\\Explicit]\n"
                                       "HostName=ftp.example\n"
                                       "FSProtocol=5\n"
                                       "Ftps=3\n"
                                       "UserName=  bob  \n"
                                       "[Sessions\\Plain%20FTP]\n"
                                       "HostName=plain.example\n"
                                       "FSProtocol= +5 \n"
                                       "PortNumber=2121\n"
                                       "[Sessions\\Dav]\n"
                                       "HostName=dav.example\n"
                                       "FSProtocol=6\n"
                                       "Ftps=2\n"
                                       "[Sessions\\]\n"
                                       "HostName=noname.example\n"
                                       "FSProtocol=0\n"
                                       "; PortNumber=1\n"
                                       "PortNumber = 2222 \n"
                                       "=x\n"
                                       "[Sessions\\Cloud]\n" // S3: not a protocol of ours
                                       "HostName=s3.example\n"
                                       "FSProtocol=7\n"
                                       "[Sessions\\NoHost]\n"
                                       "UserName=x\n"
                                       "[Sessions\\Blank]\n"
                                       "HostName=   \n"
                                       "[Sessions\\Huge%20port]\n"
                                       "HostName=p.example\n"
                                       "PortNumber=99999\n"
                                       "FSProtocol=garbage\n"
                                       "[Sessions\\Later%20wins]\n"
                                       "HostName=first.example\n"
                                       "HOSTNAME=second.example\n"
                                       "[Sessions\\%C3%A9t%C3%A9]\n"
                                       "HostName=utf8.example\n");
    // FSProtocol 5 splits by Ftps: 1 gives ftps on 990, 3 gives ftps on 21, and without it plain
    // ftp. The value " +5 " is trimmed and still reads as 5. Port 99999 is out of range and
    // "garbage" is no number, so that session falls back to sftp on 22. The section without a name
    // is called after its host.
    const QList<ImportedConnection> expected {
        C("My Server", "sftp", "example", 22),
        C("implicit", "ftps", "a.example", 990),
        C("Explicit", "ftps", "ftp.example", 21, "bob"),
        C("Plain FTP", "ftp", "plain.example", 2121),
        C("Dav", "webdavs", "dav.example", 443),
        C("noname.example", "sftp", "noname.example", 2222),
        C("Huge port", "sftp", "p.example", 22),
        C("Later wins", "sftp", "second.example", 22),
        C("été", "sftp", "utf8.example", 22),
    };
    QList<SkippedSession> skipped;
    EXPECT_EQ(ConnectionImporters::ParseWinScpIni(ini, &skipped), expected);
    // A host of blanks is empty after trimming and counts as no host. The Configuration section is
    // not listed, since it is not a session at all.
    EXPECT_EQ(skipped,
        (QList<SkippedSession> { S("Cloud", ImportSkipReason::UnknownProtocol), S("NoHost", ImportSkipReason::NoHost),
            S("Blank", ImportSkipReason::NoHost) }));
    EXPECT_TRUE(ConnectionImporters::ParseWinScpIni(QString()).isEmpty());
    // A section head without values is dropped too, and the list for skipped sessions may be left
    // out.
    EXPECT_TRUE(ConnectionImporters::ParseWinScpIni(QStringLiteral("[Sessions\\x]\n")).isEmpty());
}

// Hosts that could change what a connection or a location means, and user names with
// control characters, are not imported, from any client.
TEST(ConnectionImporters, HostileHostAndUserNamesAreSkipped)
{
    // In a URL a slash, question mark or hash would end the host, and an at sign would turn the
    // text before it into a user name. The last entry, delete, is a control character above the
    // printable ASCII range, so testing for codes below a blank would not catch it.
    const char* hostile[] = { "evil.example/../x", "a@b.example", "h?x", "h#x", "two words", "tab\there", "new\nline",
        "nul\x01", "back\\slash", "\x7f" };
    for (const char* host : hostile) {
        SCOPED_TRACE(host);
        // Both mappers get each host, because either can be called without the other.
        EXPECT_FALSE(ConnectionImporters::MapWinScp(QStringLiteral("s"), Values({ { "HostName", host } })));
        EXPECT_FALSE(ConnectionImporters::MapPutty(QStringLiteral("s"), Values({ { "HostName", host } })));
    }
    // The host is valid here, so the escape character in the user name is the only reason left for
    // refusing.
    EXPECT_FALSE(ConnectionImporters::MapWinScp(
        QStringLiteral("s"), Values({ { "HostName", "ok.example" }, { "UserName", "a\x1b[2Jb" } })));
    // Blanks around a host or user are trimmed, not refused; an IPv6 address is a host.
    EXPECT_EQ(ConnectionImporters::MapPutty(
                  QStringLiteral("v6"), Values({ { "HostName", " ::1 " }, { "UserName", " me " } })),
        C("v6", "sftp", "::1", 22, "me"));
}

// Names are shown in the manager's tree: a bidi override would make one read as another, a
// tab or line break would break the row. A host with its port never connects as a host.
TEST(ConnectionImporters, NamesLoseFormatAndControlCharactersAndAHostWithItsPortIsSplit)
{
    // The first name is split into two literals because a hex escape takes in every hex digit that
    // follows, and the "f" of "fdp" would join it. A run such as "\r\n" becomes one blank, and a
    // name of nothing but format characters becomes empty and gives way to the host. A port
    // written in the host beats PortNumber, so 2222 wins over 22, and an IPv6 host keeps its
    // brackets. Port 99999 in the host refuses the session, although in PortNumber it would just
    // fall back to the default.
    const struct
    {
        const char* Name;
        const char* Host;
        const char* Port;
        std::optional<ImportedConnection> Expected;
    } table[] = {
        { "bank\xe2\x80\xae"
          "fdp.exe",
            "h.example", "22", C("bankfdp.exe", "sftp", "h.example", 22) },
        { "work\tbox\r\nsecond", "h.example", "22", C("work box second", "sftp", "h.example", 22) },
        { "\xe2\x80\x8f\xe2\x80\x8b", "h.example", "22", C("h.example", "sftp", "h.example", 22) },
        { "with port", "h.example:2222", "22", C("with port", "sftp", "h.example", 2222) },
        { "v6 with port", "[2001:db8::1]:2222", "22", C("v6 with port", "sftp", "[2001:db8::1]", 2222) },
        { "bad port", "h.example:99999", "22", std::nullopt },
        { "user in host", "files.corp.example@203.0.113.9", "22", std::nullopt },
        { "bidi in host", "h\xe2\x80\xae.example", "22", std::nullopt },
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.Name);
        const SessionValues values = Values({ { "HostName", c.Host }, { "PortNumber", c.Port } });
        EXPECT_EQ(ConnectionImporters::MapWinScp(QString::fromUtf8(c.Name), values), c.Expected);
    }
    // A name is only shown and can be cleaned, but a cleaned user name would be a different login,
    // so the session is refused.
    EXPECT_FALSE(ConnectionImporters::MapPutty(
        QStringLiteral("s"), Values({ { "HostName", "h.example" }, { "UserName", "ro\xe2\x80\xaeot" } })));
}

TEST(ConnectionImporters, PuttySessionsAreSshOnly)
{
    // A session without a protocol counts as SSH, and "SSH" is matched whatever its case. Ports 0
    // and "x" both give 22. The key "%20" decodes to a blank, which leaves no name, so the host is
    // used, while "bad%port" holds no valid escape and stays as it is.
    const struct
    {
        const char* Key;
        SessionValues Values;
        std::optional<ImportedConnection> Expected;
    } table[] {
        { "Default%20Settings", Values({ { "HostName", "h.example" } }),
            C("Default Settings", "sftp", "h.example", 22) },
        { "ssh", Values({ { "hostname", "h" }, { "Protocol", "SSH" }, { "PortNumber", "2200" }, { "UserName", "u" } }),
            C("ssh", "sftp", "h", 2200, "u") },
        { "telnet", Values({ { "HostName", "h" }, { "Protocol", "telnet" } }), std::nullopt },
        { "serial", Values({ { "HostName", "h" }, { "Protocol", "serial" } }), std::nullopt },
        { "port0", Values({ { "HostName", "h" }, { "PortNumber", "0" } }), C("port0", "sftp", "h", 22) },
        { "bad%port", Values({ { "HostName", "h" }, { "PortNumber", "x" } }), C("bad%port", "sftp", "h", 22) },
        { "%20", Values({ { "HostName", "h" } }), C("h", "sftp", "h", 22) },
        { "nohost", Values({ { "UserName", "u" } }), std::nullopt },
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(ConnectionImporters::MapPutty(QString::fromUtf8(c.Key), c.Values), c.Expected);
    }
}

TEST(ConnectionImporters, UnescapingAndDefaultPorts)
{
    // Neighbouring escapes have to be gathered as bytes before decoding: C3 A9 together make "é",
    // and E2 82 AC make "€". A plus sign stays a plus, unlike in form encoding, and escapes with
    // wrong or too few digits are left alone. In "%2541" the first three characters give "%", and
    // the "41" behind it is not looked at again.
    const std::pair<const char*, const char*> table[] {
        { "My%20Server", "My Server" }, { "a+b", "a+b" }, { "%zz%2", "%zz%2" }, { "%C3%A9%E2%82%AC", "é€" },
        { "%C3x", "%C3x" }, // not UTF-8: stays as written
        { "100%", "100%" }, { "%2541", "%41" }, // decoded once only
    };
    for (const auto& [in, out] : table)
        EXPECT_EQ(ConnectionImporters::UnescapeDataString(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    // The lookup respects case, so "FTP" is unknown and gets 22, the same as "scp" or an empty
    // name. Callers have to pass the lower-case protocol names.
    const std::pair<const char*, int> ports[] { { "sftp", 22 }, { "ftp", 21 }, { "ftps", 990 }, { "webdav", 80 },
        { "webdavs", 443 }, { "FTP", 22 }, { "scp", 22 }, { "", 22 } };
    for (const auto& [protocol, port] : ports)
        EXPECT_EQ(ConnectionImporters::DefaultPort(QString::fromLatin1(protocol)), port) << protocol;
    EXPECT_EQ(C("n", "ftp", "h", 21, "u").ToString(),
        QStringLiteral("ImportedConnection { Name = n, Protocol = ftp, Host = h, Port = 21, Username = u }"));
}

TEST(ConnectionImporters, FileZillaSitesAtAnyDepth)
{
    // The declaration follows the opening parenthesis directly, because XML allows nothing, not
    // even a line break, in front of it.
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<FileZilla3 version="3.60">
  <Servers>
    <Server>
      <Host>ftp.example</Host><Port>21</Port><Protocol>0</Protocol>
      <User> anna </User><Pass encoding="base64">c2VjcmV0</Pass>
      <Name>Work &amp; play</Name>
    </Server>
    <Folder expanded="1">Nested
      <Server><Host>sftp.example</Host><Port>0</Port><Protocol>1</Protocol>Old style name</Server>
      <Folder>
        <Server><Host>secure.example</Host><Protocol>4</Protocol><Port>abc</Port><Name>  </Name></Server>
        <Server><Host>implicit.example</Host><Protocol> 3 </Protocol></Server>
      </Folder>
    </Folder>
    <Server><Host>web.example</Host><Protocol>5</Protocol></Server>
    <Server><Host>cloud.example</Host><Protocol>x</Protocol></Server>
    <Server><Host>  </Host><Name>no host</Name></Server>
    <Server><Host>bad host</Host></Server>
    <Server><Host>defaults.example</Host><Port>70000</Port></Server>
    <Server><Host>u.example</Host><User>ann
bob</User><Name>Line break</Name></Server>
    <x:Server xmlns:x="urn:other"><Host>other.example</Host></x:Server>
  </Servers>
</FileZilla3>
)");
    // Protocol 0 or none gives ftp, 1 sftp, and 3 and 4 both ftps. The default port follows the
    // stored number and not the mapped name: 4 gets 21, although DefaultPort gives 990 for ftps.
    // Ports 0, "abc" and 70000 all fall back to such defaults. Text placed directly in the server
    // element serves as the name when there is no Name element, and a blank Name gives way to the
    // host.
    const QList<ImportedConnection> expected {
        C("Work & play", "ftp", "ftp.example", 21, "anna"),
        C("Old style name", "sftp", "sftp.example", 22),
        C("secure.example", "ftps", "secure.example", 21),
        C("implicit.example", "ftps", "implicit.example", 990),
        C("defaults.example", "ftp", "defaults.example", 21),
    };
    QList<SkippedSession> skipped;
    EXPECT_EQ(ConnectionImporters::ParseFileZillaXml(xml, &skipped), expected);
    // The server element from another namespace is in neither list, since it is not a site at all.
    // Entries without a name of their own are reported under their host.
    EXPECT_EQ(skipped,
        (QList<SkippedSession> { S("web.example", ImportSkipReason::UnknownProtocol),
            S("cloud.example", ImportSkipReason::UnknownProtocol), S("no host", ImportSkipReason::NoHost),
            S("bad host", ImportSkipReason::UnusableHost), S("Line break", ImportSkipReason::UnusableUser) }));
    // Blank text is not well-formed XML, yet it counts as a list without sites and not as an
    // error.
    EXPECT_TRUE(ConnectionImporters::ParseFileZillaXml(QStringLiteral(" \n ")).isEmpty());
}

TEST(ConnectionImporters, FileZillaTextThatIsNotPlainXmlIsRefusedWhole)
{
    const struct
    {
        const char* Text;
        const char* Line;
    } table[] {
        { "<Servers>\n<Server><Host>a</Host></Server>\n<Server><Host>b</Host>\n</Servers>", "line 4:" },
        { "<Servers><Server><Host>a</Host></Server>", "line 1:" },
        { "<Servers><Server><Host>&secret;</Host></Server></Servers>", "line 1:" },
        // The entity bomb is refused at its definition, before anything is expanded.
        { "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
          " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
          " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n]>\n"
          "<Servers><Server><Host>&lol3;</Host></Server></Servers>",
            "line 6: Document type definitions are not accepted." },
        { "<!DOCTYPE Servers SYSTEM \"file:///etc/passwd\"><Servers/>", "line 1: Document type" },
        // One control character refuses the file, naming it: it cannot be shown itself.
        { "<Servers>\n<Server><Host>a</Host>\n<Name>x\x01y</Name></Server></Servers>",
            "line 3: the character U+0001 is not allowed in an XML file." },
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.Text);
        try {
            const auto sites = ConnectionImporters::ParseFileZillaXml(QString::fromUtf8(c.Text));
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted, " << sites.size() << " sites";
        } catch (const FormatError& e) {
            EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(c.Line))) << e.Message().toStdString();
        }
    }
}

} // namespace

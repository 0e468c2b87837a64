/*
 * Feeds fixed server replies to the FTP listing parser and the WebDAV XML reader and checks the
 * entries they give, with no server involved. Expected times are built by Utc, and the reference
 * time for dates without a year is passed in, so those results do not depend on the day of the
 * run. The cases centre on odd input: names that are not UTF-8, lengths that are no number, links
 * shown as folders, lines that cannot be read and replies that are not listings.
 */
#include "Norvane.Core/FileSystem/Remote/FtpListing.h"
#include "Norvane.Core/FileSystem/Remote/WebDavXml.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace Norvane {
namespace {

// The parts are taken as UTC, so the machine's time zone cannot shift an expected value.
DateTimeOffset Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return DateTimeOffset::FromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC));
}

TEST(FtpListingTests, ListLinesGiveNamesTypesSizesAndUtcTimes)
{
    // With this time as now, "Dec 24 23:59" would be 2026-12-24, nine months ahead, and is
    // therefore read as 2025.
    const DateTimeOffset now = Utc(2026, 3, 10, 12);
    const QByteArray body = "total 12\r\n"
                            "drwxr-xr-x    2 995 994 4096 Mar 09 08:15 .\r\n"
                            "drwxr-xr-x    2 995 994 4096 Mar 09 08:15 ..\r\n"
                            "-rw-r--r--    1 995 994   -1 Dec 24 23:59 two  spaces.txt\r\n"
                            "drwxr-xr-x    2 995 994 4096 Jun 01  2019 old\r\n"
                            "lrwxrwxrwx    1 995 994    3 Mar 09 08:15 link -> old\r\n"
                            "-rw-r--r--    1 995 994    7 Mar 09 08:15 \xff\xfe.bin\r\n";
    // Seven lines give four entries: the "total" line and the two dot folders are dropped.
    const QList<RemoteEntry> entries = FtpListing::Parse(body, false, now);
    ASSERT_EQ(entries.size(), 4);
    // Both blanks inside the name have to survive, so the name cannot be had by splitting the line
    // at runs of blanks.
    EXPECT_EQ(entries[0].Name, QStringLiteral("two  spaces.txt"));
    EXPECT_EQ(entries[0].Size, 0); // unknown size
    EXPECT_EQ(entries[0].Modified, Utc(2025, 12, 24, 23, 59)); // no year and in the future: last year
    EXPECT_TRUE(entries[1].IsDirectory);
    EXPECT_EQ(entries[1].Modified, Utc(2019, 6, 1));
    EXPECT_TRUE(entries[2].IsSymlink);
    EXPECT_FALSE(entries[2].IsDirectory);
    // The part from " -> " on is the link's target and does not belong to the name.
    EXPECT_EQ(entries[2].Name, QStringLiteral("link"));
    // The bytes ff fe are not UTF-8; the decoded name must encode back to the same bytes, or the
    // file could not be addressed again.
    EXPECT_EQ(EncodeFileName(entries[3].Name), QByteArray("\xff\xfe.bin"));
}

TEST(FtpListingTests, MachineListingsAndTimeValues)
{
    const QByteArray body = "type=cdir;modify=20240101000000; .\r\n"
                            "type=file;size=42;modify=20240302090503.007; a b.txt\r\n"
                            "type=dir;modify=20240302090503; sub\r\n";
    // The "cdir" line describes the listed folder itself and gives no entry. Times here carry
    // their year, so the current time can be passed without changing the result.
    const QList<RemoteEntry> entries = FtpListing::Parse(body, true, DateTimeOffset::UtcNow());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Name, QStringLiteral("a b.txt"));
    EXPECT_EQ(entries[0].Size, 42);
    // The fraction .007 is 7 ms; a tick is 100 ns, so 7 * 10,000 ticks are added to the whole
    // second.
    EXPECT_EQ(entries[0].Modified, DateTimeOffset::FromUtcTicks(Utc(2024, 3, 2, 9, 5, 3).UtcTicks() + 7 * 10'000));
    EXPECT_TRUE(entries[1].IsDirectory);
    // A year alone is no time value: the parser gives nothing instead of filling in the rest.
    EXPECT_FALSE(FtpListing::ParseTimeVal("2024").has_value());
    EXPECT_EQ(FtpListing::FormatTimeVal(Utc(2024, 3, 2, 9, 5, 3)), QByteArray("20240302090503"));
}

// The facts by which a machine listing tells a link; a mode without kind bits (as servers
// that follow links give) or a folder's own kind tells nothing.
TEST(FtpListingTests, MachineListingFactsThatTellALink)
{
    // IsDirectory and IsSymlink are independent: a server may call an item "dir" because of what
    // the link points to, while another fact gives the link away.
    struct Case
    {
        QByteArray Line;
        bool IsDirectory;
        bool IsSymlink;
    };
    // In octal the kind bits 0120000 mean a link and 040000 a folder. The mode may come as
    // 0120777, 120777 or 0o120777, and the case of a fact's name does not count. 0o755 has no kind
    // bits, so it leaves the entry a plain folder.
    for (const Case& c : {
             Case { "type=dir;unix.mode=0120777; shared", true, true },
             Case { "type=dir;UNIX.mode=120777; shared", true, true },
             Case { "type=file;unix.mode=0o120777; shared", false, true },
             Case { "type=dir;OS.unix=symlink; shared", true, true },
             Case { "type=OS.unix=slink:/srv/uploads; shared", false, true },
             Case { "type=OS.unix=symlink; shared", false, true },
             Case { "type=dir;unix.mode=0o755; shared", true, false },
             Case { "type=dir;unix.mode=040755; shared", true, false },
         }) {
        SCOPED_TRACE(c.Line.toStdString());
        const std::optional<RemoteEntry> entry = FtpListing::ParseMlsxLine(c.Line);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->Name, QStringLiteral("shared"));
        EXPECT_EQ(entry->IsDirectory, c.IsDirectory);
        EXPECT_EQ(entry->IsSymlink, c.IsSymlink);
    }
}

TEST(FtpListingTests, LinesThatAreNoItemAreNamedAndListTimesAreApproximate)
{
    struct Case
    {
        bool Machine;
        QByteArray Body;
        QStringList Names; // "!" before a name: an unreadable line
        bool Approximate;
    };
    // The first body holds a line cut off before its time and name, and a "total" without a
    // number: both must come back as unreadable entries in their place, while the proper "total
    // 12" is dropped silently. The second does the same for a line without facts.
    const Case cases[] = {
        { false,
            "total 12\r\n"
            "-rw-r--r--    1 995 994    3 Mar 09 08:15 a.txt\r\n"
            "an odd line\r\n"
            "-rw-r--r--    1 995 994    3 Mar\r\n"
            "total twelve\r\n",
            { QStringLiteral("a.txt"), QStringLiteral("!an odd line"),
                QStringLiteral("!-rw-r--r--    1 995 994    3 Mar"), QStringLiteral("!total twelve") },
            true },
        { true,
            "type=cdir;modify=20240101000000; .\r\n"
            "Type=PDir; ..\r\n"
            "type=file;size=1;modify=20240302090503; b.txt\r\n"
            "no facts here\r\n",
            { QStringLiteral("b.txt"), QStringLiteral("!no facts here") }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Body.constData());
        QStringList names;
        for (const RemoteEntry& entry : FtpListing::Parse(c.Body, c.Machine, Utc(2026, 3, 10, 12))) {
            // The mark puts name, order and readability into one list, so a single comparison
            // checks all three.
            names << (entry.Unreadable ? u'!' + entry.Name : entry.Name);
            if (!entry.Unreadable) {
                EXPECT_EQ(entry.ModifiedIsApproximate, c.Approximate);
            }
        }
        EXPECT_EQ(names, c.Names);
    }
}

TEST(WebDavXmlTests, ResponsesTakeTheFirstPropstatWithStatus200)
{
    // The first resource has its length only under a 404 status, so the 99 must be ignored and its
    // size stay 0; being a folder comes from the block with status 200. The prefix x is bound to
    // DAV:, so elements must be matched by namespace and not by a usual prefix.
    const QByteArray xml = R"(<?xml version="1.0"?>
<x:multistatus xmlns:x="DAV:">
 <x:response><x:href>/Docs/</x:href>
  <x:propstat><x:prop><x:getcontentlength>99</x:getcontentlength></x:prop><x:status>HTTP/1.1 404 Not Found</x:status></x:propstat>
  <x:propstat><x:prop><x:resourcetype><x:collection/></x:resourcetype></x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat>
 </x:response>
 <x:response><x:href>/Docs/a%20%23b.txt</x:href>
  <x:propstat><x:prop><x:resourcetype/><x:getcontentlength>-5</x:getcontentlength>
   <x:getlastmodified>Sat, 02 Mar 2024 09:05:03 GMT</x:getlastmodified></x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat>
 </x:response>
 <x:response><x:href>/Docs/c</x:href>
  <x:propstat><x:prop><x:getcontentlength>abc</x:getcontentlength></x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat>
 </x:response>
</x:multistatus>)";
    const auto resources = WebDavXml::Parse(xml);
    ASSERT_TRUE(resources.has_value());
    ASSERT_EQ(resources->size(), 3);
    EXPECT_TRUE((*resources)[0].IsDirectory);
    EXPECT_EQ((*resources)[0].Size, 0);
    EXPECT_EQ((*resources)[1].Size, 0); // a negative length reads as 0
    EXPECT_EQ((*resources)[1].Modified, Utc(2024, 3, 2, 9, 5, 3));
    // "abc" is no number and reads as 0, and a resource without a modification time gets second 0
    // of 1970.
    EXPECT_EQ((*resources)[2].Size, 0);
    EXPECT_EQ((*resources)[2].Modified, DateTimeOffset::FromTimeT(0));
    EXPECT_EQ(WebDavXml::NormalizePath((*resources)[1].Href), QByteArray("/Docs/a #b.txt"));
}

TEST(WebDavXmlTests, TextThatIsNotAMultistatusIsNoListing)
{
    // Empty text, another root element and XML cut off half-way give no value, while a complete
    // multistatus without responses is a valid empty result. Callers need the difference to tell a
    // failed reply from an empty folder.
    EXPECT_FALSE(WebDavXml::Parse("").has_value());
    EXPECT_FALSE(WebDavXml::Parse("<html><body>hello</body></html>").has_value());
    EXPECT_FALSE(WebDavXml::Parse("<d:multistatus xmlns:d=\"DAV:\"><d:response>").has_value());
    EXPECT_TRUE(WebDavXml::Parse("<d:multistatus xmlns:d=\"DAV:\"/>").has_value());
}

TEST(WebDavXmlTests, NormalizePathOfHrefForms)
{
    // All four mean the same folder: slashes at the end go, scheme, host and port go, and %44 is
    // decoded to D. An empty path becomes "/".
    for (const char* href : { "/Docs/", "/Docs", "http://h:8080/Docs/", "/%44ocs//" })
        EXPECT_EQ(WebDavXml::NormalizePath(href), QByteArray("/Docs")) << href;
    EXPECT_EQ(WebDavXml::NormalizePath(""), QByteArray("/"));
    EXPECT_EQ(WebDavXml::NormalizePath("https://h/"), QByteArray("/"));
}

} // namespace
} // namespace Norvane

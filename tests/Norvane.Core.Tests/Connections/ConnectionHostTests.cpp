/*
 * Feeds tables of text to the host check and to the host and port splitter. A host has to be a
 * bare name or address, because extra URL parts such as user information, a port or a path could
 * send a log-in elsewhere or change its meaning.
 */
#include "Norvane.Core/Connections/ConnectionHost.h"

#include <gtest/gtest.h>

namespace Norvane {
namespace {

TEST(ConnectionHost, OnlyANameOrAnAddressIsAHost)
{
    // Some literals are split because a hex escape takes every hex digit that follows: in "\xbc"
    // before "cher" the letter c would join the escape.
    const struct
    {
        const char* Host;
        bool Valid;
    } table[] = {
        { "files.example", true },
        { "127.0.0.1", true },
        { "xn--bcher-kva.example", true },
        { "b\xc3\xbc"
          "cher.example",
            true },
        { "[2001:db8::1]", true },
        { "::1", true },
        { "2001:db8::1", true },
        // curl reads the part before "@" as user information: the log-in goes to 203.0.113.9.
        { "files.corp.example@203.0.113.9", false },
        { "files.example:2121", false },
        { "[2001:db8::1]:2121", false },
        { "[files.example]", false },
        { "files.example]", false },
        { "[::1", false },
        { "files.example/x", false },
        { "h?x", false },
        { "h#x", false },
        { "back\\slash", false },
        { "h%40x", false },
        { "two words", false },
        { "tab\there", false },
        { "nul\x01", false },
        // A right-to-left override shows another name than the one connected to.
        { "gro.\xe2\x80\xae"
          "elpmaxe",
            false },
        { "", false },
    };
    for (const auto& c : table)
        EXPECT_EQ(IsValidConnectionHost(QString::fromUtf8(c.Host)), c.Valid) << c.Host;
}

TEST(ConnectionHost, AHostWithItsPortSplitsOnlyWhenThePortIsOne)
{
    // Ports run from 1 to 65535, so 0 and 65536 are the nearest refused values. A bare
    // "2001:db8::1" is not split into a host and port 1; an IPv6 address needs brackets before its
    // port, and keeps them in the result.
    const struct
    {
        const char* Text;
        std::optional<HostAndPort> Expected;
    } table[] = {
        { "files.example:2121", HostAndPort { QStringLiteral("files.example"), 2121 } },
        { "[2001:db8::1]:22", HostAndPort { QStringLiteral("[2001:db8::1]"), 22 } },
        { "files.example:0", std::nullopt },
        { "files.example:65536", std::nullopt },
        { "files.example:", std::nullopt },
        { "files.example:21x", std::nullopt },
        { "files.example:+21", std::nullopt },
        { ":21", std::nullopt },
        { "2001:db8::1", std::nullopt },
        { "[2001:db8::1]", std::nullopt },
        { "files.example", std::nullopt },
    };
    for (const auto& c : table)
        EXPECT_EQ(SplitHostAndPort(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
}

} // namespace
} // namespace Norvane

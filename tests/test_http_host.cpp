// The station page's Host check, as a table: which Host values are answered,
// which name another host (a rebinding page's own name, another address) and
// which cannot be read; with the names a reverse proxy adds.
#include "page/http_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>

#include "base/listen_address.h"

namespace {

// The addresses a Host value is compared with, in the form http_host_check takes them: an array of
// sockaddr pointers and a count. The tests fill one with make_ours, pass both with the count 2 and
// compare the verdict with a table. The pointers lead into the struct's own members, so a copy
// would still point at the original; it is filled in place and must outlive the check.
struct ours {
    listen_address listen, local;
    const sockaddr *both[2];
};

// The server's listen address and a connection's local address.
void make_ours(ours *o, const char *listen, const char *local)
{
    ASSERT_EQ(listen_address_parse(listen, &o->listen), 1);
    ASSERT_EQ(listen_address_parse(local, &o->local), 1);
    o->both[0] = (const sockaddr *)&o->listen.socket;
    o->both[1] = (const sockaddr *)&o->local.socket;
}

TEST(HttpHost, OnlyTheServersOwnAddressesAndLoopbackNamesAreAnswered)
{
    ours o;
    make_ours(&o, "192.0.2.10:8080", "192.0.2.10:8080");
    // An address is compared as an address: all of 127.x.x.x is loopback, and an IPv4 address
    // mapped into IPv6 counts as the IPv4 one. A name must be localhost or end in .localhost, so
    // evillocalhost and localhost.evil.example are another host. The BAD rows break the form
    // itself: an IPv6 address without brackets, a name inside them, a port that is not a number or
    // has six digits, or nothing left before the port or the final dot.
    struct {
        const char *host;
        http_host_verdict verdict;
    } cases[] = {
        {nullptr, HTTP_HOST_OURS},  // HTTP/1.0 without a Host
        {"192.0.2.10", HTTP_HOST_OURS},
        {"192.0.2.10:8080", HTTP_HOST_OURS},
        {"192.0.2.10:1", HTTP_HOST_OURS},  // ports are not compared
        {"127.0.0.1", HTTP_HOST_OURS},
        {"127.0.0.1:8080", HTTP_HOST_OURS},
        {"127.9.9.9", HTTP_HOST_OURS},
        {"[::1]:8080", HTTP_HOST_OURS},
        {"[::ffff:127.0.0.1]", HTTP_HOST_OURS},
        {"[::ffff:192.0.2.10]:8080", HTTP_HOST_OURS},
        {"localhost", HTTP_HOST_OURS},
        {"LocalHost:8080", HTTP_HOST_OURS},
        {"localhost.", HTTP_HOST_OURS},
        {"station.localhost:8080", HTTP_HOST_OURS},
        {"evil.example", HTTP_HOST_OTHER},
        {"evil.example:8080", HTTP_HOST_OTHER},
        {"localhost.evil.example", HTTP_HOST_OTHER},
        {"127.0.0.1.evil.example", HTTP_HOST_OTHER},
        {"evillocalhost", HTTP_HOST_OTHER},
        {"192.0.2.11", HTTP_HOST_OTHER},
        {"10.0.0.1:8080", HTTP_HOST_OTHER},
        {"[2001:db8::1]:8080", HTTP_HOST_OTHER},
        {"2130706433", HTTP_HOST_OTHER},  // a number is a name, not 127.0.0.1
        {"", HTTP_HOST_BAD},
        {":8080", HTTP_HOST_BAD},
        {"local host", HTTP_HOST_BAD},
        {"localhost:80:80", HTTP_HOST_BAD},
        {"localhost:port", HTTP_HOST_BAD},
        {"localhost:123456", HTTP_HOST_BAD},
        {"localhost/x", HTTP_HOST_BAD},
        {"user@localhost", HTTP_HOST_BAD},
        {"::1", HTTP_HOST_BAD},
        {"[::1", HTTP_HOST_BAD},
        {"[::1]x", HTTP_HOST_BAD},
        {"[]:80", HTTP_HOST_BAD},
        {"[localhost]", HTTP_HOST_BAD},
        {".", HTTP_HOST_BAD},
    };
    for (const auto &c : cases) {
        // The first row has a null host, so the trace needs a text of its own.
        SCOPED_TRACE(c.host ? c.host : "(none)");
        EXPECT_EQ(http_host_check(c.host, o.both, 2, ""), c.verdict);
    }
    // 253 characters is the longest a DNS name can be in text form. One more turns a readable
    // foreign name into an unreadable one. The 63-character limit of a single label is not
    // applied, as these are one label each.
    std::string longest(253, 'a'), too_long(254, 'a');
    EXPECT_EQ(http_host_check(longest.c_str(), o.both, 2, ""), HTTP_HOST_OTHER);
    EXPECT_EQ(http_host_check(too_long.c_str(), o.both, 2, ""), HTTP_HOST_BAD);
}

// Listening on every interface, the address a connection came to is the one
// a browser on the network names.
TEST(HttpHost, OnEveryInterfaceTheConnectionsOwnAddressIsOurs)
{
    ours o;
    make_ours(&o, "0.0.0.0:8080", "192.0.2.10:8080");
    EXPECT_EQ(http_host_check("192.0.2.10:8080", o.both, 2, ""), HTTP_HOST_OURS);
    // The wildcard address is itself in both[], so naming it literally matches the listen address.
    EXPECT_EQ(http_host_check("0.0.0.0:8080", o.both, 2, ""), HTTP_HOST_OURS);
    EXPECT_EQ(http_host_check("192.0.2.11:8080", o.both, 2, ""), HTTP_HOST_OTHER);
    // A socket listening on [::] can report an IPv4 peer's connection with a mapped local address.
    // The plain IPv4 Host must still match it.
    make_ours(&o, "[::]:8080", "[::ffff:192.0.2.10]:8080");
    EXPECT_EQ(http_host_check("192.0.2.10", o.both, 2, ""), HTTP_HOST_OURS);
}

TEST(HttpHost, TheNamesOfAReverseProxyAreOursToo)
{
    ours o;
    make_ours(&o, "127.0.0.1:8080", "127.0.0.1:8080");
    // The list mixes case, a final dot, an IPv4 address and a bracketed IPv6 one. Entries carry no
    // port, and a Host matches them with any port.
    const char names[] = "station.example.org,Proxy.LAN.,198.51.100.7,[2001:db8::7]";
    struct {
        const char *host;
        http_host_verdict verdict;
    } cases[] = {
        {"station.example.org", HTTP_HOST_OURS},
        {"STATION.example.org:443", HTTP_HOST_OURS},
        {"station.example.org.", HTTP_HOST_OURS},
        {"proxy.lan", HTTP_HOST_OURS},
        {"198.51.100.7:80", HTTP_HOST_OURS},
        {"[2001:db8::7]", HTTP_HOST_OURS},
        {"[2001:db8:0::7]:443", HTTP_HOST_OURS},
        {"example.org", HTTP_HOST_OTHER},
        {"www.station.example.org", HTTP_HOST_OTHER},
        {"station.example", HTTP_HOST_OTHER},
        {"198.51.100.8", HTTP_HOST_OTHER},
        {"localhost", HTTP_HOST_OURS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(http_host_check(c.host, o.both, 2, names), c.verdict);
    }
}

TEST(HttpHost, ANameListIsNamesAndAddressesWithoutPorts)
{
    // An empty list is valid and means no extra names, but an empty entry within a list is not, so
    // a stray comma at either end or a double one is refused. IPv6 addresses need their brackets
    // here as in a Host.
    struct {
        const char *names;
        int valid;
    } cases[] = {
        {"", 1},
        {"station.example.org", 1},
        {"station.example.org,proxy.lan,198.51.100.7,[2001:db8::7]", 1},
        {"station.example.org:443", 0},
        {"a,,b", 0},
        {"a,", 0},
        {",a", 0},
        {",", 0},
        {"a b", 0},
        {"2001:db8::7", 0},
        {"[2001:db8::7", 0},
        {"a/b", 0},
        {"http://station.example.org", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(http_host_names_valid(c.names), c.valid) << c.names;
    // A null list counts as an empty one.
    EXPECT_EQ(http_host_names_valid(nullptr), 1);
}

}  // namespace

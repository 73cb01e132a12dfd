// Socket addresses of the console's servers and their peers: which are
// loopback and which name the same host, for the limits a host is held to.
#include "base/listen_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>

namespace {

// The socket address of an IPv4 or IPv6 text and a port.
sockaddr_storage address(const char *text, int port = 1)
{
    // Zeroed first, so a text that neither parser accepts comes back with family 0 (AF_UNSPEC),
    // and the IPv6 flow and scope fields are alike in every address made here.
    sockaddr_storage s;
    memset(&s, 0, sizeof s);
    sockaddr_in *v4 = (sockaddr_in *)&s;
    sockaddr_in6 *v6 = (sockaddr_in6 *)&s;
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons((uint16_t)port);
    } else if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons((uint16_t)port);
    }
    return s;
}

TEST(ListenAddress, LoopbackIsAllOf127AndIpv6sOwnAlsoMapped)
{
    struct {
        const char *text;
        int loopback;
    } cases[] = {
        {"127.0.0.1", 1},        {"127.255.3.4", 1}, {"::1", 1},        {"::ffff:127.0.0.2", 1},
        {"126.255.255.255", 0},  {"128.0.0.1", 0},   {"10.0.0.1", 0},   {"0.0.0.0", 0},
        {"::", 0},               {"::2", 0},         {"::ffff:10.0.0.1", 0}, {"::127.0.0.1", 0},
        {"2001:db8::1", 0},      {"fe80::1", 0},
    };
    for (const auto &c : cases) {
        sockaddr_storage s = address(c.text);
        EXPECT_EQ(listen_address_is_loopback((const sockaddr *)&s), c.loopback) << c.text;
    }
    sockaddr unix_socket = {};
    unix_socket.sa_family = AF_UNIX;
    EXPECT_EQ(listen_address_is_loopback(&unix_socket), 0);
}

TEST(ListenAddress, TheSameHostWhateverThePortAndAnIpv4MappedIsItsIpv4)
{
    struct {
        const char *a, *b;
        int same;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", 1},       {"192.0.2.7", "::ffff:192.0.2.7", 1}, {"2001:db8::1", "2001:db8::1", 1},
        {"127.0.0.1", "127.0.0.2", 0},       {"192.0.2.7", "::192.0.2.7", 0},      {"2001:db8::1", "2001:db8::2", 0},
        {"0.0.0.1", "::1", 0},
    };
    for (const auto &c : cases) {
        // The two ports differ in every case, so a comparison that took in the port would fail the
        // rows expecting 1.
        sockaddr_storage a = address(c.a, 4533), b = address(c.b, 40312);
        EXPECT_EQ(listen_address_same_host((const sockaddr *)&a, (const sockaddr *)&b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(listen_address_same_host((const sockaddr *)&b, (const sockaddr *)&a), c.same) << c.b << " " << c.a;
    }
}

}  // namespace

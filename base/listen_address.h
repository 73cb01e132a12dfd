// The address a server of the console listens on, as the command line gives
// it: a port alone (on 127.0.0.1), or a numeric IPv4 address and a port, or an
// IPv6 address in brackets and a port ("4533", "0.0.0.0:4533", "[::1]:4533").
#pragma once

#include <stdint.h>

enum { LISTEN_TEXT_SIZE = 64 };  // "[v6 address]:port" and its terminator

struct listen_address {
    int given;     // 0: the server is off
    int family;    // AF_INET or AF_INET6
    uint8_t addr[16];  // the address in network order (4 bytes for IPv4)
    uint16_t port;     // 0: the system picks one
    char host[LISTEN_TEXT_SIZE];  // the address alone, without brackets: "::1"
    char text[LISTEN_TEXT_SIZE];  // as the log shows it, "127.0.0.1:4533"
};

// Reads `text` into `out` (given set); answers 0 and leaves `out` alone for
// anything else: a host name, a port beyond 65535 or missing, stray characters.
int listen_address_parse(const char *text, listen_address *out);

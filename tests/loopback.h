// The IPv4 loopback address of a port, for tests that talk to a server they
// started themselves.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>

inline sockaddr_in test_loopback(int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// The address a server of the console listens on, as the command line gives
// it: a port alone (on 127.0.0.1), or a numeric IPv4 address and a port, or an
// IPv6 address in brackets and a port ("4533", "0.0.0.0:4533", "[::1]:4533").
// It is read once into the socket address that both servers bind, and every
// address they log is written by listen_address_format.
#pragma once

#include <stddef.h>
#include <sys/socket.h>

enum { LISTEN_TEXT_SIZE = 64 };  // "[v6 address]:port" and its terminator

struct listen_address {
    int given;                // 0: the server is off
    sockaddr_storage socket;  // AF_INET or AF_INET6, address and port (0: the system picks one)
    socklen_t length;         // of the sockaddr_in or sockaddr_in6 in `socket`
    char text[LISTEN_TEXT_SIZE];  // as the log shows it, "127.0.0.1:4533"
};

// Reads `text` into `out` (given set); answers 0 and leaves `out` alone for
// anything else: a host name, a port beyond 65535 or missing, stray characters.
int listen_address_parse(const char *text, listen_address *out);

// "127.0.0.1:4533" or "[::1]:4533" of an IPv4 or IPv6 socket address into
// `out` (LISTEN_TEXT_SIZE bytes suffice); "?" for another family.
void listen_address_format(const sockaddr *a, char *out, size_t size);

// The port of an IPv4 or IPv6 socket address; 0 for another family.
int listen_address_port(const sockaddr *a);


// The address the listening socket `fd` is bound to (the port the system
// picked for 0), written as listen_address_format writes it; answers its port,
// or 0 when the system cannot tell.
int listen_address_bound(int fd, char *out, size_t size);

// 1 when an IPv4 or IPv6 socket address is a loopback one: 127.0.0.0/8, ::1,
// or 127.0.0.0/8 mapped into IPv6.
int listen_address_is_loopback(const sockaddr *a);

// 1 when two IPv4 or IPv6 socket addresses name the same host, their ports
// aside; an IPv4 address mapped into IPv6 is that IPv4 address.
int listen_address_same_host(const sockaddr *a, const sockaddr *b);

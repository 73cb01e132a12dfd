// Listening addresses of the console's servers, read from their option value,
// and the one way an address of theirs is written.
#include "base/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>

// Reads a listening address from option text into a ready socket address and writes socket
// addresses back as text. Parsing picks one of three forms by the last colon and a leading
// bracket, then has the result formatted, so the stored text is the normalised form and not the
// input. The comparison and loopback checks share host_bytes, which reduces an IPv4 address mapped
// into IPv6 to its four bytes, so both spellings compare equal.
enum { PORT_DIGITS_MAX = 5, ADDRESS_TEXT_MAX = 46 };

// A decimal port of one to five digits, at most 65535.
static int parse_port(const char *text, uint16_t *port)
{
    size_t n = strlen(text);
    // Five digits bound the value to 99999, so the sum below cannot overflow before the range
    // check.
    if (n == 0 || n > PORT_DIGITS_MAX)
        return 0;
    long v = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        v = v * 10 + (text[i] - '0');
    }
    if (v > 65535)
        return 0;
    *port = (uint16_t)v;
    return 1;
}

// The address part (`n` bytes at `text`) of one family.
static int parse_host(const char *text, size_t n, int family, void *addr)
{
    if (n == 0 || n >= ADDRESS_TEXT_MAX)
        return 0;
    char host[ADDRESS_TEXT_MAX];
    // inet_pton needs a terminated text, but the address is followed by ']' or ':' in the option,
    // so it is copied out first.
    memcpy(host, text, n);
    host[n] = 0;
    return inet_pton(family, host, addr) == 1;
}

int listen_address_parse(const char *text, listen_address *out)
{
    if (!text)
        return 0;
    // Built in a local copy, so a refusal leaves the caller's structure untouched.
    listen_address a;
    memset(&a, 0, sizeof a);
    sockaddr_in *v4 = (sockaddr_in *)&a.socket;
    sockaddr_in6 *v6 = (sockaddr_in6 *)&a.socket;
    uint16_t port = 0;
    // The last colon is the one before the port, since an IPv6 address has colons of its own. A
    // bare "::1" is refused: without a bracket its front part is read as IPv4.
    const char *colon = strrchr(text, ':');
    int ok;
    if (!colon) {
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = parse_port(text, &port);
    } else if (text[0] == '[') {
        v6->sin6_family = AF_INET6;
        // The first test makes sure that the bracketed length cannot be negative: "[::1]:4533"
        // passes the 3 characters "::1", and "[]:4533" passes none, which parse_host refuses.
        // "[::1]" without a port fails because its last colon does not follow ']'.
        ok = colon > text + 1 && colon[-1] == ']' &&
             parse_host(text + 1, (size_t)(colon - 1 - (text + 1)), AF_INET6, &v6->sin6_addr) &&
             parse_port(colon + 1, &port);
    } else {
        ok = parse_host(text, (size_t)(colon - text), AF_INET, &v4->sin_addr) && parse_port(colon + 1, &port);
    }
    if (!ok)
        return 0;
    // Only the bracketed form has set a family by now; the zeroed one of the other two means IPv4.
    if (a.socket.ss_family == AF_INET6) {
        v6->sin6_port = htons(port);
        a.length = sizeof *v6;
    } else {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        a.length = sizeof *v4;
    }
    a.given = 1;
    listen_address_format((const sockaddr *)&a.socket, a.text, sizeof a.text);
    *out = a;
    return 1;
}

void listen_address_format(const sockaddr *a, char *out, size_t size)
{
    // Stays "?" if inet_ntop cannot write the address.
    char host[INET6_ADDRSTRLEN] = "?";
    if (a->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &((const sockaddr_in6 *)a)->sin6_addr, host, sizeof host);
        snprintf(out, size, "[%s]:%d", host, listen_address_port(a));
    } else if (a->sa_family == AF_INET) {
        inet_ntop(AF_INET, &((const sockaddr_in *)a)->sin_addr, host, sizeof host);
        snprintf(out, size, "%s:%d", host, listen_address_port(a));
    } else {
        snprintf(out, size, "?");
    }
}

int listen_address_port(const sockaddr *a)
{
    if (a->sa_family == AF_INET6)
        return ntohs(((const sockaddr_in6 *)a)->sin6_port);
    if (a->sa_family == AF_INET)
        return ntohs(((const sockaddr_in *)a)->sin_port);
    return 0;
}

int listen_address_bound(int fd, char *out, size_t size)
{
    sockaddr_storage bound;
    socklen_t len = sizeof bound;
    // Asks the system and not the parsed option, because port 0 gets its real number only at bind.
    // On failure `out` is not written.
    if (getsockname(fd, (sockaddr *)&bound, &len) != 0)
        return 0;
    listen_address_format((const sockaddr *)&bound, out, size);
    return listen_address_port((const sockaddr *)&bound);
}

// The address bytes of a socket address, IPv4 ones (mapped or not) as 4 bytes;
// answers their number, 0 for another family.
static size_t host_bytes(const sockaddr *a, const uint8_t **bytes)
{
    if (a->sa_family == AF_INET) {
        *bytes = (const uint8_t *)&((const sockaddr_in *)a)->sin_addr;
        return 4;
    }
    if (a->sa_family != AF_INET6)
        return 0;
    const in6_addr *v6 = &((const sockaddr_in6 *)a)->sin6_addr;
    *bytes = IN6_IS_ADDR_V4MAPPED(v6) ? v6->s6_addr + 12 : v6->s6_addr;
    return IN6_IS_ADDR_V4MAPPED(v6) ? 4 : 16;
}

int listen_address_same_host(const sockaddr *a, const sockaddr *b)
{
    const uint8_t *x = nullptr, *y = nullptr;
    size_t n = host_bytes(a, &x);
    // Equal lengths are required before the bytes are compared, and a length of 0 makes an
    // unsupported family match nothing, not even itself.
    return n && n == host_bytes(b, &y) && memcmp(x, y, n) == 0;
}

int listen_address_is_loopback(const sockaddr *a)
{
    const uint8_t *x = nullptr;
    size_t n = host_bytes(a, &x);
    return (n == 4 && x[0] == 127) || (n == 16 && memcmp(x, &in6addr_loopback, 16) == 0);
}

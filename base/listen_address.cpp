// Listening addresses of the console's servers, read from their option value.
#include "base/listen_address.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

enum { PORT_DIGITS_MAX = 5, ADDRESS_TEXT_MAX = 46 };

// A decimal port of one to five digits, at most 65535.
static int parse_port(const char *text, uint16_t *port)
{
    size_t n = strlen(text);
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
static int parse_host(const char *text, size_t n, int family, uint8_t *addr)
{
    if (n == 0 || n >= ADDRESS_TEXT_MAX)
        return 0;
    char host[ADDRESS_TEXT_MAX];
    memcpy(host, text, n);
    host[n] = 0;
    return inet_pton(family, host, addr) == 1;
}

int listen_address_parse(const char *text, listen_address *out)
{
    if (!text)
        return 0;
    listen_address a;
    memset(&a, 0, sizeof a);
    a.given = 1;
    a.family = AF_INET;
    const char *colon = strrchr(text, ':');
    int ok;
    if (!colon) {
        ok = parse_port(text, &a.port) && inet_pton(AF_INET, "127.0.0.1", a.addr) == 1;
    } else if (text[0] == '[') {
        a.family = AF_INET6;
        ok = colon > text + 1 && colon[-1] == ']' &&
             parse_host(text + 1, (size_t)(colon - 1 - (text + 1)), AF_INET6, a.addr) &&
             parse_port(colon + 1, &a.port);
    } else {
        ok = parse_host(text, (size_t)(colon - text), AF_INET, a.addr) && parse_port(colon + 1, &a.port);
    }
    if (!ok)
        return 0;
    inet_ntop(a.family, a.addr, a.host, sizeof a.host);
    snprintf(a.text, sizeof a.text, a.family == AF_INET6 ? "[%s]:%u" : "%s:%u", a.host, (unsigned)a.port);
    *out = a;
    return 1;
}

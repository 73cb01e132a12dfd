// The Host check of the station page: one reader for a host as a request's
// Host field writes it and as the /A list does, and the rules for whose it is.
#include "page/http_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include "base/listen_address.h"

enum {
    NAME_MAX_LEN = 253,  // the longest DNS name, without its final dot
    PORT_DIGITS_MAX = 5,
};

// A host read from text: an address, or a name in lower case without a final dot.
struct host {
    int is_address;
    sockaddr_storage address;
    char name[NAME_MAX_LEN + 2];
};

static int is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

static int read_port(const char *text, size_t n)
{
    if (n > PORT_DIGITS_MAX)
        return 0;
    for (size_t i = 0; i < n; i++)
        if (text[i] < '0' || text[i] > '9')
            return 0;
    return 1;
}

// An IPv6 address in brackets at `text` (`n` bytes); *end is behind the ']'.
static int read_bracketed(const char *text, size_t n, host *out, size_t *end)
{
    const char *close = (const char *)memchr(text, ']', n);
    size_t len = close ? (size_t)(close - text) - 1 : 0;
    char inside[INET6_ADDRSTRLEN];
    if (!close || len == 0 || len >= sizeof inside)
        return 0;
    memcpy(inside, text + 1, len);
    inside[len] = 0;
    sockaddr_in6 *v6 = (sockaddr_in6 *)&out->address;
    v6->sin6_family = AF_INET6;
    out->is_address = 1;
    *end = len + 2;
    return inet_pton(AF_INET6, inside, &v6->sin6_addr) == 1;
}

// A name or an IPv4 address of `n` bytes.
static int read_name(const char *text, size_t n, host *out)
{
    if (n && text[n - 1] == '.')
        n--;
    if (n == 0 || n > NAME_MAX_LEN)
        return 0;
    for (size_t i = 0; i < n; i++) {
        if (!is_name_char(text[i]))
            return 0;
        out->name[i] = text[i] >= 'A' && text[i] <= 'Z' ? (char)(text[i] - 'A' + 'a') : text[i];
    }
    out->name[n] = 0;
    sockaddr_in *v4 = (sockaddr_in *)&out->address;
    if (inet_pton(AF_INET, out->name, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        out->is_address = 1;
    }
    return 1;
}

// The host at `text` (`n` bytes), followed by ":port" when `with_port`
// allows it; 0 when the text is no host.
static int read_host(const char *text, size_t n, int with_port, host *out)
{
    memset(out, 0, sizeof *out);
    size_t end = 0;
    if (n && text[0] == '[') {
        if (!read_bracketed(text, n, out, &end))
            return 0;
    } else {
        const char *colon = (const char *)memchr(text, ':', n);
        end = colon ? (size_t)(colon - text) : n;
        if (!read_name(text, end, out))
            return 0;
    }
    if (end == n)
        return 1;
    return with_port && text[end] == ':' && read_port(text + end + 1, n - end - 1);
}

static int same(const host *a, const host *b)
{
    if (a->is_address || b->is_address)
        return a->is_address && b->is_address &&
               listen_address_same_host((const sockaddr *)&a->address, (const sockaddr *)&b->address);
    return strcmp(a->name, b->name) == 0;
}

// "localhost" and the names under it, which every resolver keeps on this host.
static int is_loopback_name(const char *name)
{
    static const char LOCALHOST[] = "localhost";
    size_t n = strlen(name), k = sizeof LOCALHOST - 1;
    return strcmp(name, LOCALHOST) == 0 || (n > k && name[n - k - 1] == '.' && strcmp(name + n - k, LOCALHOST) == 0);
}

// The next item of a comma-separated list: *at is where it starts (null at
// the end); answers 0 at the end. An empty item is one too ("a,,b", "a,").
static int next_item(const char **at, const char **item, size_t *n)
{
    if (!*at)
        return 0;
    *item = *at;
    *n = strcspn(*at, ",");
    *at = (*at)[*n] == ',' ? *at + *n + 1 : nullptr;
    return 1;
}

static const char *list_start(const char *list)
{
    return list && *list ? list : nullptr;
}

// Whether `asked` is a host that the list names.
static int listed(const host *asked, const char *names)
{
    const char *at = list_start(names), *item;
    size_t n;
    host entry;
    while (next_item(&at, &item, &n))
        if (read_host(item, n, 0, &entry) && same(asked, &entry))
            return 1;
    return 0;
}

http_host_verdict http_host_check(const char *value, const sockaddr *const *ours, int n, const char *names)
{
    host asked;
    if (!value)
        return HTTP_HOST_OURS;
    if (!read_host(value, strlen(value), 1, &asked))
        return HTTP_HOST_BAD;
    if (asked.is_address ? listen_address_is_loopback((const sockaddr *)&asked.address)
                         : is_loopback_name(asked.name))
        return HTTP_HOST_OURS;
    for (int i = 0; asked.is_address && i < n; i++)
        if (listen_address_same_host((const sockaddr *)&asked.address, ours[i]))
            return HTTP_HOST_OURS;
    return listed(&asked, names) ? HTTP_HOST_OURS : HTTP_HOST_OTHER;
}

int http_host_names_valid(const char *names)
{
    const char *at = list_start(names), *item;
    size_t n;
    host entry;
    while (next_item(&at, &item, &n))
        if (!read_host(item, n, 0, &entry))
            return 0;
    return 1;
}

// The notify protocol's few lines, written here rather than linked from the
// service manager's client library: the protocol is a datagram of text to a
// named socket, and the console already speaks datagram sockets (the tracking
// socket); the library would add a dependency of the package and a per-call
// socket and environment parse, where the tick wants one send and nothing
// else. What it does that we keep: "@" for the abstract namespace, WATCHDOG_PID
// honoured, a send that never blocks and never raises SIGPIPE.
//
// Threads: the user-interface thread only, which is the control cycle's.
#include "base/notify.h"

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/cp1250.h"
#include "base/log.h"
#include "base/station.h"

enum { PING_MS_MAX = 0x7FFFFFFF };  // tick differences compare right below this

static struct {
    int fd;  // -1: no manager to tell
    sockaddr_un address;
    socklen_t address_length;
    uint32_t ping_ms;  // 0: no watchdog
    int ready_tried;     // the first tick has been
    int ready_taken;     // READY=1 went out; until then it goes again with each ping
    int failure_logged;  // a send failed and was logged
    uint32_t last_ping;
    uint32_t status_tick;
    char status[NOTIFY_STATUS_SIZE];  // the line the manager has
} nt = {-1, {}, 0, 0, 0, 0, 0, 0, 0, {0}};

// A decimal number of digits only, nothing else; 0 when it is none or 0.
static unsigned long long notify_number(const char *text)
{
    if (!text || !*text || strspn(text, "0123456789") != strlen(text) || strlen(text) > 19)
        return 0;
    return strtoull(text, nullptr, 10);
}

// The watchdog's ping period from WATCHDOG_USEC, for this process only.
static uint32_t notify_ping_period(void)
{
    const char *pid = getenv("WATCHDOG_PID");
    if (pid && notify_number(pid) != (unsigned long long)getpid())
        return 0;
    unsigned long long usec = notify_number(getenv("WATCHDOG_USEC"));
    if (!usec)
        return 0;
    unsigned long long half_ms = usec / 2000;
    if (half_ms > PING_MS_MAX)
        return (uint32_t)PING_MS_MAX;
    return half_ms < 1 ? 1 : (uint32_t)half_ms;
}

// The socket address of NOTIFY_SOCKET; 0 for one that is neither a path nor
// an abstract name, or too long.
static int notify_address(const char *name)
{
    size_t n = strlen(name);
    if ((name[0] != '/' && name[0] != '@') || n < 2 || n >= sizeof nt.address.sun_path)
        return 0;
    memset(&nt.address, 0, sizeof nt.address);
    nt.address.sun_family = AF_UNIX;
    memcpy(nt.address.sun_path, name, n);
    // An abstract name has a NUL in the place of "@" and no terminator.
    if (name[0] == '@')
        nt.address.sun_path[0] = '\0';
    nt.address_length = (socklen_t)(offsetof(sockaddr_un, sun_path) + n + (name[0] == '/'));
    return 1;
}

int notify_open(void)
{
    notify_reset();
    const char *name = getenv("NOTIFY_SOCKET");
    if (!name || !*name)
        return 0;
    if (!notify_address(name)) {
        log_printf("MAIN: NOTIFY_SOCKET nelze pouzit (%.200s).\n", name);
        return 0;
    }
    nt.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nt.fd < 0) {
        log_printf("MAIN: NOTIFY_SOCKET nelze pouzit (%s).\n", strerror(errno));
        return 0;
    }
    nt.ping_ms = notify_ping_period();
    return 1;
}

int notify_send(const char *text)
{
    if (nt.fd < 0)
        return 0;
    ssize_t n = sendto(nt.fd, text, strlen(text), MSG_DONTWAIT | MSG_NOSIGNAL, (const sockaddr *)&nt.address,
                       nt.address_length);
    if (n == (ssize_t)strlen(text))
        return 1;
    // A file, a folder or a stream socket at the name fails every send: said
    // once, not at every ping.
    if (!nt.failure_logged)
        log_printf("MAIN: NOTIFY_SOCKET nelze pouzit (%s).\n", n < 0 ? strerror(errno) : "zprava neodesla cela");
    nt.failure_logged = 1;
    return 0;
}

// Appends `text` to `out` from `at`, always terminated; answers the new end.
static size_t notify_append(char *out, size_t size, size_t at, const char *text)
{
    int n = snprintf(out + at, size - at, "%s", text);
    return n < 0 || at + (size_t)n >= size ? size - 1 : at + (size_t)n;
}

void notify_status_line(char *out, size_t size)
{
    if (!size)
        return;
    size_t at = notify_append(out, size, 0, station.link.status_valid ? "RCU2 odpovida" : "RCU2 neodpovida");
    at = notify_append(out, size, at,
                       station.operation.safe_mode ? ", SAFE" : station.operation.automatic ? ", automaticky" : ", manualne");
    if (!station.tracking.satellite_name[0]) {
        notify_append(out, size, at, ", bez satelitu");
        return;
    }
    at = notify_append(out, size, at, station.tracking.from_client ? ", klient " : ", satelit ");
    char name[SATNAME_SIZE];
    memcpy(name, station.tracking.satellite_name, sizeof name);
    name[sizeof name - 1] = '\0';
    size_t start = at;
    if (at + 1 < size)
        at += cp1250_to_utf8(name, out + at, size - at);
    for (size_t i = start; i < at; i++)
        if ((unsigned char)out[i] < 0x20 || out[i] == 0x7F)
            out[i] = ' ';
}

// STATUS= with the state line now, when it differs from what was sent
// (always with `force`), after `before` (READY=1 or STOPPING=1, or nothing);
// answers 1 when it went out.
static int notify_state(const char *before, int force)
{
    char line[NOTIFY_STATUS_SIZE];
    notify_status_line(line, sizeof line);
    if (!force && strcmp(line, nt.status) == 0)
        return 0;
    char text[NOTIFY_STATUS_SIZE + 32];
    snprintf(text, sizeof text, "%sSTATUS=%s", before, line);
    if (!notify_send(text))
        return 0;
    memcpy(nt.status, line, sizeof nt.status);
    return 1;
}

// READY=1 with the state line, until a send of it is taken.
static void notify_ready(void)
{
    if (!nt.ready_taken)
        nt.ready_taken = notify_state("READY=1\n", 1);
}

void notify_tick(uint32_t now)
{
    if (nt.fd < 0)
        return;
    if (!nt.ready_tried) {
        nt.ready_tried = 1;
        nt.status_tick = now;
        nt.last_ping = now;
        notify_ready();
        if (nt.ping_ms)
            notify_send("WATCHDOG=1");
        return;
    }
    // A READY=1 that was not taken (the manager not listening yet, a full
    // queue) goes again with each ping, or each look at the state line
    // without a watchdog: a unit of type notify waits for it.
    if (nt.ping_ms && now - nt.last_ping >= nt.ping_ms) {
        nt.last_ping = now;
        notify_ready();
        notify_send("WATCHDOG=1");
    }
    if (now - nt.status_tick >= NOTIFY_STATUS_MS) {
        nt.status_tick = now;
        if (!nt.ping_ms)
            notify_ready();
        notify_state("", 0);
    }
}

uint32_t notify_quiet_ms(uint32_t now)
{
    if (nt.fd < 0)
        return 0xFFFFFFFFu;
    if (!nt.ready_tried)
        return 0;
    // Each rule fires on the first tick at or past its time.
    int32_t left = (int32_t)(nt.status_tick + NOTIFY_STATUS_MS - now);
    if (nt.ping_ms) {
        int32_t ping = (int32_t)(nt.last_ping + nt.ping_ms - now);
        if (ping < left)
            left = ping;
    }
    return left < 0 ? 0u : (uint32_t)left;
}

void notify_stopping(void)
{
    if (nt.fd >= 0)
        notify_send("STOPPING=1\nSTATUS=ukonceni programu");
}

uint32_t notify_watchdog_ms(void)
{
    return nt.fd >= 0 ? nt.ping_ms : 0;
}

void notify_reset(void)
{
    if (nt.fd >= 0)
        close(nt.fd);
    memset(&nt, 0, sizeof nt);
    nt.fd = -1;
}

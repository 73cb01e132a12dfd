// The network rotator server inside the console's event loop: one non-blocking
// listening socket and at most eight clients, each with its unfinished line
// and its queue of replies, both capped. A client whose replies pile up past
// the cap (it sends but does not read) is dropped; the ninth client is told
// RPRT -9 and closed. Each readiness call does a bounded amount of work, so a
// flood from one client never holds up the control cycle.
//
// No single host locks the others out: a host other than loopback holds at
// most half the slots; with all of them taken, a newcomer takes the place of
// the client that has sent no line for longest, once it has been silent for
// ROTCTL_SILENT_MS; and TCP keepalive ends the connection of a peer that went
// away without closing it.
//
// Threads: everything here runs on the user-interface thread, called by the
// event loop when a descriptor is ready; the handlers write the station state
// through the tracking receiver on that same thread.
#include "rotctl/rotctl_server.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "rotctl/rotctl_proto.h"
#include "tracking/tracking.h"

enum {
    BACKLOG = 16,
    ACCEPT_BATCH = 4,   // connections taken per readiness call of the listener
    FEED_PIECE = 512,   // bytes parsed between two writes, so a reading client never hits the cap
};

static const char REFUSAL[] = "RPRT -9\n";  // no room for another client

struct client {
    int fd = -1;  // -1: a free slot
    int positioned;  // it has sent a position: its commands keep it alive
    uint32_t heard;  // the tick of its last line, or of its connection
    sockaddr_storage peer;
    char who[LISTEN_TEXT_SIZE];  // its address, "127.0.0.1:40312"
    rotctl_conn conn;
    size_t out_len;  // bytes waiting in the slot's queue
};

static struct {
    int fd;
    int port;
    int spare;  // a descriptor held back, so a waiting connection can be shed when none is left
    int limit_loopback;  // tests: loopback clients count against ROTCTL_PER_HOST
    rotctl_watch_fn watch;
    client clients[ROTCTL_MAX_CLIENTS];
} srv = {-1, 0, -1, 0, nullptr, {}};

// The reply queue of each slot, kept apart from the slots: their -1s put them
// in the program file, and half a megabyte of zeros would go there with them.
static char queues[ROTCTL_MAX_CLIENTS][ROTCTL_OUT_CAP];

static char *queue_of(const client *c)
{
    return queues[c - srv.clients];
}

static void watch(int fd, int events)
{
    if (srv.watch)
        srv.watch(fd, events);
}

// ---- What the commands do here ----

static int steer_result(int result)
{
    switch (result) {
    case TRACKING_STEER_OK:
        return ROTCTL_OK;
    case TRACKING_STEER_MANUAL:
        return ROTCTL_ERJCTED;
    case TRACKING_STEER_RANGE:
        return ROTCTL_EINVAL;
    default:
        return ROTCTL_EIO;
    }
}

static client *slot(int i)
{
    return i >= 0 && i < ROTCTL_MAX_CLIENTS && srv.clients[i].fd >= 0 ? &srv.clients[i] : nullptr;
}

static int on_set_pos(int i, double azimuth, double elevation)
{
    client *c = slot(i);
    int rc = steer_result(tracking_steer(azimuth, elevation, c ? c->who : ""));
    if (rc == ROTCTL_OK && c)
        c->positioned = 1;
    return rc;
}

static int on_get_pos(int, double *azimuth, double *elevation)
{
    if (!station.link.status_valid)
        return ROTCTL_EIO;
    *azimuth = station.antenna.azimuth_tenths / 10.0;
    *elevation = station.antenna.elevation_tenths / 10.0;
    return ROTCTL_OK;
}

static int on_stop(int i)
{
    client *c = slot(i);
    int rc = steer_result(tracking_steer_stop(c ? c->who : ""));
    if (rc == ROTCTL_OK && c)
        c->positioned = 1;
    return rc;
}

static int on_park(int)
{
    return steer_result(tracking_steer_park());
}

static void on_line_seen(int i)
{
    client *c = slot(i);
    if (c)
        c->heard = clock_tick();
    if (c && c->positioned)
        tracking_steer_alive(c->who);
}

static void install_handlers(void)
{
    rotctl_handlers h = {on_set_pos, on_get_pos, on_stop, on_park, on_line_seen};
    rotctl_set_handlers(&h);
}

// ---- Clients ----

static void drop(client *c)
{
    watch(c->fd, 0);
    close(c->fd);
    c->fd = -1;
    c->out_len = 0;
    c->positioned = 0;
}

// Writes what the socket takes; answers 0 when the client is gone.
static int flush(client *c)
{
    char *out = queue_of(c);
    size_t sent = 0;
    while (sent < c->out_len) {
        ssize_t n = send(c->fd, out + sent, c->out_len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return 0;
    }
    memmove(out, out + sent, c->out_len - sent);
    c->out_len -= sent;
    watch(c->fd, ROTCTL_WATCH_READ | (c->out_len ? (int)ROTCTL_WATCH_WRITE : 0));
    return 1;
}

// Parses what arrived, a piece at a time with a write after each; answers 0
// when the client is to be closed.
static int take_input(client *c, const uint8_t *data, size_t n)
{
    for (size_t at = 0; at < n; at += FEED_PIECE) {
        size_t piece = n - at < (size_t)FEED_PIECE ? n - at : (size_t)FEED_PIECE;
        rotctl_out out = {queue_of(c), ROTCTL_OUT_CAP, c->out_len, 0};
        int open = rotctl_feed(&c->conn, data + at, piece, &out);
        c->out_len = out.len;
        if (out.overflow || !flush(c))
            return 0;
        if (!open)
            return 0;
    }
    return 1;
}

static void client_readable(client *c)
{
    uint8_t buf[ROTCTL_READ_CHUNK];
    ssize_t n = recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0 || !take_input(c, buf, (size_t)n))
        drop(c);
}

static client *free_slot(int *index)
{
    for (int i = 0; i < ROTCTL_MAX_CLIENTS; i++)
        if (srv.clients[i].fd < 0) {
            *index = i;
            return &srv.clients[i];
        }
    return nullptr;
}

// The client that has been silent longest, if that is more than ROTCTL_SILENT_MS.
static client *silent_slot(int *index)
{
    uint32_t now = clock_tick(), longest = ROTCTL_SILENT_MS;
    client *found = nullptr;
    for (int i = 0; i < ROTCTL_MAX_CLIENTS; i++) {
        client *c = &srv.clients[i];
        if (c->fd >= 0 && now - c->heard > longest) {
            longest = now - c->heard;
            found = c;
            *index = i;
        }
    }
    return found;
}

static int clients_of(const sockaddr *peer)
{
    int n = 0;
    for (const client &c : srv.clients)
        n += c.fd >= 0 && listen_address_same_host((const sockaddr *)&c.peer, peer);
    return n;
}

// The slot for a newcomer from `peer`: a free one, or that of a client silent
// for too long, which is still open then (the caller drops it). Null when the
// newcomer is refused: every slot is in use, or its host, other than loopback,
// holds ROTCTL_PER_HOST of them already.
static client *slot_for(const sockaddr *peer, int *index)
{
    int limited = srv.limit_loopback || !listen_address_is_loopback(peer);
    if (limited && clients_of(peer) >= ROTCTL_PER_HOST)
        return nullptr;
    client *c = free_slot(index);
    return c ? c : silent_slot(index);
}

static void keep_alive(int fd)
{
    int on = 1, idle = ROTCTL_KEEPALIVE_IDLE_S, interval = ROTCTL_KEEPALIVE_INTERVAL_S,
        probes = ROTCTL_KEEPALIVE_PROBES;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

static void hold_spare(void)
{
    if (srv.spare < 0)
        srv.spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// With no descriptor left the waiting connection cannot be taken, and the
// listener would stay readable, waking the loop for ever: the spare is given
// up for a moment to take the connection and close it at once. Answers 1 when
// one was shed.
static int shed_one(void)
{
    if (srv.spare < 0)
        return 0;
    close(srv.spare);
    srv.spare = -1;
    int fd = accept4(srv.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        close(fd);
    hold_spare();
    return fd >= 0;
}

// Answers 0 when no connection was waiting.
static int accept_one(void)
{
    sockaddr_storage peer;
    socklen_t len = sizeof peer;
    int fd = accept4(srv.fd, (sockaddr *)&peer, &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE))
        return shed_one();
    if (fd < 0)
        return errno == EINTR || errno == ECONNABORTED;
    int index;
    client *c = slot_for((const sockaddr *)&peer, &index);
    if (!c) {
        ssize_t ignored = send(fd, REFUSAL, sizeof REFUSAL - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)ignored;
        close(fd);
        return 1;
    }
    if (c->fd >= 0)
        drop(c);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    keep_alive(fd);
    c->fd = fd;
    c->positioned = 0;
    c->out_len = 0;
    c->heard = clock_tick();
    c->peer = peer;
    listen_address_format((const sockaddr *)&peer, c->who, sizeof c->who);
    rotctl_conn_init(&c->conn, index);
    watch(fd, ROTCTL_WATCH_READ);
    return 1;
}

void rotctl_server_ready(int fd, int readable, int writable)
{
    if (fd < 0)
        return;
    if (fd == srv.fd) {
        for (int i = 0; i < ACCEPT_BATCH && readable && accept_one(); i++) {
        }
        return;
    }
    for (client &c : srv.clients) {
        if (c.fd != fd)
            continue;
        if (writable && !flush(&c)) {
            drop(&c);
            return;
        }
        if (readable)
            client_readable(&c);
        return;
    }
}

// ---- The listener ----

static int open_failed(const listen_address *a, int fd)
{
    int saved = errno;
    if (fd >= 0)
        close(fd);
    const char *name = strerrorname_np(saved);
    log_printf("ROTCTL: nemohu naslouchat na %s (%s), řízení rotátoru po síti nebude.\n", a->text,
               name ? name : "?");
    return -1;
}

int rotctl_server_open(const listen_address *a)
{
    rotctl_server_close();
    install_handlers();
    int fd = socket(a->socket.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return open_failed(a, fd);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, (const sockaddr *)&a->socket, a->length) != 0 || listen(fd, BACKLOG) != 0)
        return open_failed(a, fd);
    char text[LISTEN_TEXT_SIZE];
    int port = listen_address_bound(fd, text, sizeof text);
    if (!port)
        return open_failed(a, fd);
    srv.fd = fd;
    srv.port = port;
    hold_spare();
    log_printf("ROTCTL: řízení rotátoru po síti naslouchá na %s.\n", text);
    return fd;
}

int rotctl_server_port(void)
{
    return srv.fd >= 0 ? srv.port : 0;
}

int rotctl_server_fd(void)
{
    return srv.fd;
}

int rotctl_server_clients(void)
{
    int n = 0;
    for (const client &c : srv.clients)
        n += c.fd >= 0;
    return n;
}

int rotctl_server_client_fd(int i)
{
    return i >= 0 && i < ROTCTL_MAX_CLIENTS ? srv.clients[i].fd : -1;
}

void rotctl_server_set_watch(rotctl_watch_fn fn)
{
    srv.watch = fn;
}

void rotctl_server_close(void)
{
    for (client &c : srv.clients)
        if (c.fd >= 0)
            drop(&c);
    if (srv.fd >= 0) {
        watch(srv.fd, 0);
        close(srv.fd);
    }
    if (srv.spare >= 0)
        close(srv.spare);
    srv.spare = -1;
    srv.fd = -1;
    srv.port = 0;
}

void rotctl_server_reset(void)
{
    rotctl_server_close();
    srv.watch = nullptr;
    srv.limit_loopback = 0;
    install_handlers();
}

void rotctl_server_limit_loopback(int on)
{
    srv.limit_loopback = on;
}

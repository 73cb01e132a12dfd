// Arbitrary bytes as what a client sends the station page's server on
// loopback, cut into pieces where the first byte says and sent as a head
// trickles in: the server must answer or close within its deadlines, and
// serve a good request on a fresh connection after each.
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/listen_address.h"
#include "base/log.h"
#include "page/http_heads.h"
#include "page/http_server.h"
#include "tests/loopback.h"

static int connect_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = test_loopback(port);
    if (fd >= 0 && connect(fd, (sockaddr *)&a, sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the server closes (or, with `any`, sends a byte, as an event
// stream never closes); 0 when it does neither in time.
static int drained(int fd, int ms, int any, char *first, size_t size)
{
    size_t got = 0;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return 0;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return 1;
        size_t take = got + (size_t)n < size ? (size_t)n : size - got;
        memcpy(first + got, buf, take);
        got += take;
        if (any)
            return 1;
    }
}

static int server_port(void)
{
    static int port;
    if (port)
        return port;
    log_set_path("/dev/null");
    log_init();
    listen_address a;
    if (!listen_address_parse("127.0.0.1:0", &a) || !http_server_start(&a, "/nonexistent", ""))
        abort();
    port = http_server_port();
    return port;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int port = server_port();
    if (size < 1)
        return 0;
    size_t piece = 1 + data[0] % 64;
    int fd = connect_loopback(port);
    if (fd < 0)
        abort();
    for (size_t at = 1; at < size; at += piece)
        if (send(fd, data + at, size - at < piece ? size - at : piece, MSG_NOSIGNAL) < 0)
            break;
    shutdown(fd, SHUT_WR);
    char reply[16] = {0};
    // The idle timeout and the head's deadline bound every connection.
    if (!drained(fd, (HTTP_TIMEOUT_S + HTTP_HEAD_S + 5) * 1000, 1, reply, sizeof reply - 1))
        abort();
    close(fd);
    int good = connect_loopback(port);
    const char request[] = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(good, request, sizeof request - 1, MSG_NOSIGNAL);
    char status[16] = {0};
    if (good < 0 || !drained(good, 10000, 0, status, sizeof status - 1) || strncmp(status, "HTTP/1.1 200", 12) != 0)
        abort();
    close(good);
    return 0;
}

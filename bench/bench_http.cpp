// The control cycle with the station page's server running in the same
// process: the real link thread on rcu2sim's pseudo-terminal, a 10 ms tick
// loop that takes the page's snapshots, and a satellite in the station state
// so that the snapshots carry a pass. The tick period is measured three
// times, each for the given number of seconds (20 unless told): with no
// browser, under 200 requests a second (GET /api/status and the page), and
// under bad input (a thousand connections at once, stalled clients,
// traversal attempts).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "bench/cycle_model.h"
#include "bench/rcu2sim_bench.h"
#include "console/control.h"
#include "link/kom8b.h"
#include "page/http_server.h"
#include "page/http_snapshot.h"

enum { LOAD_PER_SECOND = 200, CROWD = 1000, STALLED = 40 };
static const char HOSTILE[] = "127.0.0.2";

static std::atomic<int> running;
static std::atomic<long> served, sent;

// A connection from the loopback address `from`: the bad input comes from a
// host of its own, as it would, since one host holds only a few connections.
static int connect_to(int port, int nonblocking, const char *from = "127.0.0.1")
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in source = {}, a = {};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && bind(fd, (sockaddr *)&source, sizeof source) != 0) {
        close(fd);
        return -1;
    }
    if (fd >= 0 && connect(fd, (sockaddr *)&a, sizeof a) != 0 && !nonblocking) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request on a new connection; 1 when a 200 came back.
static int fetch(int port, const char *target, const char *from = "127.0.0.1")
{
    int fd = connect_to(port, 0, from);
    if (fd < 0)
        return 0;
    std::string req =
        std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[16384];
    std::string head;
    ssize_t n;
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 5000) > 0 && (n = recv(fd, buf, sizeof buf, 0)) > 0)
        if (head.size() < 16)
            head.append(buf, (size_t)n);
    close(fd);
    return head.compare(0, 12, "HTTP/1.1 200") == 0;
}

// 200 requests a second, paced to a deadline, one in ten for the page.
static void load(int port)
{
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long i = 0; running; i++) {
        bench_sleep_after(&next, 1000 / LOAD_PER_SECOND);
        sent++;
        served += fetch(port, i % 10 ? "/api/status" : "/");
    }
}

static void hostile(int port)
{
    static const char *const targets[] = {"/journal/../../etc/passwd", "/journal/%2e%2e%2f%2e%2e%2fetc%2fpasswd",
                                          "/journal/..%252f..%252fetc%252fpasswd", "/%2e%2e/%2e%2e/etc/passwd"};
    while (running) {
        std::vector<int> fds;
        for (int i = 0; i < CROWD; i++)
            fds.push_back(connect_to(port, 1, HOSTILE));
        for (int i = 0; i < STALLED; i++) {
            int fd = connect_to(port, 0, HOSTILE);
            if (fd >= 0)
                send(fd, "GET / HTTP/1.1\r\nHost:", 21, MSG_NOSIGNAL);
            fds.push_back(fd);
        }
        for (const char *t : targets)
            sent++, served += fetch(port, t, HOSTILE);
        usleep(500000);
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
}

// A satellite in the station state, moving a little every tick, so that the
// snapshots hold a pass's tracks.
static void fly(long tick)
{
    snprintf(station.SATNAME, sizeof station.SATNAME, "BENCH SAT");
    station.LAST_RECORD_TICK = clock_tick();
    station.TRACK_COLOR = 0x2080FF;
    station.SAT_AZIM = 100 + tick * 0.01;
    station.SAT_ELEV = 30;
    for (int i = 0; i < TRACK_POINTS; i++) {
        station.FUTURE_TRACK[i] = {1000.0 * (station.SAT_AZIM + i), 30000.0 + 500 * i};
        station.PAST_TRACK[i] = {1000.0 * (station.SAT_AZIM - i), 30000.0 - 500 * i};
    }
}

static void ticks(const char *what, double seconds)
{
    std::vector<double> periods;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    double start = rcu2sim_now_ms(), last = start;
    for (long n = 0; rcu2sim_now_ms() - start < seconds * 1000; n++) {
        bench_sleep_after(&next, TICK_MS);
        double t = rcu2sim_now_ms();
        fly(n);
        control_tick();
        periods.push_back(t - last);
        last = t;
    }
    periods.erase(periods.begin());
    bench_print(what, periods);
}

static void phase(const char *what, double seconds, void (*client)(int), int threads)
{
    long sent0 = sent, served0 = served;
    running = 1;
    std::vector<std::thread> clients;
    for (int i = 0; client && i < threads; i++)
        clients.emplace_back(client, http_server_port());
    ticks(what, seconds);
    running = 0;
    for (auto &c : clients)
        c.join();
    if (client)
        printf("%-22s %ld of %ld requests answered 200 (%.1f per second)\n", "", served - served0, sent - sent0,
               (sent - sent0) / seconds);
}

static void bench_run(double seconds)
{
    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    control_init(clock_tick());
    listen_address address;
    listen_address_parse("0", &address);
    if (!http_server_start(&address, settings.journal_folder, "")) {
        fprintf(stderr, "bench_http: the server did not start\n");
        return;
    }
    control_set_after_tick(http_snapshot_tick);
    std::string status;
    http_snapshot_copy(&status, nullptr);
    printf("snapshot size          %zu bytes\n", status.size());
    phase("tick, no browser", seconds, nullptr, 0);
    phase("tick, 200 requests/s", seconds, load, 1);
    phase("tick, bad input", seconds, hostile, 1);
    control_set_after_tick(nullptr);
    http_server_stop();
}

int main(int argc, char **argv)
{
    return rcu2sim_bench("bench_http", argc, argv, bench_run);
}

// The network rotator server under load, in a console of its own making: the
// control cycle on the console's own driver, the server on the same event loop
// (its socket notifiers), rcu2sim on a pseudo-terminal with its trace. Clients
// are threads of this program on loopback. Measures
//   - a P command to the position frame in rcu2sim's trace (median, p99),
//     next to the floor the cycle's own timing allows;
//   - p round trips per second for one client, and the same against Debian's
//     rotctld -m 1 (the dummy rotator) in the same run, as a ratio;
//   - how late the ticks run after their grid times while eight clients poll
//     as fast as they can.
// argv[1]: seconds of each rate phase (10 unless told).
//
// Threads: the main thread runs the event loop (cycle and server); one
// coordinator thread runs the phases one after another, with the client
// threads of each phase, and ends the loop when done. They share the ticks'
// times (written by the main thread, read after the loop) and atomics.
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/listen_address.h"
#include "base/station.h"
#include "bench/cycle_model.h"
#include "bench/rcu2sim_bench.h"
#include "control/control.h"
#include "control/cycle_qtcore.h"
#include "rotctl/rotctl_server.h"
#include "rotctl/rotctl_server_qtcore.h"

enum {
    POSITIONS = 100,           // P commands timed to the wire
    P_GAP_MIN_MS = 200,        // between two of them, plus a jitter, so that
    P_GAP_JITTER_MS = 40,      // they land at every phase of the cycle
    POLLERS = 8,
    TRANSACTION_MS = 40,       // one transaction on a pty: send tick, 20 ms, collect tick, next tick
};

static struct {
    std::string trace;
    double seconds;
    std::vector<double> tick_at;    // main thread only, read after the loop
    std::vector<double> tick_late;  // of each tick, after its time on the grid
    double load_from, load_to;    // the window of the eight pollers
    std::vector<double> sent_at;  // P commands: when sent, and their targets in tenths
    std::vector<int> sent_az, sent_el;
    double console_rate, rotctld_rate, console_rtt, rotctld_rtt;
    int failed;
} bq;

static int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends a command and reads until `lines` line ends have come; 0 on failure.
static int exchange(int fd, const char *command, int lines)
{
    size_t n = strlen(command);
    if (send(fd, command, n, MSG_NOSIGNAL) != (ssize_t)n)
        return 0;
    char buf[512];
    while (lines > 0) {
        ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got <= 0)
            return 0;
        for (ssize_t i = 0; i < got; i++)
            lines -= buf[i] == '\n';
    }
    return 1;
}

// Round trips of "p" for `seconds`: answers the rate, and the median in `rtt`.
static double poll_rate(int port, double seconds, double *rtt)
{
    int fd = connect_to(port);
    if (fd < 0)
        return 0;
    std::vector<double> times;
    double start = rcu2sim_now_ms();
    while (rcu2sim_now_ms() - start < seconds * 1000) {
        double t = rcu2sim_now_ms();
        if (!exchange(fd, "p\n", 2))
            break;
        times.push_back(rcu2sim_now_ms() - t);
    }
    double elapsed = (rcu2sim_now_ms() - start) / 1000;
    close(fd);
    if (rtt)
        *rtt = times.empty() ? 0 : bench_percentile(times, 0.5);
    return times.size() / elapsed;
}

static void phase_positions(int port)
{
    int fd = connect_to(port);
    if (fd < 0) {
        bq.failed = 1;
        return;
    }
    std::mt19937 rng(15);
    for (int i = 0; i < POSITIONS; i++) {
        // Low and high in turn: the antenna, moving between them, never comes
        // within the hysteresis of the next one (there nothing would move).
        int az = 1750 + (i * 7) % 100, el = (i % 2 ? 200 : 800) + (i * 3) % 50;
        char line[64];
        snprintf(line, sizeof line, "P %d.%d %d.%d\n", az / 10, az % 10, el / 10, el % 10);
        double t = rcu2sim_now_ms();
        if (!exchange(fd, line, 1))
            break;
        bq.sent_at.push_back(t);
        bq.sent_az.push_back(az);
        bq.sent_el.push_back(el);
        usleep((useconds_t)(P_GAP_MIN_MS + rng() % P_GAP_JITTER_MS) * 1000);
    }
    close(fd);
}

static void phase_pollers(int port)
{
    std::atomic<int> stop{0};
    std::vector<std::thread> pollers;
    bq.load_from = rcu2sim_now_ms();
    for (int i = 0; i < POLLERS; i++)
        pollers.emplace_back([port, &stop] {
            int fd = connect_to(port);
            while (fd >= 0 && !stop && exchange(fd, "p\n", 2)) {
            }
            if (fd >= 0)
                close(fd);
        });
    usleep((useconds_t)(bq.seconds * 1e6));
    stop = 1;
    for (auto &t : pollers)
        t.join();
    bq.load_to = rcu2sim_now_ms();
}

// A port that was free a moment ago, for a program that cannot be told port 0.
static int free_port(void)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

static void phase_rotctld(void)
{
    int port = free_port();
    std::string p = std::to_string(port);
    const char *argv[] = {"rotctld", "-m", "1", "-T", "127.0.0.1", "-t", p.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "rotctld", nullptr, nullptr, (char **)argv, environ) != 0)
        return;
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; i++) {
        usleep(50000);
        fd = connect_to(port);
    }
    if (fd >= 0) {
        close(fd);
        bq.rotctld_rate = poll_rate(port, bq.seconds, &bq.rotctld_rtt);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

static void coordinate(int port)
{
    phase_positions(port);
    bq.console_rate = poll_rate(port, bq.seconds, &bq.console_rtt);
    phase_pollers(port);
    phase_rotctld();
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

// The first position request in the trace to each P's target after it was
// sent; a P whose request never showed is counted as lost.
static std::vector<double> wire_latencies(long *lost)
{
    std::vector<double> lat;
    *lost = 0;
    FILE *f = fopen(bq.trace.c_str(), "r");
    std::vector<double> at;
    std::vector<int> az, el;
    char line[128];
    while (f && fgets(line, sizeof line, f)) {
        double t;
        unsigned command, a, e;
        if (sscanf(line, "%lf %u %4x%4x", &t, &command, &a, &e) == 4 && command == 4) {
            at.push_back(t * 1000);
            az.push_back((int16_t)a);
            el.push_back((int16_t)e);
        }
    }
    if (f)
        fclose(f);
    for (size_t i = 0; i < bq.sent_at.size(); i++) {
        size_t k = 0;
        while (k < at.size() && !(at[k] >= bq.sent_at[i] && az[k] == bq.sent_az[i] && el[k] == bq.sent_el[i]))
            k++;
        if (k == at.size()) {
            (*lost)++;
            if (getenv("BENCH_DEBUG"))
                fprintf(stderr, "lost %zu at %.1f: %d %d\n", i, bq.sent_at[i], bq.sent_az[i], bq.sent_el[i]);
        }
        else
            lat.push_back(at[k] - bq.sent_at[i]);
    }
    return lat;
}

// The floor: back-to-back transactions give a send opportunity every 40 ms on
// a pty; a command waits for the next one, then 20 ms of send delay.
static void print_floor(size_t n)
{
    std::vector<double> floor;
    std::mt19937 rng(16);
    for (size_t i = 0; i < 20000; i++) {
        double phase = (rng() % 40000) / 1000.0;
        floor.push_back(TRANSACTION_MS - phase + SEND_DELAY_MS);
    }
    printf("floor                  median %7.3f ms   p99 %7.3f ms   (%zu commands)\n",
           bench_percentile(floor, 0.5), bench_percentile(floor, 0.99), n);
}

// Every tick the cycle's driver runs: when, and how late after its grid time.
static void bench_tick(uint32_t grid, uint32_t)
{
    double t = rcu2sim_now_ms();
    bq.tick_at.push_back(t);
    bq.tick_late.push_back(cycle_lateness_ms(t, grid));
}

static void report(void)
{
    long lost;
    std::vector<double> lat = wire_latencies(&lost);
    if (!lat.empty()) {
        double median = bench_percentile(lat, 0.5), p99 = bench_percentile(lat, 0.99);
        printf("P to wire              median %7.3f ms   p99 %7.3f ms   max %7.3f ms   (%zu commands, %ld lost)\n",
               median, p99, lat.back(), lat.size(), lost);
    }
    print_floor(lat.size());
    std::vector<double> late;
    for (size_t i = 0; i < bq.tick_at.size(); i++)
        if (bq.tick_at[i] >= bq.load_from && bq.tick_at[i] <= bq.load_to)
            late.push_back(bq.tick_late[i]);
    if (!late.empty()) {
        bench_print("tick lateness, 8 pollers", late);
        printf("ticks run, 8 pollers   %.1f per second (of 100 on the grid)\n",
               late.size() * 1000.0 / (bq.load_to - bq.load_from));
    }
    printf("p round trips          %.0f per second (median %.3f ms), one client\n", bq.console_rate,
           bq.console_rtt);
    printf("rotctld -m 1           %.0f per second (median %.3f ms), one client\n", bq.rotctld_rate,
           bq.rotctld_rtt);
    if (bq.rotctld_rate > 0)
        printf("ratio                  %.2f (console / rotctld)\n", bq.console_rate / bq.rotctld_rate);
}

static void bench_run(double seconds)
{
    bq.seconds = seconds;
    listen_address a;
    listen_address_parse("0", &a);
    settings.hysteresis = 20;
    if (rotctl_server_open(&a) < 0) {
        bq.failed = 1;
        return;
    }
    rotctl_qt_attach();
    cycle_set_probe(bench_tick);
    cycle_start();
    std::thread coordinator(coordinate, rotctl_server_port());
    QCoreApplication::exec();
    coordinator.join();
    cycle_stop();
    cycle_set_probe(nullptr);
    rotctl_qt_detach();
    rotctl_server_close();
    report();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    char trace[] = "/tmp/bench_rotctl_trace.XXXXXX";
    int fd = mkstemp(trace);
    if (fd < 0)
        return 1;
    close(fd);
    bq.trace = trace;
    char seconds[] = "10";
    char *args[] = {argv[0], argc > 1 ? argv[1] : seconds, nullptr};
    int rc = rcu2sim_bench("bench_rotctl_qt", 2, args, bench_run, {"--trace", trace});
    unlink(trace);
    return rc || bq.failed;
}

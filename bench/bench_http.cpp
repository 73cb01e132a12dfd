// The control cycle with the station page's server running in the same
// process: the real link thread on rcu2sim's pseudo-terminal, a 10 ms tick
// loop that takes the page's snapshots, and a satellite in the station state
// so that the snapshots carry a pass. The tick period is measured three
// times, each for the given number of seconds (20 unless told): with no
// browser, under 200 requests a second (GET /api/status and the page), under
// 200 requests a second of a monitoring system (/metrics and /api/passes in
// turn, the pass report holding 50 passes), and under bad input (a thousand connections at once, stalled
// clients, traversal attempts). Each phase also gives the ticks' lateness:
// how long after its deadline each tick began. Before them, the cost of the
// service manager's watchdog ping in the tick (notify_tick) per call. After
// them, with a users file: the ticks' lateness while 20 logins a second are
// tried (each a password check on a connection thread), and the time from an
// operator's typed target to its position frame on the wire (rcu2sim's
// trace), through the dialog's own call and through a page's POST.
#include <arpa/inet.h>
#include <math.h>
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
#include "base/notify.h"
#include "base/station.h"
#include "auth/users.h"
#include "bench/cycle_model.h"
#include "bench/rcu2sim_bench.h"
#include "control/control.h"
#include "console/control_dialog.h"
#include "control/pass_report.h"
#include "link/kom8b.h"
#include "page/http_command.h"
#include "page/http_metrics.h"
#include "page/http_server.h"
#include "page/http_snapshot.h"
#include "page/json.h"
#include "tests/notify_manager.h"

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

// The request `req` on a new connection from `from`; answers the start of
// the answer (up to `keep` bytes) and its whole length in *bytes.
static std::string exchange(int port, const std::string &req, const char *from, size_t keep, size_t *bytes)
{
    int fd = connect_to(port, 0, from);
    if (fd < 0)
        return "";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[16384];
    std::string head;
    ssize_t n;
    pollfd p = {fd, POLLIN, 0};
    size_t total = 0;
    while (poll(&p, 1, 5000) > 0 && (n = recv(fd, buf, sizeof buf, 0)) > 0) {
        total += (size_t)n;
        if (head.size() < keep)
            head.append(buf, (size_t)n);
    }
    if (bytes)
        *bytes = total;
    close(fd);
    return head;
}

// One GET on a new connection; 1 when a 200 came back. `bytes`: the
// answer's length, headers included.
static int fetch(int port, const char *target, const char *from = "127.0.0.1", size_t *bytes = nullptr)
{
    std::string req =
        std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    return exchange(port, req, from, 16, bytes).compare(0, 12, "HTTP/1.1 200") == 0;
}

// A POST of a JSON body with more header lines `extra` (each ending in CR LF); the answer's start.
static std::string post(int port, const char *target, const std::string &body, const std::string &extra,
                        const char *from = "127.0.0.1")
{
    std::string req = std::string("POST ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                      extra + "\r\n" + body;
    return exchange(port, req, from, 4096, nullptr);
}

// 200 requests a second, paced to a deadline, the targets in turn.
static void load_targets(int port, const char *const *targets, int count)
{
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long i = 0; running; i++) {
        bench_sleep_after(&next, 1000 / LOAD_PER_SECOND);
        sent++;
        served += fetch(port, targets[i % count]);
    }
}

// A browser's load: one in ten for the page.
static void load(int port)
{
    static const char *const targets[] = {"/", "/api/status", "/api/status", "/api/status", "/api/status",
                                          "/api/status", "/api/status", "/api/status", "/api/status", "/api/status"};
    load_targets(port, targets, 10);
}

// A monitoring system's: the metrics and the passes' reports in turn.
static void monitor(int port)
{
    static const char *const targets[] = {"/metrics", "/api/passes"};
    load_targets(port, targets, 2);
}

// The pass report full: PASS_KEPT finished passes of two minutes each, with
// a record every 500 ms and a status block after each, so that /api/passes
// answers its longest list and /metrics has a last pass.
static void fill_passes(void)
{
    uint32_t t = clock_tick();
    for (int p = 0; p < PASS_KEPT; p++) {
        snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "BENCH SAT %d", p);
        for (int i = 0; i < 240; i++, t += 500) {
            clock_set_tick(t);
            station.tracking.azimuth_deg = 90 + i * 0.75;
            station.tracking.elevation_deg = 5 + (i < 120 ? i : 240 - i) * 0.5;
            passrep_record(t);
            station.antenna.azimuth_tenths = (int16_t)lround(station.tracking.azimuth_deg * 10 - 15);
            station.antenna.elevation_tenths = (int16_t)lround(station.tracking.elevation_deg * 10 + 10);
            passrep_status(t + 250);
        }
        t += 2100;
        clock_set_tick(t);
        passrep_aged(t);
    }
    clock_release();
    station.tracking.satellite_name[0] = '\0';
    log_flush();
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
    snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "BENCH SAT");
    station.tracking.last_record_tick_ms = clock_tick();
    station.tracking.track_color = 0x2080FF;
    station.tracking.azimuth_deg = 100 + tick * 0.01;
    station.tracking.elevation_deg = 30;
    for (int i = 0; i < TRACK_POINTS; i++) {
        station.tracking.future_track[i] = {1000.0 * (station.tracking.azimuth_deg + i), 30000.0 + 500 * i};
        station.tracking.past_track[i] = {1000.0 * (station.tracking.azimuth_deg - i), 30000.0 - 500 * i};
    }
}

// What the event loop does between ticks for the page and the dialog: the
// page's commands carried out, and a target typed in the dialog's boxes.
static std::atomic<int> typed_target{-1};  // azimuth * 100 + elevation; -1: none
static std::atomic<int> commands_open{0};

static void between_ticks(void)
{
    pollfd p = {http_command_fd(), POLLIN, 0};
    if (commands_open && poll(&p, 1, 0) > 0)
        http_command_drain();
    int typed = typed_target.exchange(-1);
    if (typed >= 0) {
        control_dialog_take_edit(CD_EDIT_AZIM, std::to_string(typed / 100).c_str(), nullptr, 0);
        control_dialog_take_edit(CD_EDIT_ELEV, std::to_string(typed % 100).c_str(), nullptr, 0);
    }
}

static double ms_of(const timespec &t)
{
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The tick periods as "tick, <what>" and their lateness as "late, <what>".
static void ticks(const char *what, double seconds)
{
    std::vector<double> periods, late;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    double start = rcu2sim_now_ms(), last = start;
    for (long n = 0; rcu2sim_now_ms() - start < seconds * 1000 && running; n++) {
        bench_sleep_after(&next, TICK_MS);
        double t = rcu2sim_now_ms();
        fly(n);
        control_tick();
        between_ticks();
        periods.push_back(t - last);
        late.push_back(t - ms_of(next));
        last = t;
    }
    periods.erase(periods.begin());
    late.erase(late.begin());
    std::string name = std::string("tick, ") + what, late_name = std::string("late, ") + what;
    bench_print(name.c_str(), periods);
    bench_print(late_name.c_str(), late);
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
    if (client && sent > sent0)
        printf("%-22s %ld of %ld requests answered 200 (%.1f per second)\n", "", served - served0, sent - sent0,
               (sent - sent0) / seconds);
}

// The /metrics text that each snapshot builds: its size and its cost.
static void bench_metrics_text(void)
{
    const int builds = 10000;
    json_buf b;
    json_init(&b);
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int i = 0; i < builds; i++) {
        json_clear(&b);
        http_metrics_text(&b);
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    printf("metrics text           %zu bytes, built in %.2f us\n", b.length, (ms_of(t1) - ms_of(t0)) * 1e3 / builds);
    json_free(&b);
}

// Nanoseconds per notify_tick over a million ticks 10 ms apart.
static double notify_cost(void)
{
    const long calls = 1000000;
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (long i = 0; i < calls; i++)
        notify_tick((uint32_t)(i * 10));
    clock_gettime(CLOCK_MONOTONIC, &b);
    return (ms_of(b) - ms_of(a)) * 1e6 / calls;
}

// The watchdog's ping in the tick: without a manager, and with one (a socket
// of our own) and a 30 s watchdog, a ping every 15 s of ticks.
static void bench_notify(void)
{
    notify_reset();
    double none = notify_cost();
    manager_socket manager;
    std::string name = "@zendro-bench-notify-" + std::to_string(getpid());
    if (!manager.bind_to(name)) {
        printf("notify_tick            no socket of our own\n");
        return;
    }
    setenv("NOTIFY_SOCKET", name.c_str(), 1);
    setenv("WATCHDOG_USEC", "30000000", 1);
    notify_open();
    double with = notify_cost();
    notify_reset();
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    printf("notify_tick            %.1f ns per tick without a manager, %.1f ns with one and a 30 s watchdog\n", none,
           with);
}

// ---- Logins and commands (a users file from here on) ----

static const char PASSWORD[] = "bench password";
static char trace_path[64];

// 20 logins a second in all, half of them right (the operator's) and half of them
// guesses of names that do not exist, each guess from an address of its own
// so that no lock cuts the password checks short.
enum { LOGINS_PER_SECOND = 20, LOGIN_CLIENTS = 4 };  // a check takes about 0.1 s: clients side by side
static std::atomic<long> login_serial;

static void logins(int port)
{
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (running) {
        bench_sleep_after(&next, 1000 * LOGIN_CLIENTS / LOGINS_PER_SECOND);
        long i = login_serial++;
        char from[32], body[96];
        snprintf(from, sizeof from, "127.0.%ld.%ld", 1 + (i / 250) % 250, 1 + i % 250);
        if (i % 2)
            snprintf(body, sizeof body, "{\"user\": \"guess%ld\", \"password\": \"wrong\"}", i);
        else
            snprintf(body, sizeof body, "{\"user\": \"op\", \"password\": \"%s\"}", PASSWORD);
        sent++;
        std::string answer = post(port, "/api/login", body, "", i % 2 ? from : "127.0.0.1");
        served += answer.compare(0, 12, i % 2 ? "HTTP/1.1 401" : "HTTP/1.1 200") == 0;  // as expected
    }
}

// The time of the first position frame (azimuth, elevation in tenths) in the
// trace at or after `since_ms`, the trace read on from *offset; -1 within 2 s none.
static double frame_at(long *offset, double since_ms, int azimuth, int elevation)
{
    double give_up = rcu2sim_now_ms() + 2000;
    char line[128];
    while (rcu2sim_now_ms() < give_up) {
        FILE *f = fopen(trace_path, "r");
        if (f && fseek(f, *offset, SEEK_SET) == 0) {
            while (fgets(line, sizeof line, f) && strchr(line, '\n')) {
                *offset = ftell(f);
                double t_s;
                unsigned command, a, e;
                if (sscanf(line, "%lf %u %4x%4x", &t_s, &command, &a, &e) == 4 && command == 4 &&
                    t_s * 1e3 >= since_ms - 1 && (int)(int16_t)a == azimuth && (int)(int16_t)e == elevation) {
                    fclose(f);
                    return t_s * 1e3;
                }
            }
        }
        if (f)
            fclose(f);
        usleep(1000);
    }
    return -1;
}

// The cookie and the CSRF token of a login's answer as the header lines a command carries.
static std::string session_headers(const std::string &answer)
{
    size_t c = answer.find("zendro_session="), t = answer.find("\"csrf\":\"");
    if (c == std::string::npos || t == std::string::npos)
        return "";
    return "Cookie: " + answer.substr(c, 15 + 64) + "\r\nX-CSRF-Token: " + answer.substr(t + 8, 64) + "\r\n";
}

// Typed targets in turn through the dialog's boxes and a page's POST, each
// timed from the operator's action to its frame on the wire.
static void page_to_wire(int port, int samples)
{
    std::string headers = session_headers(post(port, "/api/login",
                                               std::string("{\"user\": \"op\", \"password\": \"") + PASSWORD + "\"}", ""));
    std::string answer = post(port, "/api/command", "{\"command\": \"manual\"}", headers);
    if (headers.empty() || answer.compare(0, 12, "HTTP/1.1 200") != 0) {
        printf("page to wire           no session or no manual operation\n");
        return;
    }
    std::vector<double> dialog, page;
    long offset = 0;
    int lost = 0;
    for (int k = 0; k < 2 * samples; k++) {
        int az = 100 + k % 150, el = 20 + k % 50;
        usleep(150 * 1000);
        double t0 = rcu2sim_now_ms();
        if (k % 2 == 0) {
            typed_target = az * 100 + el;
        } else {
            char body[96];
            snprintf(body, sizeof body, "{\"command\": \"target\", \"azimuth\": %d, \"elevation\": %d}", az, el);
            post(port, "/api/command", body, headers);
        }
        double t1 = frame_at(&offset, t0, az * 10, el * 10);
        if (t1 < 0)
            lost++;
        else
            (k % 2 ? page : dialog).push_back(t1 - t0);
    }
    post(port, "/api/command", "{\"command\": \"automatic\"}", headers);
    if (dialog.empty() || page.empty())
        return;
    for (auto *v : {&dialog, &page}) {
        double median = bench_percentile(*v, 0.5), p99 = bench_percentile(*v, 0.99);  // sorts
        printf("%-22s median %7.3f ms   p99 %7.3f ms   max %7.3f ms   (%zu targets)\n",
               v == &page ? "page to wire" : "dialog to wire", median, p99, v->back(), v->size());
    }
    printf("%-22s %d targets lost; median page - dialog %.2f ms\n", "", lost,
           bench_percentile(page, 0.5) - bench_percentile(dialog, 0.5));
}

static void page_to_wire_client(int port)
{
    page_to_wire(port, 40);
    running = 0;
}

// The users file beside the journal, its one operator loaded.
static int users_ready(void)
{
    char why[256];
    std::string file = std::string(settings.journal_folder) + "/Users.cfg";
    return users_crypto_init() &&
           users_set_password(file.c_str(), "op", PASSWORD, USERS_OPERATOR, why, sizeof why) &&
           users_load(file.c_str()) == 1 && http_command_open() >= 0;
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
    bench_metrics_text();
    bench_notify();
    phase("no browser", seconds, nullptr, 0);
    phase("200 requests/s", seconds, load, 1);
    // The passes come in only now, so that the phases before keep their log.
    fill_passes();
    size_t passes = 0;
    fetch(http_server_port(), "/api/passes", "127.0.0.1", &passes);
    printf("passes answer          %zu bytes (%d passes)\n", passes, (int)PASS_KEPT);
    phase("monitoring 200/s", seconds, monitor, 1);
    phase("bad input", seconds, hostile, 1);
    if (users_ready()) {
        commands_open = 1;
        phase("20 logins/s", seconds, logins, LOGIN_CLIENTS);
        phase("page to wire", 3600, page_to_wire_client, 1);  // ends when its client does
        commands_open = 0;
        http_command_close();
    } else {
        printf("logins                 no users file\n");
    }
    control_set_after_tick(nullptr);
    http_server_stop();
}

int main(int argc, char **argv)
{
    snprintf(trace_path, sizeof trace_path, "/tmp/bench_http_trace.%d", (int)getpid());
    int code = rcu2sim_bench("bench_http", argc, argv, bench_run, {"--trace", trace_path});
    unlink(trace_path);
    return code;
}

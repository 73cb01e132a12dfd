// Latency from a tracking datagram's arrival at the console's socket to the
// first byte of the position request (command 4) it causes on the serial line,
// measured on the real console (the zendro of this build, offscreen) with this
// program as a minimal RCU2 on the master side of a pseudo-terminal. Prints the
// median and p99 next to the floor that the control cycle's own timing sets.
//
// Threads: the main thread starts the console, sends the records and waits; a
// second thread serves the pty, answers every request at once and timestamps
// the first byte of each position request. The two meet only in the list of
// wire events under one mutex and in an atomic stop flag.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/station.h"
#include "bench/bench_clock.h"
#include "bench/cycle_model.h"
#include "link/kom8b.h"
#include "link/rcu2_blocks.h"
#include "tracking/record.h"
#include "tracking/tracking.h"

extern char **environ;

enum {
    SPACING_MS = 100,          // position requests keep at least this far apart
    INTERVAL_MIN_MS = 200,     // records are sent this far apart, plus a jitter
    INTERVAL_JITTER_MS = 40,   // so that they land at every phase of the cycle
    START_TIMEOUT_MS = 15000,  // the console must put its first request on the line by then
    AZIMUTH_STEP = 37,         // tenths between the targets of two records (coprime to 3580)
    FLOOR_RECORDS = 20000,     // records of the ideal cycle, enough for a steady median
    FLOOR_PHASES = 4,          // offsets of the ideal ticks against the records
};

// Time from the send pump seeing the 20 ms pass to the answer being complete
// on a pty: the link thread's 1 ms poll plus an answer in no time.
static const double ANSWER_MS = 0.5;

struct wire_event {
    double t_ms;      // when the read that brought the frame's first byte returned
    int16_t azimuth;  // tenths, data bytes 0-1
};

static struct {
    int master;
    std::atomic<int> stop;
    std::mutex lock;
    std::vector<wire_event> positions;  // every position request, in order
    long requests;                      // every request seen
    double first_request_ms;
    station_state unit;                 // what the simulated RCU2 reports
} r2w;

static void r2w_write_all(const uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(r2w.master, p, n);
        if (w <= 0)
            return;  // the console is gone; the run ends anyway
        p += w;
        n -= (size_t)w;
    }
}

static void r2w_answer_short(uint8_t command, const uint8_t data[8])
{
    uint8_t f[KOM8B_SHORT_FRAME] = {KOM8B_SYNC1, KOM8B_CONSOLE_ADDRESS, (uint8_t)(command + RCU2_ANSWER)};
    uint8_t sum = f[1] + f[2];
    for (int i = 0; i < KOM8B_SHORT_DATA; i++) sum += f[3 + i] = data[i];
    f[11] = sum;
    f[12] = KOM8B_SYNC2;
    r2w_write_all(f, sizeof f);
}

static void r2w_answer_status(void)
{
    uint8_t f[KOM8B_LONG_FRAME] = {KOM8B_LSTART, KOM8B_CONSOLE_ADDRESS, RCU2_CMD_STATUS + RCU2_ANSWER};
    rcu2_encode_status(&r2w.unit, f + 3);
    uint8_t sum = 0;
    for (int i = 0; i < RCU2_STATUS_SIZE; i++) sum += f[3 + i];
    f[131] = sum;
    f[132] = KOM8B_LEND;
    r2w_write_all(f, sizeof f);
}

// One well-formed request from the console: note it, answer it at once.
static void r2w_request(const uint8_t *f, double t_ms)
{
    uint8_t command = f[2], zero[8] = {0};
    {
        std::lock_guard<std::mutex> g(r2w.lock);
        if (r2w.requests++ == 0)
            r2w.first_request_ms = t_ms;
        if (command == RCU2_CMD_POSITION)
            r2w.positions.push_back({t_ms, (int16_t)(f[3] << 8 | f[4])});
    }
    if (command == RCU2_CMD_STATUS) {
        r2w_answer_status();
    } else if (rcu2_history_entry((uint8_t)(command + RCU2_ANSWER)) >= 0) {
        int32_t values[RCU2_HISTORY_VALUES] = {0};
        uint8_t data[8];
        rcu2_history_encode(values, data);
        r2w_answer_short(command, data);
    } else if (command != RCU2_CMD_RESET) {  // a reset is never answered
        r2w_answer_short(command, zero);
    }
}

static int r2w_frame_ok(const uint8_t *f)
{
    uint8_t sum = 0;
    for (int i = 1; i < 11; i++) sum += f[i];
    return f[1] == KOM8B_RCU2_ADDRESS && f[11] == sum && f[12] == KOM8B_SYNC2;
}

// The pty's master side: short frames from the console, each stamped with the
// time of the read that brought its first byte.
static void r2w_serve(void)
{
    uint8_t frame[KOM8B_SHORT_FRAME], buf[512];
    size_t have = 0;
    double start_ms = 0;
    while (!r2w.stop.load()) {
        struct pollfd p = {r2w.master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        ssize_t n = read(r2w.master, buf, sizeof buf);
        double t = bench_ms();
        if (n <= 0) {
            usleep(1000);  // no slave side open at the moment
            continue;
        }
        for (ssize_t i = 0; i < n; i++) {
            if (have == 0 && buf[i] != KOM8B_SYNC1)
                continue;
            if (have == 0)
                start_ms = t;
            frame[have++] = buf[i];
            if (have == sizeof frame) {
                if (r2w_frame_ok(frame))
                    r2w_request(frame, start_ms);
                have = 0;
            }
        }
    }
}

// This process's environment with the console's own two settings in place.
static std::vector<std::string> r2w_console_env(const std::string &dir)
{
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir};
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
            env.push_back(*e);
    return env;
}

// Starts the console in `dir` on the pty's slave `device` and the socket
// `socket_path`; answers its pid or -1. Everything is prepared before the
// fork: the server thread runs meanwhile, so the child only makes system calls.
static pid_t r2w_start_console(const std::string &dir, const char *device, const std::string &socket_path)
{
    std::string program = ZENDRO_BUILD_DIR "/zendro";
    std::string d = std::string("/D") + device, s = "/S" + socket_path, p = "/P" + dir;
    std::string out = dir + "/zendro.out";
    std::vector<std::string> env = r2w_console_env(dir);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    char *argv[] = {&program[0], &d[0], &s[0], &p[0], nullptr};
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || chdir(dir.c_str()) != 0)
        _exit(127);
    dup2(fd, 1);
    dup2(fd, 2);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
}

static int r2w_wait_first_request(pid_t console)
{
    double start = bench_ms();
    while (bench_ms() - start < START_TIMEOUT_MS) {
        {
            std::lock_guard<std::mutex> g(r2w.lock);
            if (r2w.requests > 0)
                return 1;
        }
        if (waitpid(console, nullptr, WNOHANG) == console)
            return 0;
        usleep(10000);
    }
    return 0;
}

// One record of an unnamed satellite: without a name the pass geometry stays
// out of the way and the lead target follows each record's own target, so
// every request carries the azimuth of the record that caused it.
static size_t r2w_message(int16_t azimuth, uint8_t *out, size_t size)
{
    static tracking_record rec;
    memset(&rec, 0, sizeof rec);
    rec.azimuth = azimuth / 10.0;
    rec.elevation = 30.0 + azimuth % 40;
    rec.distance = 1500;
    for (int j = 0; j < TRACK_POINTS; j++) {
        rec.future_track[j] = {rec.azimuth * 1000, rec.elevation * 1000};
        rec.past_track[j] = rec.future_track[j];
    }
    uint8_t data[RECORD_SIZE];
    record_encode(&rec, data);
    return record_message_encode(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, data, RECORD_SIZE, out, size);
}

static void r2w_sleep_until(double t_ms)
{
    struct timespec ts;
    ts.tv_sec = (time_t)(t_ms / 1000);
    ts.tv_nsec = (long)((t_ms - ts.tv_sec * 1000.0) * 1e6);
    if (ts.tv_nsec >= 1000000000L)
        ts.tv_nsec = 999999999L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

// The pause before each record: INTERVAL_MIN_MS plus a jitter, from a fixed
// seed so that runs compare.
static std::vector<double> r2w_intervals(int n)
{
    std::mt19937 gen(20261222);
    std::uniform_real_distribution<double> jitter(0, INTERVAL_JITTER_MS);
    std::vector<double> v;
    for (int i = 0; i < n; i++) v.push_back(INTERVAL_MIN_MS + jitter(gen));
    return v;
}

static int16_t r2w_target(int i)
{
    return (int16_t)(10 + (i * AZIMUTH_STEP) % 3580);  // 1.0 to 358.9 degrees, never 0 or 360
}

// Sends the records; `sent` gets the time just before each sendto.
static int r2w_send_records(const std::string &socket_path, const std::vector<double> &pauses,
                            std::vector<double> *sent)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    uint8_t msg[MESSAGE_HEADER_SIZE + RECORD_SIZE];
    double next = bench_ms();
    for (size_t i = 0; i < pauses.size(); i++) {
        next += pauses[i];
        size_t len = r2w_message(r2w_target((int)i), msg, sizeof msg);
        r2w_sleep_until(next);
        double t = bench_ms();
        ssize_t n = sendto(fd, msg, len, MSG_NOSIGNAL, (const sockaddr *)&addr, sizeof addr);
        sent->push_back(n == (ssize_t)len ? t : -1);
    }
    close(fd);
    return 1;
}

// Latency of each record to the first position request at or after its
// sending that carries its azimuth; records without one are counted as lost.
static std::vector<double> r2w_match(const std::vector<double> &sent, long *lost)
{
    std::vector<double> lat;
    std::lock_guard<std::mutex> g(r2w.lock);
    size_t k = 0;
    for (size_t i = 0; i < sent.size(); i++) {
        int16_t az = r2w_target((int)i);
        size_t j = k;
        while (j < r2w.positions.size() && (r2w.positions[j].t_ms < sent[i] || r2w.positions[j].azimuth != az))
            j++;
        if (sent[i] < 0 || j == r2w.positions.size()) {
            (*lost)++;
            continue;
        }
        lat.push_back(r2w.positions[j].t_ms - sent[i]);
        k = j + 1;
    }
    return lat;
}

// The floor: records with the same spacing against an ideal cycle (ticks
// exactly every 10 ms, an RCU2 answering in no time, no frame time on the pty),
// many of them, so that its median is a property of the cycle rather than of
// one sample. The link is never idle, so a record's request waits for the tick
// after the current transaction is collected, then the 20 ms send delay; the
// 100 ms spacing counts from the last position request.
static std::vector<double> r2w_floor(const std::vector<double> &pauses, int phases)
{
    std::vector<double> lat;
    for (int ph = 0; ph < phases; ph++) {
        double arrival = pauses[0] + ph * (double)TICK_MS / phases, done = 0, command = -1e9;
        size_t next = 0;
        int busy = 0, pending = 0;
        double pending_at = 0;
        for (double t = 0; next < pauses.size() || pending; t += TICK_MS) {
            while (next < pauses.size() && arrival <= t) {
                pending = 1;
                pending_at = arrival;
                if (++next < pauses.size())
                    arrival += pauses[next];
            }
            if (busy) {
                busy = done >= t;  // collected on the first tick after the answer is complete
                continue;
            }
            if (pending && t - command > SPACING_MS) {
                lat.push_back(t + SEND_DELAY_MS - pending_at);
                pending = 0;
                command = t;
            }
            busy = 1;  // the position request, or else a status or history poll
            done = t + SEND_DELAY_MS + ANSWER_MS;
        }
    }
    return lat;
}

static void r2w_stop_console(pid_t console)
{
    kill(console, SIGTERM);
    for (int i = 0; i < 300; i++) {  // 3 s for an orderly exit
        if (waitpid(console, nullptr, WNOHANG) == console)
            return;
        usleep(10000);
    }
    kill(console, SIGKILL);
    waitpid(console, nullptr, 0);
}

// `lat` holds at least one latency.
static void r2w_report(std::vector<double> &lat, long lost)
{
    std::vector<double> floor = r2w_floor(r2w_intervals(FLOOR_RECORDS), FLOOR_PHASES);
    double median = bench_percentile(lat, 0.5), floor_median = bench_percentile(floor, 0.5);
    printf("record to wire         median %7.2f ms   p99 %7.2f ms   max %7.2f ms   (%zu records, %ld lost)\n",
           median, bench_percentile(lat, 0.99), lat.back(), lat.size(), lost);
    printf("floor                  median %7.2f ms   p99 %7.2f ms   min %7.2f ms\n", floor_median,
           bench_percentile(floor, 0.99), floor.front());
    printf("floor explained        wait for the tick after the current transaction is collected "
           "(one every 40 ms on a pty: 20 ms send delay, collect tick, send tick) + the 20 ms send delay; "
           "the 100 ms spacing does not bind with %d-%d ms between records\n",
           INTERVAL_MIN_MS, INTERVAL_MIN_MS + INTERVAL_JITTER_MS);
    printf("above floor            median %+7.2f ms   (target: within 10 ms)\n", median - floor_median);
}

// Opens the pty into r2w.master; answers the slave's descriptor (kept open
// here so that the master never sees a hang-up) or -1.
static int r2w_open_pty(char *device)
{
    int slave = -1;
    if (openpty(&r2w.master, &slave, device, nullptr, nullptr) != 0) {
        perror("bench_record_to_wire: openpty");
        return -1;
    }
    fcntl(r2w.master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    struct termios raw;
    if (tcgetattr(slave, &raw) == 0) {  // no echo of a request even before the console sets the line up
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    return slave;
}

// Runs the console and the records in `dir`; answers 1 when it measured.
static int r2w_run(const std::string &dir, int records)
{
    char device[256];
    int slave = r2w_open_pty(device);
    if (slave < 0)
        return 0;
    r2w.unit.antenna.azimuth_tenths = 1800;
    r2w.unit.antenna.elevation_tenths = 450;
    r2w.unit.antenna.wanted_azimuth_tenths = r2w.unit.antenna.wanted_elevation_tenths = NO_WANTED_POSITION;
    std::thread server(r2w_serve);
    std::string socket_path = dir + "/tracking.sock";
    double t0 = bench_ms();
    pid_t console = r2w_start_console(dir, device, socket_path);
    int ok = console > 0 && r2w_wait_first_request(console);
    if (ok) {
        {
            std::lock_guard<std::mutex> g(r2w.lock);
            printf("console up             first request on the wire %.0f ms after the start\n",
                   r2w.first_request_ms - t0);
        }
        usleep(1000000);  // let the cycle settle into its rhythm
        std::vector<double> pauses = r2w_intervals(records), sent;
        ok = r2w_send_records(socket_path, pauses, &sent);
        usleep(500000);  // the last request goes out well within this
        long lost = 0;
        std::vector<double> lat = r2w_match(sent, &lost);
        ok = ok && !lat.empty();
        if (ok)
            r2w_report(lat, lost);
        else
            fprintf(stderr, "bench_record_to_wire: no record caused a position request (see %s/zendro.out)\n",
                    dir.c_str());
    } else {
        fprintf(stderr, "bench_record_to_wire: the console put no request on the line (see %s/zendro.out)\n",
                dir.c_str());
    }
    if (console > 0)
        r2w_stop_console(console);
    r2w.stop = 1;
    server.join();
    close(slave);
    close(r2w.master);
    return ok;
}

int main(int argc, char **argv)
{
    int records = 250;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--records") && i + 1 < argc) {
            records = atoi(argv[++i]);
        } else {
            records = 0;
            break;
        }
    }
    if (records < 10 || records > 3000) {
        fprintf(stderr, "usage: bench_record_to_wire [--records N]   (10 to 3000, default 250)\n");
        return 2;
    }
    char dir[] = "/tmp/bench_record_to_wire.XXXXXX";
    if (!mkdtemp(dir)) {
        perror("bench_record_to_wire: mkdtemp");
        return 1;
    }
    int ok = r2w_run(dir, records);
    if (ok) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return ok ? 0 : 1;
}

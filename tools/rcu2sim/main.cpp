// rcu2sim: stands in for the RCU2 controller unit on a pseudo-terminal or a
// serial device, for development, tests and the demo.
//
// One thread. The loop sleeps in poll() until a byte arrives, an answer falls
// due, the unit's next 0.1 s step comes, a half-received request times out or
// (with --noise) the next burst of noise is due, so an idle simulator wakes
// about ten times a second. Answers are queued whole and written whole, so
// noise only ever lands between frames.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "sim/sim_frame.h"
#include "tools/rcu2sim/sim_options.h"
#include "tools/rcu2sim/sim_port.h"
#include "tools/rcu2sim/sim_random.h"
#include "tools/rcu2sim/sim_unit.h"

enum {
    QUEUE_SIZE = 16,
    OUT_SIZE = 8192,
    READ_SIZE = 512,
    NOISE_MAX = 8,
    MAX_WAIT_MS = 1000,
    // A console polls far more often than this; a line this quiet has no
    // console on it, or one that died holding the line exclusively.
    QUIET_LINE_MS = 2000,
};

struct queued_frame {
    uint64_t due_ms;
    int length;
    uint8_t bytes[SIMFRAME_LONG_SIZE];
};

static volatile sig_atomic_t stop_requested;

static struct {
    sim_options opt;
    sim_port port;
    FILE *trace;  // null without --trace
    sim_rng noise_rng;
    queued_frame queue[QUEUE_SIZE];
    int head, count;
    uint8_t out[OUT_SIZE];
    size_t out_length;
    uint32_t answers;
    uint64_t next_noise_ms;
    uint64_t last_input_ms;
    int quiet;  // exclusive mode lifted since the last input
} sim;

static uint64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

static void on_signal(int)
{
    stop_requested = 1;
}

static void install_signals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Noise never holds a start byte, so the console's receiver drops all of it.
static uint8_t noise_byte(void)
{
    for (;;) {
        uint8_t b = (uint8_t)simrng_next(&sim.noise_rng);
        if (b != '<' && b != '[')
            return b;
    }
}

// Bytes that do not fit while the other side reads nothing are dropped whole.
static int append_out(const uint8_t *bytes, size_t n)
{
    if (sim.out_length + n > sizeof sim.out)
        return 0;
    memcpy(sim.out + sim.out_length, bytes, n);
    sim.out_length += n;
    return 1;
}

static void append_noise(void)
{
    uint8_t burst[NOISE_MAX];
    int n = 1 + (int)simrng_below(&sim.noise_rng, NOISE_MAX);
    for (int i = 0; i < n; i++)
        burst[i] = noise_byte();
    append_out(burst, (size_t)n);
}

static void queue_answer(const sim_answer *a, uint64_t now)
{
    if (sim.opt.silent || sim.count == QUEUE_SIZE)
        return;
    queued_frame *f = &sim.queue[(sim.head + sim.count) % QUEUE_SIZE];
    f->length = a->is_long ? simframe_encode_long(a->command, a->data, f->bytes)
                           : simframe_encode_short(a->command, a->data, f->bytes);
    sim.answers++;
    if (sim.opt.bad_checksum && sim.answers % (uint32_t)sim.opt.bad_checksum == 0)
        f->bytes[f->length - 2] ^= 0x5A;
    f->due_ms = now + (uint64_t)sim.opt.late_ms;
    sim.count++;
}

static void release_due(uint64_t now)
{
    while (sim.count > 0 && sim.queue[sim.head].due_ms <= now) {
        queued_frame *f = &sim.queue[sim.head];
        if (sim.opt.noise)
            append_noise();
        if (append_out(f->bytes, (size_t)f->length))
            simframe_count_sent();
        sim.head = (sim.head + 1) % QUEUE_SIZE;
        sim.count--;
    }
}

static void idle_noise(uint64_t now)
{
    if (!sim.opt.noise || now < sim.next_noise_ms)
        return;
    append_noise();
    sim.next_noise_ms = now + 100 + simrng_below(&sim.noise_rng, 300);
}

// Answers 0 when the line is gone for good (a device unplugged).
static int flush_out(void)
{
    while (sim.out_length > 0) {
        ssize_t n = write(sim.port.fd, sim.out, sim.out_length);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        memmove(sim.out, sim.out + n, sim.out_length - (size_t)n);
        sim.out_length -= (size_t)n;
    }
    return 1;
}

// A line is written whole and flushed, so a reader that follows the file
// while the simulator runs never sees half a request.
static void trace_request(const simframe_request *req)
{
    if (!sim.trace)
        return;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[64];
    int n = snprintf(line, sizeof line, "%lld.%03ld %u ", (long long)ts.tv_sec,
                     ts.tv_nsec / 1000000L, (unsigned)req->command);
    for (int i = 0; i < SIMFRAME_SHORT_DATA; i++)
        n += snprintf(line + n, sizeof line - (size_t)n, "%02x", (unsigned)req->data[i]);
    fprintf(sim.trace, "%s\n", line);
    fflush(sim.trace);
}

// Answers 0 when the line is gone for good.
static int read_input(uint64_t now)
{
    uint8_t buf[READ_SIZE];
    ssize_t n = read(sim.port.fd, buf, sizeof buf);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n > 0) {
        sim.last_input_ms = now;
        sim.quiet = 0;
    }
    for (ssize_t i = 0; i < n; i++) {
        simframe_request req;
        if (!simframe_feed(buf[i], now, &req))
            continue;
        trace_request(&req);
        sim_answer answer;
        if (simunit_handle(&req, sim.opt.answer_reset, &answer))
            queue_answer(&answer, now);
    }
    return 1;
}

static void watch_quiet_line(uint64_t now)
{
    if (!sim.quiet && now - sim.last_input_ms >= QUIET_LINE_MS) {
        simport_release_exclusive(&sim.port);
        sim.quiet = 1;
    }
}

static uint64_t earliest(uint64_t a, uint64_t b)
{
    return a == 0 ? b : b == 0 || a < b ? a : b;
}

static int wait_ms(uint64_t now)
{
    uint64_t due = simunit_next_step_ms();
    due = earliest(due, simframe_check_timeout(now));
    if (sim.count > 0)
        due = earliest(due, sim.queue[sim.head].due_ms);
    if (sim.opt.noise)
        due = earliest(due, sim.next_noise_ms);
    uint64_t wait = due > now ? due - now : 0;
    return wait > MAX_WAIT_MS ? (int)MAX_WAIT_MS : (int)wait;
}

static int run(void)
{
    while (!stop_requested) {
        uint64_t now = now_ms();
        simunit_advance(now);
        simframe_check_timeout(now);
        release_due(now);
        idle_noise(now);
        watch_quiet_line(now);
        if (!flush_out())
            return 0;
        struct pollfd p = {sim.port.fd, (short)(POLLIN | (sim.out_length ? POLLOUT : 0)), 0};
        int r = poll(&p, 1, wait_ms(now));
        if (r < 0 && errno != EINTR)
            return 0;
        if (r > 0 && (p.revents & (POLLERR | POLLNVAL)))
            return 0;
        if (r > 0 && (p.revents & POLLIN) && !read_input(now_ms()))
            return 0;
        if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN))
            return 0;
    }
    return 1;
}

static int open_trace(void)
{
    if (!sim.opt.trace)
        return 1;
    sim.trace = fopen(sim.opt.trace, "w");
    if (!sim.trace)
        fprintf(stderr, "rcu2sim: cannot open the trace file %s: %s\n", sim.opt.trace,
                strerror(errno));
    return sim.trace != nullptr;
}

static int open_port(void)
{
    const sim_options *o = &sim.opt;
    int ok = o->device ? simport_open_device(&sim.port, o->device) : simport_open_pty(&sim.port);
    if (!ok) {
        fprintf(stderr, "rcu2sim: cannot open %s: %s\n", o->device ? o->device : "a pseudo-terminal",
                strerror(errno));
        return 0;
    }
    if (o->link && !simport_make_link(&sim.port, o->link)) {
        fprintf(stderr, "rcu2sim: cannot make the link %s: %s\n", o->link, strerror(errno));
        simport_close(&sim.port);
        return 0;
    }
    return 1;
}

int main(int argc, char **argv)
{
    if (!simopt_parse(argc, argv, &sim.opt, stderr))
        return 2;
    if (sim.opt.help) {
        simopt_usage(stdout);
        return 0;
    }
    if (!sim.opt.seed_given)
        sim.opt.seed = (uint32_t)time(nullptr) ^ ((uint32_t)getpid() << 16);
    install_signals();
    if (!open_trace())
        return 1;
    if (!open_port())
        return 1;
    printf("%s\n", sim.port.path);
    fflush(stdout);
    fprintf(stderr, "rcu2sim: on %s, seed %u\n", sim.port.path, (unsigned)sim.opt.seed);

    simrng_seed(&sim.noise_rng, sim.opt.seed ^ 0x4E4F4953u);
    uint64_t now = now_ms();
    sim.next_noise_ms = now;
    sim.last_input_ms = now;
    sim_unit_config config;
    simopt_rotator(&sim.opt, config.axis);
    config.seed = sim.opt.seed;
    config.jam = sim.opt.jam;
    config.jam_axis = sim.opt.jam_axis;
    config.jam_at_s = sim.opt.jam_at_s;
    config.jam_for_s = sim.opt.jam_for_s;
    simunit_start(&config, now);
    int ok = run();
    if (!ok)
        fprintf(stderr, "rcu2sim: the line failed: %s\n", strerror(errno));
    simport_close(&sim.port);
    if (sim.trace)
        fclose(sim.trace);
    return ok ? 0 : 1;
}

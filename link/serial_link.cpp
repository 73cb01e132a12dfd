// The serial link to the RCU2: opens the port, runs the link thread that feeds
// every received byte to the KOM8B codec and pumps its send states, and stops
// it again within a bound.
//
// Threads: link_set_port, link_set_device, link_start and link_stop run on
// the user-interface thread; the link thread runs link_pass and is the only
// caller of kom8b_feed. Between passes it sleeps in poll until bytes arrive,
// the run's timer fires or the next time rule falls due, so an idle line
// costs almost nothing. kom8b_send arms the timer for the end of the 20 ms
// send delay rather than waking the thread at once: a request then costs the
// thread one wake-up to send it and one to read the answer. link_stop arms it
// to fire at once. Each start makes a fresh run record that only that run's
// thread and the stopper touch: the stop request and the run's fate are
// atomics, and the port descriptor is written before the thread is created
// and closed only after it has ended. A thread
// that misses the stop bound (it never should: nothing in a pass blocks) is
// abandoned and closes its own port when it finally ends; until then no new
// start is made, so the codec never has two feeders.
#include "link/serial_link.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <thread>

#include "base/clock.h"
#include "base/station.h"
#include "base/wake.h"
#include "link/kom8b.h"
#include "link/serial_port.h"

enum run_fate { RUN_ACTIVE = 0, RUN_ENDED = 1, RUN_ABANDONED = 2 };

struct link_run {
    int fd;
    int timer_fd;  // a timerfd that wakes the sleeping thread: armed by kom8b_send and link_stop
    std::atomic<int> stop;
    std::atomic<int> fate;
};

static struct {
    uint8_t port;
    char device[SPORT_PATH_SIZE];
    int device_too_long;
    int started;
    link_run *run;
    std::thread thread;
    std::atomic<int> device_lost;
    std::atomic<int> timer_fd;  // the running link's timer, -1 when stopped
    std::atomic<int> abandoned;  // threads left behind by link_stop, still running
    void (*step_hook)(void);     // test seam at the top of each link_step
} lk = {0, {0}, 0, 0, nullptr, {}, {0}, {-1}, {0}, nullptr};

// The send states write through the port of the thread that runs them; the
// bytes of one pass are collected and leave in one write at its end, not in
// thirteen.
static thread_local int writer_fd = -1;
static thread_local struct {
    uint8_t bytes[2 * KOM8B_SHORT_FRAME];
    int count;
} pending;

static void flush_port(void)
{
    if (pending.count > 0 && writer_fd >= 0)
        sport_write(writer_fd, pending.bytes, (size_t)pending.count);
    pending.count = 0;
}

static void write_to_port(uint8_t byte)
{
    if (pending.count == (int)sizeof pending.bytes)
        flush_port();
    pending.bytes[pending.count++] = byte;
}

void link_set_test_seam(void (*step_hook)(void)) { lk.step_hook = step_hook; }

void link_set_port(uint8_t port) { lk.port = port; }

void link_set_device(const char *path)
{
    lk.device[0] = 0;
    lk.device_too_long = 0;
    if (!path)
        return;
    // A cut path could name another device: such a path opens nothing.
    if (strlen(path) >= sizeof lk.device) {
        lk.device_too_long = 1;
        return;
    }
    strcpy(lk.device, path);
}

int link_device_lost(void) { return lk.device_lost.load(); }

// Arms the running link's timer to fire `ns` nanoseconds from now.
static void wake_link_in(long ns)
{
    int fd = lk.timer_fd.load();
    if (fd >= 0) {
        struct itimerspec due = {{0, 0}, {0, ns}};
        (void)timerfd_settime(fd, 0, &due, nullptr);
    }
}

// kom8b_send's waker, on the user-interface thread right after a request was
// published: wakes the thread when its 20 ms are up. kom8b_send read the
// hand-over's tick before, so the timer never fires before the tick count has
// moved 20 past it.
static void link_request_handed(void) { wake_link_in(KOM8B_SEND_DELAY_MS * 1000000L); }

// The time left of a `limit` of which `quiet` has passed; at least 1 ms.
static int remaining(uint32_t quiet, uint32_t limit) { return quiet >= limit ? 1 : (int)(limit - quiet); }

// How long the thread may sleep after a pass at `now`: until the next time rule
// can fire. Bytes arriving, the timer of a request handed over and a stop
// wake it earlier.
int link_wait_ms(uint32_t now)
{
    uint8_t s = kom8b_get_state();
    uint32_t quiet = now - kom8b_get_last();
    if (s == KOM8B_SS_DELAY)  // a hand-over after `now` was read is not yet quiet at all
        return remaining((int32_t)quiet < 0 ? 0 : quiet, KOM8B_SEND_DELAY_MS);
    if (s > KOM8B_SS_DELAY && s <= KOM8B_SS_FINISH)
        return 1;  // the output queue is draining one byte per pass
    if (s > KOM8B_RS_RELAX && s < KOM8B_RS_OK) {
        int left = remaining(quiet, KOM8B_SILENCE_MS);
        return left < LINK_IDLE_WAIT_MS ? left : LINK_IDLE_WAIT_MS;
    }
    return LINK_IDLE_WAIT_MS;
}

static void feed_bytes(const uint8_t *bytes, int count)
{
    // A late answer still coming in while a request waits out its delay: the
    // line is not quiet, and the request would collide with it.
    if (count > 0 && kom8b_get_state() == KOM8B_SS_DELAY)
        kom8b_line_heard();
    for (int i = 0; i < count; i++)
        kom8b_feed(bytes[i]);
}


static int is_send_state(uint8_t s) { return s >= KOM8B_SS_DELAY && s <= KOM8B_SS_FINISH; }

// The output queue matters only to a frame waiting or going out (the send
// states): at rest its query is saved.
int link_pass(int fd, uint32_t now, uint8_t buffer[LINK_READ_SIZE])
{
    int out = is_send_state(kom8b_get_state()) ? sport_waiting_out(fd) : 0;
    return link_step(fd, now, buffer, sport_waiting_in(fd), out);
}

int link_step(int fd, uint32_t now, uint8_t buffer[LINK_READ_SIZE], int in, int out)
{
    if (lk.step_hook)
        lk.step_hook();
    kom8b_set_now(now);
    int healthy = in >= 0 && out >= 0;
    if (in > 0) {
        int n = sport_read(fd, buffer, in < LINK_READ_SIZE ? (size_t)in : (size_t)LINK_READ_SIZE);
        if (n < 0)
            healthy = 0;
        else
            station_count_rx_bytes((uint32_t)n);
        feed_bytes(buffer, n > 0 ? n : 0);
    }
    uint8_t before = kom8b_get_state();
    if (before == KOM8B_SS_DELAY)
        kom8b_feed(0);  // the 20 ms test
    if (out == 0) {
        // With the output queue empty the whole frame goes out in this pass,
        // one whose delay ended just now too: the thread need not wake again
        // to send it. At most one frame's worth of steps.
        for (int steps = 0; steps < KOM8B_SHORT_FRAME + 2 && kom8b_get_state() > KOM8B_SS_DELAY &&
                            is_send_state(kom8b_get_state());
             steps++)
            kom8b_feed(0);
    } else if (before > KOM8B_SS_DELAY && is_send_state(before)) {
        kom8b_feed(0);  // a busy output queue takes one byte per pass
    }
    // Back to receiving as soon as the last byte is out: an answer read at the
    // top of the next pass would otherwise meet the finish state and be lost.
    if (kom8b_get_state() == KOM8B_SS_FINISH)
        kom8b_feed(0);
    kom8b_silence();
    flush_port();
    return healthy;
}

static void raise_priority(void)
{
    // Higher priority for this thread only; refused without the privilege, and
    // then the thread simply runs at normal priority.
    (void)setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), -10);
}

static void close_run(link_run *run)
{
    sport_close(run->fd);
    close(run->timer_fd);
    delete run;
}

static void link_thread(link_run *run)
{
    uint8_t buffer[LINK_READ_SIZE];
    writer_fd = run->fd;
    pthread_setname_np(pthread_self(), "zendro-link");  // the name top and the benchmarks show
    raise_priority();
    while (!run->stop.load()) {
        uint32_t now = clock_tick();
        uint8_t before = kom8b_get_state();
        int healthy = link_pass(run->fd, now, buffer);
        // The control cycle sleeps until something is due: a complete answer
        // asks for its next tick, which collects it.
        if (before != KOM8B_RS_OK && kom8b_get_state() == KOM8B_RS_OK)
            wake_cycle();
        if (healthy)
            healthy = sport_wait(run->fd, run->timer_fd, link_wait_ms(now));
        lk.device_lost.store(!healthy);
        if (!healthy) {
            struct timespec pause = {0, LINK_BACKOFF_MS * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    int expected = RUN_ACTIVE;
    if (!run->fate.compare_exchange_strong(expected, RUN_ENDED)) {
        close_run(run);  // abandoned by link_stop: nobody else will close it
        lk.abandoned.fetch_sub(1, std::memory_order_release);
    }
}

// The device this start opens: the /D path when one is set, else COMn.
static int device_path(char *out, size_t size)
{
    if (lk.device_too_long)
        return 0;
    if (lk.device[0]) {
        snprintf(out, size, "%s", lk.device);
        return 1;
    }
    return sport_device_name(lk.port, out, size);
}

// A run record for the open port `fd` with its wake-up timer; null (and
// nothing left open) when either cannot be had.
static link_run *new_run(int fd)
{
    int timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    link_run *run = timer_fd >= 0 ? new (std::nothrow) link_run : nullptr;
    if (!run) {
        if (timer_fd >= 0)
            close(timer_fd);
        sport_close(fd);
        return nullptr;
    }
    run->fd = fd;
    run->timer_fd = timer_fd;
    run->stop.store(0);
    run->fate.store(RUN_ACTIVE);
    return run;
}

int link_start(void)
{
    char path[SPORT_PATH_SIZE];
    // A thread left behind still feeds the codec: no second one beside it.
    if (lk.started || lk.abandoned.load(std::memory_order_acquire) > 0 ||
        !device_path(path, sizeof path))
        return 0;
    int fd = sport_open(path);
    link_run *run = fd >= 0 ? new_run(fd) : nullptr;
    if (!run)
        return 0;
    // Each start begins at rest; done here rather than on the new thread so that
    // a request handed over right after the start cannot be wiped out.
    kom8b_begin(clock_tick());
    kom8b_set_clock(clock_tick);
    lk.timer_fd.store(run->timer_fd);
    kom8b_set_waker(link_request_handed);
    kom8b_set_writer(write_to_port);
    try {
        lk.thread = std::thread(link_thread, run);
    } catch (...) {  // the thread library's only way to say it could not start one
        lk.timer_fd.store(-1);
        close_run(run);
        return 0;
    }
    lk.run = run;
    lk.started = 1;
    return 1;
}

// Waits for the run's thread to end, at most LINK_STOP_WAIT_MS; 1 when it did.
static int wait_for_end(link_run *run)
{
    uint32_t begin = clock_tick();
    while (run->fate.load() != RUN_ENDED) {
        if (clock_tick() - begin >= LINK_STOP_WAIT_MS) {
            int expected = RUN_ACTIVE;
            lk.abandoned.fetch_add(1);  // before the thread can see it abandoned
            if (run->fate.compare_exchange_strong(expected, RUN_ABANDONED))
                return 0;
            lk.abandoned.fetch_sub(1);
            break;  // it ended just now
        }
        struct timespec pause = {0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return 1;
}

void link_stop(void)
{
    if (!lk.started)
        return;
    link_run *run = lk.run;
    run->stop.store(1);
    wake_link_in(1);
    lk.timer_fd.store(-1);  // no more wake-ups into a descriptor about to close
    if (wait_for_end(run)) {
        lk.thread.join();
        close_run(run);
    } else {
        lk.thread.detach();  // the thread closes its port and frees the run itself
    }
    lk.run = nullptr;
    lk.started = 0;
    lk.device_lost.store(0);
}

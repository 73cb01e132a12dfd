// The serial link to the RCU2: opens the port, runs the link thread that feeds
// every received byte to the KOM8B codec and pumps its send states, and stops
// it again within a bound.
//
// Threads: kom8b_set_port, kom8b_set_device, kom8b_start and kom8b_stop run on
// the user-interface thread; the link thread runs link_pass about once a
// millisecond and is the only caller of kom8b_feed. Each start makes a fresh
// run record that only that run's thread and the stopper touch: the stop
// request and the run's fate are atomics, and the port descriptor is written
// before the thread is created and closed only after it has ended. A thread
// that misses the stop bound (it never should: nothing in a pass blocks) is
// abandoned and closes its own port when it finally ends, so a restart never
// shares a descriptor with it.
#include "link/serial_link.h"

#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <thread>

#include "app/clock.h"
#include "link/kom8b.h"
#include "link/serial_port.h"

enum run_fate { RUN_ACTIVE = 0, RUN_ENDED = 1, RUN_ABANDONED = 2 };

struct link_run {
    int fd;
    std::atomic<int> stop;
    std::atomic<int> fate;
};

static struct {
    uint8_t port;
    char device[SPORT_PATH_SIZE];
    int started;
    link_run *run;
    std::thread thread;
    std::atomic<int> device_lost;
} lk;

// The send states write through the port of the thread that runs them.
static thread_local int writer_fd = -1;

static void write_to_port(uint8_t byte) { sport_write_byte(writer_fd, byte); }

void kom8b_set_port(uint8_t port) { lk.port = port; }

void kom8b_set_device(const char *path)
{
    if (!path) {
        lk.device[0] = 0;
        return;
    }
    strncpy(lk.device, path, sizeof lk.device - 1);
    lk.device[sizeof lk.device - 1] = 0;
}

int link_device_lost(void) { return lk.device_lost.load(); }

static void feed_bytes(const uint8_t *bytes, int count)
{
    for (int i = 0; i < count; i++)
        kom8b_feed(bytes[i]);
}

static int is_send_state(uint8_t s) { return s >= KOM8B_SS_DELAY && s <= KOM8B_SS_FINISH; }

int link_pass(int fd, uint32_t now, uint8_t buffer[LINK_READ_SIZE])
{
    kom8b_set_now(now);
    int in = sport_waiting_in(fd);
    int out = sport_waiting_out(fd);
    int healthy = in >= 0 && out >= 0;
    if (in > 0) {
        int n = sport_read(fd, buffer, in < LINK_READ_SIZE ? (size_t)in : (size_t)LINK_READ_SIZE);
        if (n < 0)
            healthy = 0;
        else
            kom8b_count_received((uint32_t)n);
        feed_bytes(buffer, n > 0 ? n : 0);
    }
    if (out == 0) {
        // With the output queue empty the whole frame goes out in this pass;
        // at most one frame's worth of steps.
        for (int steps = 0; steps < KOM8B_SHORT_FRAME + 2 && kom8b_get_state() > KOM8B_SS_DELAY &&
                            is_send_state(kom8b_get_state());
             steps++)
            kom8b_feed(0);
    }
    if (is_send_state(kom8b_get_state()))
        kom8b_feed(0);  // the 20 ms test in state 20; one byte per pass otherwise
    kom8b_silence();
    return healthy;
}

static void raise_priority(void)
{
    // Higher priority for this thread only; refused without the privilege, and
    // then the thread simply runs at normal priority.
    (void)setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), -10);
}

static void link_thread(link_run *run)
{
    uint8_t buffer[LINK_READ_SIZE];
    writer_fd = run->fd;
    kom8b_set_writer(write_to_port);
    raise_priority();
    while (!run->stop.load()) {
        int healthy = link_pass(run->fd, clock_tick(), buffer);
        if (healthy)
            healthy = sport_wait(run->fd, 1);
        lk.device_lost.store(!healthy);
        if (!healthy) {
            struct timespec pause = {0, LINK_BACKOFF_MS * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    int expected = RUN_ACTIVE;
    if (!run->fate.compare_exchange_strong(expected, RUN_ENDED)) {
        sport_close(run->fd);  // abandoned by kom8b_stop: nobody else will close it
        delete run;
    }
}

// The device this start opens: the /D path when one is set, else COMn.
static int device_path(char *out, size_t size)
{
    if (lk.device[0]) {
        snprintf(out, size, "%s", lk.device);
        return 1;
    }
    return sport_device_name(lk.port, out, size);
}

int kom8b_start(void)
{
    char path[SPORT_PATH_SIZE];
    if (lk.started || !device_path(path, sizeof path))
        return 0;
    int fd = sport_open(path);
    if (fd < 0)
        return 0;
    link_run *run = new (std::nothrow) link_run;
    if (!run) {
        sport_close(fd);
        return 0;
    }
    run->fd = fd;
    run->stop.store(0);
    run->fate.store(RUN_ACTIVE);
    // Each start begins at rest; done here rather than on the new thread so that
    // a request handed over right after the start cannot be wiped out.
    kom8b_begin(clock_tick());
    try {
        lk.thread = std::thread(link_thread, run);
    } catch (...) {  // the thread library's only way to say it could not start one
        sport_close(fd);
        delete run;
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
            if (run->fate.compare_exchange_strong(expected, RUN_ABANDONED))
                return 0;
            break;  // it ended just now
        }
        struct timespec pause = {0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return 1;
}

void kom8b_stop(void)
{
    if (!lk.started)
        return;
    link_run *run = lk.run;
    run->stop.store(1);
    if (wait_for_end(run)) {
        lk.thread.join();
        sport_close(run->fd);
        delete run;
    } else {
        lk.thread.detach();  // the thread closes its port and frees the run itself
    }
    lk.run = nullptr;
    lk.started = 0;
    lk.device_lost.store(0);
}

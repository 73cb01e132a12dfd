// The control cycle's driver on the user-interface thread. The ticks keep
// their 10 ms grid from the start, but a tick runs only when something can
// happen in it (control_next_due): after each tick, and whenever the thread is
// about to sleep (an event may have changed the station: a tracking record, a
// network client, the operator), the driver arms one timer for the first tick
// of the grid at or after the due time. Work that ends on another thread (the
// RCU2's answer on the link thread, a web request, a log message) moves that
// timer to the next tick of the grid itself, without waking this thread
// before then, so that the tick that collects an answer is one wake-up.
//
// Threads: the timer is a timerfd that any thread may arm; the grid's origin
// and the descriptor are atomics. The rule that keeps a wake-up from being
// lost: a waker marks `asked` before it arms the timer, and the driver, after
// arming the time it worked out, looks at `asked` and arms the next tick when
// it is set; neither a waker nor the driver replaces a timer whose time has
// come.
#include "control/cycle_qtcore.h"

#include <pthread.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "base/clock.h"
#include "base/wake.h"
#include "control/control.h"

enum { CYCLE_TICK_MS = 10 };

static struct {
    QSocketNotifier *tick;
    QTimer *fallback;  // every 10 ms, only when no timerfd can be had
    QSocketNotifier *clock_step;  // fires when the wall clock is set
    QMetaObject::Connection before_sleep;
    int step_fd;
    pthread_t thread;
    int running;
    uint32_t last_run;  // grid tick of the last tick run
    std::atomic<uint32_t> armed{0};  // grid tick the timer is armed for; last_run once it fired
    std::atomic<int> timer_fd{-1};
    std::atomic<uint32_t> origin{0};  // the grid: origin + 10 ms * n
    std::atomic<int> asked{0};
    void (*probe)(uint32_t grid, uint32_t now);
} cy;

// The first tick of the grid at or after `due`.
static uint32_t cycle_grid_at(uint32_t due)
{
    uint32_t origin = cy.origin.load();
    uint32_t into = (due - origin) % CYCLE_TICK_MS;
    return into ? due + (CYCLE_TICK_MS - into) : due;
}

// Arms `fd` for the tick count `grid` (milliseconds of the monotonic clock,
// of which the tick count is the low 32 bits). The time is given relative to
// now: an absolute one is what a faked wall clock (libfaketime in the fault
// tests) shifts along with its steps.
static void cycle_arm_fd(int fd, uint32_t grid)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
    int64_t at_ns = ((int64_t)ms + (int32_t)(grid - (uint32_t)ms)) * 1000000LL;
    int64_t left = at_ns - ((int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec);
    if (left < 1)
        left = 1;  // due already: at once (0 would disarm it)
    struct itimerspec due = {{0, 0}, {(time_t)(left / 1000000000LL), (long)(left % 1000000000LL)}};
    (void)timerfd_settime(fd, 0, &due, nullptr);
}

// Any thread but the cycle's: something finished that the next tick of the
// grid must see. A timer already fired stays as it is (its tick runs first,
// and the driver then finds this one due).
static void cycle_wake(void)
{
    if (pthread_equal(pthread_self(), cy.thread))
        return;  // the driver works the due time out before it sleeps
    int fd = cy.timer_fd.load();
    if (fd < 0)
        return;
    cy.asked.store(1);
    // A tick runs at the start of its millisecond: the next one after this.
    uint32_t next = cycle_grid_at(clock_tick() + 1u);
    struct itimerspec left;
    if (timerfd_gettime(fd, &left) != 0 || (left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0))
        return;
    uint64_t left_ms = (uint64_t)left.it_value.tv_sec * 1000u + (uint64_t)left.it_value.tv_nsec / 1000000u;
    if (left_ms > (uint64_t)(next - clock_tick())) {
        cy.armed.store(next);  // before the timer, so that a plan that sees its time come leaves it
        cycle_arm_fd(fd, next);
    }
}

// Arms the timer for the first grid tick after the last one run that is at or
// after the cycle's due time, worked out at the tick count `now`.
static void cycle_plan(uint32_t now)
{
    int fd = cy.timer_fd.load();
    if (!cy.running || fd < 0)
        return;
    // The armed tick's time has come and it has not run: its timer fires now
    // (its expiry may lag the clock by the timer's slack) or has fired and
    // waits to be read. Arming it again would lose that tick, on a loop that
    // is kept busy again and again.
    uint32_t armed = cy.armed.load();
    if ((int32_t)(now - armed) >= 0 && (int32_t)(armed - cy.last_run) > 0)
        return;
    // The tick of this millisecond of the grid is past, run or skipped: what
    // changed now is for a later one.
    uint32_t due = control_next_due(now);
    uint32_t grid = cycle_grid_at((int32_t)(due - now) > 0 ? due : now + 1u);
    if ((int32_t)(grid - cy.last_run) <= 0)
        grid = cy.last_run + CYCLE_TICK_MS;
    if (grid != armed) {
        cy.armed.store(grid);
        cycle_arm_fd(fd, grid);
    }
    if (cy.asked.exchange(0)) {
        uint32_t next = cycle_grid_at(clock_tick() + 1u);
        if ((int32_t)(next - cy.last_run) <= 0)
            next = cy.last_run + CYCLE_TICK_MS;
        // Against the time armed here, not the shared record, which the waker
        // may have written between this thread's record and its timer.
        if ((int32_t)(next - grid) < 0) {
            cy.armed.store(next);
            cycle_arm_fd(fd, next);
        }
    }
}

static void cycle_on_timer(void)
{
    uint64_t count;
    if (read(cy.timer_fd.load(), &count, sizeof count) < 0)
        count = 0;  // nothing to read: the tick is judged by the clock below
    uint32_t now = clock_tick();
    if (!cy.running)
        return;
    // The tick of the grid this is: the latest one the clock has reached (a
    // waker may have armed the timer for it, or the thread was held up past
    // the armed one). One that has run already only plans again.
    uint32_t grid = cycle_grid_at(now + 1u) - CYCLE_TICK_MS;
    if ((int32_t)(grid - cy.last_run) <= 0) {
        cy.armed.store(cy.last_run);  // it has fired, whoever armed it: the plan arms it again
        cycle_plan(now);
        return;
    }
    cy.asked.store(0);  // this tick sees what was asked for so far
    cy.last_run = grid;
    cy.armed.store(grid);
    control_tick();
    if (cy.probe)
        cy.probe(grid, now);
    cycle_plan(clock_tick());
}

// The wall clock was set: the second, the minute and the report slots may
// have moved.
static void cycle_on_clock_step(void)
{
    uint64_t count;
    if (read(cy.step_fd, &count, sizeof count) < 0)
        count = 0;  // ECANCELED is how a step is told
    struct itimerspec far = {{0, 0}, {0, 0}};
    clock_gettime(CLOCK_REALTIME, &far.it_value);
    far.it_value.tv_sec += 365 * 24 * 3600;
    (void)timerfd_settime(cy.step_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr);
    cycle_plan(clock_tick());
}

static void cycle_open(void)
{
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return;
    cy.timer_fd.store(fd);
    cy.tick = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(cy.tick, &QSocketNotifier::activated, [] { cycle_on_timer(); });
    cy.step_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (cy.step_fd >= 0) {
        cy.clock_step = new QSocketNotifier(cy.step_fd, QSocketNotifier::Read);
        QObject::connect(cy.clock_step, &QSocketNotifier::activated, [] { cycle_on_clock_step(); });
        cycle_on_clock_step();
    }
    if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance())
        cy.before_sleep = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock,
                                           [] { cycle_plan(clock_tick()); });
    wake_install(cycle_wake);
}

void cycle_start(void)
{
    cy.thread = pthread_self();
    if (cy.timer_fd.load() < 0)
        cycle_open();
    uint32_t now = clock_tick();
    control_init(now);
    cy.origin.store(now);
    cy.last_run = now;
    cy.armed.store(now);
    cy.running = 1;
    if (cy.timer_fd.load() >= 0) {
        cycle_plan(now);
        return;
    }
    // Without a timer of our own the cycle ticks every 10 ms as it always could.
    if (!cy.fallback) {
        cy.fallback = new QTimer;
        cy.fallback->setTimerType(Qt::PreciseTimer);
        QObject::connect(cy.fallback, &QTimer::timeout, [] { control_tick(); });
    }
    cy.fallback->start(CYCLE_TICK_MS);
}

void cycle_stop(void)
{
    cy.running = 0;
    if (cy.fallback)
        cy.fallback->stop();
    int fd = cy.timer_fd.load();
    if (fd >= 0) {
        struct itimerspec off = {{0, 0}, {0, 0}};
        (void)timerfd_settime(fd, 0, &off, nullptr);
    }
}

void cycle_set_probe(void (*probe)(uint32_t grid, uint32_t now))
{
    cy.probe = probe;
}

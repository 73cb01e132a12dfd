// The sleeping control cycle against the cycle ticked every 10 ms: the same
// scripted world (an RCU2 that answers with delays, late, lost, cut off or
// corrupt, tracking records, network clients, the operator, the I/O dialog,
// web reports, messages from other threads, steps of the wall clock) runs
// twice in simulated time, once with a tick at every 10 ms and once with a
// tick only where control_next_due asks (and where a wake-up from another
// thread or an event asks again). Both runs must put the same bytes on the
// wire in the same milliseconds, make the same calls into the windows and the
// journal in the same ticks, and leave the same state after every tick the
// sleeping run runs; every tick of the full run that changed anything must be
// one the sleeping run ran.
#include "control/control.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/notify.h"
#include "base/station.h"
#include "base/ui.h"
#include "base/wake.h"
#include "config/elevation_limit.h"
#include "config/web_config.h"
#include "console/control_dialog.h"
#include "link/commands.h"
#include "link/kom8b.h"
#include "link/rcu2_blocks.h"
#include "link/serial_link.h"
#include "report/report.h"
#include "tests/file_text.h"
#include "tests/scratch_folder.h"
#include "tracking/tracking.h"
#include "tracking/tracking_socket.h"

namespace {

enum { TICK = 10, FRAME = 13 };
const uint32_t T0 = 0xFFFF0000u;  // the run crosses the wrap of the tick count
const int64_t WALL0 = 1798200000000LL + 987;  // 2026-12-25 12:00:00.987 UTC, in ms

// A small deterministic generator, one per purpose, so that both runs draw the
// same numbers whatever the other draws.
struct rng {
    uint64_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 11);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

uint64_t mix(uint64_t a, uint64_t b)
{
    uint64_t x = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull);
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    return (x ^ (x >> 32)) | 1;
}

enum event_kind {
    EV_RECORD,        // a tracking record (a = azimuth degrees, b = elevation)
    EV_STEER,         // a network client's position command
    EV_STEER_PARK,    // a network client parks
    EV_BUTTON,        // the operator presses a button (a = control id)
    EV_ASK_YES,       // the operator confirms reset or set-up (a = control id)
    EV_EDIT,          // the operator types a manual target (a = azimuth, b = elevation)
    EV_IO_OPEN,       // the I/O dialog opens (a = 1) or closes (a = 0)
    EV_IO_REQUEST,    // the I/O dialog wants a request of its own
    EV_CLOCK_STEP,    // the wall clock is set (a = ms, may be negative)
    EV_FOREIGN_LOG,   // another thread logs a message
};

struct event {
    uint32_t at;  // ms after T0
    int kind, a, b;
};

// How the RCU2 treats the request it got.
enum answer_kind { ANSWER_NORMAL, ANSWER_LOST, ANSWER_CORRUPT, ANSWER_LATE, ANSWER_SPLIT, ANSWER_CUT };

struct script {
    uint64_t seed;
    uint32_t length_ms;
    std::vector<event> events;
    int answer_mix;    // percent of answers that are not normal
    int answer_reset;  // the RCU2 answers reset requests too
    int silent;        // the RCU2 answers nothing
};

// What one run leaves behind, tick by tick.
struct trace {
    std::map<uint32_t, uint64_t> after;  // state hash after each tick run
    std::vector<uint32_t> changing;      // ticks that changed something
    std::vector<std::string> effects;    // bytes on the wire, window calls, journal, each with its time
    std::string log;
    int ticks_run = 0;
};

struct world {
    const script *sc;
    trace *tr;
    uint32_t t;  // ms after T0
    int64_t wall_offset;
    int io_open, io_pending;
    size_t wire_seen;      // bytes of the wire already answered
    std::vector<std::pair<uint32_t, uint8_t>> inbox;  // answer bytes and when they arrive
    int woken;             // a wake-up from another thread asked for the next tick
    char dir[64];
    int manager;           // the service manager's socket, which the watchdog pings
};

world w;

void note(const std::string &what)
{
    char at[16];
    snprintf(at, sizeof at, "%u ", w.t);
    w.tr->effects.push_back(at + what);
}

void capture_byte(uint8_t b) { note("wire " + std::to_string(b)); }
void on_refresh(void) { note("refresh"); }
void on_text(int id, const char *text) { note("text " + std::to_string(id) + " " + text); }
void on_list(void) { note("list"); }
int on_io_exists(void) { return w.io_open; }
void on_io_timer(uint32_t) {}
int on_io_request(uint32_t)
{
    if (!w.io_pending || !kom8b_idle())
        return 0;
    w.io_pending = 0;
    kom8b_frame.command = RCU2_CMD_IO_STATUS;
    note("io request");
    return 1;
}
void on_io_response(void) { note("io response"); }
void on_minute(const struct tm *t) { note("journal " + std::to_string(t->tm_hour * 60 + t->tm_min)); }
void on_wake(void) { w.woken = 1; }

uint64_t hash_bytes(uint64_t h, const void *p, size_t n)
{
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; i++)
        h = (h ^ b[i]) * 0x100000001B3ull;
    return h;
}

// Everything a tick can change: the station, the cycle's own record, the
// codec and its frame, the web report jobs.
uint64_t state_hash(void)
{
    uint64_t h = 0xCBF29CE484222325ull;
    h = hash_bytes(h, &station, sizeof station);
    size_t n;
    const void *ctl = control_state_bytes(&n);
    h = hash_bytes(h, ctl, n);
    uint8_t s = kom8b_get_state();
    h = hash_bytes(h, &s, 1);
    h = hash_bytes(h, &kom8b_frame, sizeof kom8b_frame);
    for (size_t i = 0; report_schedule_job(i); i++) {
        report_job *j = report_schedule_job(i);
        h = hash_bytes(h, &j->slot, sizeof j->slot);
        h = hash_bytes(h, &j->state, sizeof j->state);
        h = hash_bytes(h, j->url, strlen(j->url));
    }
    return h;
}

void set_clocks(void)
{
    uint32_t now = T0 + w.t;
    clock_set_tick(now);
    int64_t wall = WALL0 + w.t + w.wall_offset;
    time_t secs = (time_t)(wall / 1000);
    struct tm local;
    memset(&local, 0, sizeof local);  // its padding is hashed too
    gmtime_r(&secs, &local);
    clock_set_local(&local);
    clock_set_local_ms((int)(wall % 1000));
}

void feed_frame(uint32_t at, bool is_long, uint8_t command, uint8_t seed, int corrupt, int cut, int spread)
{
    int n = is_long ? 128 : 8;
    std::vector<uint8_t> bytes;
    bytes.push_back(is_long ? '[' : '<');
    bytes.push_back(KOM8B_CONSOLE_ADDRESS);
    bytes.push_back(command);
    uint8_t sum = is_long ? 0 : (uint8_t)(KOM8B_CONSOLE_ADDRESS + command);
    for (int i = 0; i < n; i++) {
        uint8_t v = (uint8_t)(seed + i * 7);
        bytes.push_back(v);
        sum = (uint8_t)(sum + v);
    }
    bytes.push_back((uint8_t)(sum + (corrupt ? 1 : 0)));
    bytes.push_back(is_long ? ']' : '>');
    if (cut)
        bytes.resize(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i++)
        w.inbox.push_back({at + (spread ? (uint32_t)(i * spread / bytes.size()) : 0), bytes[i]});
}

// The RCU2 looks at each request frame once it is complete on the wire.
void rcu2_answer(const std::vector<uint8_t> &frame, uint32_t index)
{
    rng r = {mix(w.sc->seed, index)};
    uint8_t command = frame[2];
    if (w.sc->silent || (command == RCU2_CMD_RESET && !w.sc->answer_reset))
        return;
    int kind = ANSWER_NORMAL;
    if ((int)r.below(100) < w.sc->answer_mix)
        kind = 1 + (int)r.below(5);
    uint32_t at = w.t + 1 + r.below(30);
    bool is_long = command == RCU2_CMD_STATUS || command == RCU2_CMD_IO_STATUS;
    uint8_t seed = (uint8_t)r.next();
    switch (kind) {
    case ANSWER_LOST: return;
    case ANSWER_CORRUPT: feed_frame(at, is_long, (uint8_t)(command + 128), seed, 1, 0, 0); return;
    case ANSWER_LATE: feed_frame(at + 480 + r.below(300), is_long, (uint8_t)(command + 128), seed, 0, 0, 0); return;
    case ANSWER_SPLIT: feed_frame(at, is_long, (uint8_t)(command + 128), seed, 0, 0, 5 + (int)r.below(150)); return;
    case ANSWER_CUT: feed_frame(at, is_long, (uint8_t)(command + 128), seed, 0, 1, 0); return;
    default: feed_frame(at, is_long, (uint8_t)(command + 128), seed, 0, 0, 0); return;
    }
}

std::vector<uint8_t> wire_bytes;
void capture_wire(uint8_t b)
{
    wire_bytes.push_back(b);
    capture_byte(b);
}

// The link thread's pass in this millisecond: answer bytes arrive, the send
// states are pumped, the silence rule; a complete answer wakes the cycle.
void link_millisecond(void)
{
    uint8_t buffer[LINK_READ_SIZE];
    uint8_t before = kom8b_get_state();
    kom8b_set_now(T0 + w.t);
    size_t fed = 0;
    while (fed < w.inbox.size() && w.inbox[fed].first <= w.t)
        kom8b_feed(w.inbox[fed++].second);
    w.inbox.erase(w.inbox.begin(), w.inbox.begin() + (long)fed);
    (void)link_step(-1, T0 + w.t, buffer, 0, 0);
    if (before != KOM8B_RS_OK && kom8b_get_state() == KOM8B_RS_OK)
        wake_cycle();
    while (wire_bytes.size() >= w.wire_seen + FRAME) {
        std::vector<uint8_t> frame(wire_bytes.begin() + (long)w.wire_seen, wire_bytes.begin() + (long)w.wire_seen + FRAME);
        rcu2_answer(frame, (uint32_t)(w.wire_seen / FRAME));
        w.wire_seen += FRAME;
    }
}

void record(int az, int el)
{
    uint8_t b[RECORD_SIZE] = {};
    const char *name = "SIM-SAT";
    memcpy(b, name, strlen(name));
    double v[3] = {(double)az + 0.25, (double)el + 0.5, 1500.0};
    memcpy(b + 56, v, sizeof v);
    for (int i = 0; i < 50; i++) {
        double p[2] = {(double)((az + i) % 360), (double)(el + i / 5 < 90 ? el + i / 5 : 89)};
        memcpy(b + 96 + 16 * i, p, sizeof p);
    }
    tracking_receive(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, sizeof b, b);
}

// An event of the script; answers 1 when it happened on this thread (the
// driver then works the due time out again before it sleeps).
int apply(const event &e)
{
    switch (e.kind) {
    case EV_RECORD: record(e.a, e.b); return 1;
    case EV_STEER: (void)tracking_steer(e.a, e.b, "127.0.0.1"); return 1;
    case EV_STEER_PARK: (void)tracking_steer_park(); return 1;
    case EV_BUTTON: (void)control_dialog_command(e.a); return 1;
    case EV_ASK_YES: control_dialog_answer(e.a, 1); return 1;
    case EV_EDIT: {
        char az[16], el[16];
        snprintf(az, sizeof az, "%d", e.a);
        snprintf(el, sizeof el, "%d", e.b);
        (void)control_dialog_take_edit(CD_EDIT_AZIM, az, nullptr, 0);
        (void)control_dialog_take_edit(CD_EDIT_ELEV, el, nullptr, 0);
        return 1;
    }
    case EV_IO_OPEN: w.io_open = e.a; return 1;
    case EV_IO_REQUEST: w.io_pending = 1; return 1;
    case EV_CLOCK_STEP: w.wall_offset += e.a; return 1;  // the driver's clock-step timer fires
    case EV_FOREIGN_LOG: log_printf("TEST: zprava z jineho vlakna.\n"); return 0;
    }
    return 0;
}

void reset_world(const script &sc, trace *tr)
{
    station_reset();
    kom8b_reset_all();
    control_reset();
    ui_reset();
    tracking_socket_reset();
    elevation_limit_reset();
    wire_bytes.clear();
    char dir[64];
    memcpy(dir, w.dir, sizeof dir);
    int manager = w.manager;
    w = world();
    memcpy(w.dir, dir, sizeof dir);
    w.manager = manager;
    notify_reset();
    (void)notify_open();
    w.sc = &sc;
    w.tr = tr;
    std::string log = std::string(w.dir) + "/Zendro.log";
    unlink(log.c_str());
    log_set_path(log.c_str());
    settings.safe_timeout = 3;
    settings.hysteresis = 20;
    kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
    kom8b_set_writer(capture_wire);
    kom8b_set_clock(clock_tick);
    ui_hooks hooks = {on_refresh, on_text, on_list, on_io_exists, on_io_timer, on_io_request, on_io_response};
    ui_install(&hooks);
    control_set_journal_writer(on_minute);
    wake_install(on_wake);
    set_clocks();
    kom8b_begin(T0);
    control_init(T0);
}

uint32_t grid_at(uint32_t due_ms_after_t0)
{
    uint32_t into = due_ms_after_t0 % TICK;
    return into ? due_ms_after_t0 + (TICK - into) : due_ms_after_t0;
}

// The sleeping driver's choice after a tick or an event in the millisecond
// w.t: the first grid tick at or after the due time, later than w.t (whose
// tick, run or skipped, came first in its millisecond).
uint32_t plan(void)
{
    uint32_t due = control_next_due(T0 + w.t) - T0;
    return grid_at(due > w.t ? due : w.t + 1);
}

// One run of the script; `sleeping` 0 ticks at every 10 ms. In each
// millisecond the tick of the grid comes first (a tick runs at the start of
// its millisecond), then the events of that millisecond, then the link
// thread's pass.
void run(const script &sc, int sleeping, trace *tr)
{
    reset_world(sc, tr);
    size_t next_event = 0;
    uint32_t next_run = TICK;
    for (w.t = 1; w.t <= sc.length_ms; w.t++) {
        set_clocks();
        if (w.t % TICK == 0 && (!sleeping || w.t == next_run)) {
            uint64_t before = state_hash();
            size_t effects = tr->effects.size();
            control_tick();
            char said[512];
            ssize_t n;
            while ((n = recv(w.manager, said, sizeof said - 1, MSG_DONTWAIT)) > 0) {
                said[n] = 0;
                note(std::string("notify ") + (strncmp(said, "STATUS=", 7) ? said : "STATUS"));
            }
            tr->ticks_run++;
            uint64_t after = state_hash();
            tr->after[w.t] = after;
            if (after != before || tr->effects.size() != effects)
                tr->changing.push_back(w.t);
            next_run = plan();
        }
        int here = 0;
        w.woken = 0;
        while (next_event < sc.events.size() && sc.events[next_event].at == w.t)
            here |= apply(sc.events[next_event++]);
        set_clocks();  // after a step of the wall clock
        link_millisecond();
        if (here)  // the driver plans again before its thread sleeps
            next_run = plan();
        if (w.woken) {  // another thread asked for the next tick of the grid
            uint32_t g = grid_at(w.t + 1);
            if (g < next_run)
                next_run = g;
        }
    }
    log_flush();
    tr->log = file_text(std::string(w.dir) + "/Zendro.log");
}

// Compares the sleeping run with the full one; answers the earliest difference.
std::string compare(const trace &full, const trace &sleep)
{
    uint32_t first = UINT32_MAX;
    std::string what;
    auto found = [&](uint32_t t, const std::string &text) {
        if (t < first) {
            first = t;
            what = text;
        }
    };
    for (const auto &p : sleep.after) {
        auto f = full.after.find(p.first);
        if (f == full.after.end())
            found(p.first, "the sleeping run ticked off the grid at " + std::to_string(p.first));
        else if (f->second != p.second)
            found(p.first, "state differs after the tick at " + std::to_string(p.first));
    }
    for (uint32_t t : full.changing)
        if (!sleep.after.count(t))
            found(t, "the tick at " + std::to_string(t) + " changed something but was skipped");
    size_t n = std::min(full.effects.size(), sleep.effects.size());
    for (size_t i = 0; i < n; i++)
        if (full.effects[i] != sleep.effects[i]) {
            found((uint32_t)atol(full.effects[i].c_str()), "effect " + std::to_string(i) + ": every tick '" +
                  full.effects[i] + "', sleeping '" + sleep.effects[i] + "'");
            break;
        }
    if (!what.empty())
        return what;
    if (full.effects.size() != sleep.effects.size())
        return "the runs made " + std::to_string(full.effects.size()) + " and " +
               std::to_string(sleep.effects.size()) + " effects";
    if (full.log != sleep.log)
        return "the logs differ";
    return "";
}

// Random events over the script's length, every kind, at random times.
void random_events(script *sc, int count)
{
    rng r = {mix(sc->seed, 0xE7E7)};
    static const int buttons[] = {CD_RHCP, CD_LHCP, CD_MANUAL, CD_AUTOMATIC, CD_AUTOMATIC};
    for (int i = 0; i < count; i++) {
        event e = {1 + r.below(sc->length_ms - 1), (int)r.below(10), 0, 0};
        switch (e.kind) {
        case EV_RECORD: case EV_STEER: e.a = (int)r.below(360); e.b = (int)r.below(90); break;
        case EV_BUTTON: e.a = buttons[r.below(5)]; break;
        case EV_ASK_YES: e.a = r.below(2) ? CD_RESET : CD_SETUP; break;
        case EV_EDIT: e.a = (int)r.below(360); e.b = (int)r.below(90); break;
        case EV_IO_OPEN: e.a = (int)r.below(2); break;
        case EV_CLOCK_STEP: {
            static const int steps[] = {60000, -60000, 1500, -2300, 3600000, 17};
            e.a = steps[r.below(6)];
            break;
        }
        default: break;
        }
        sc->events.push_back(e);
    }
    // Bursts of records as the tracking program sends them during a pass.
    uint32_t from = r.below(sc->length_ms / 2);
    for (uint32_t t = from; t < from + 8000 && t < sc->length_ms; t += 101 + r.below(400))
        sc->events.push_back({t ? t : 1, EV_RECORD, (int)(t / 100 % 360), 30});
    std::stable_sort(sc->events.begin(), sc->events.end(),
                     [](const event &a, const event &b) { return a.at < b.at; });
}

class CycleSleep : public ::testing::Test {
protected:
    void SetUp() override
    {
        snprintf(w.dir, sizeof w.dir, "/tmp/test_cycle_sleep.XXXXXX");
        ASSERT_FALSE(scratch_open(w.dir).empty());
        snprintf(settings.program_folder, sizeof settings.program_folder, "%s", w.dir);
        std::string tty = std::string(w.dir) + "/no-such-tty";
        link_set_device(tty.c_str());  // the watchdog's restart fails here
        // Two web reports: every 2 s without a satellite and every 1 s with one,
        // and one every 7 s; the worker is not started, so each is logged and dropped.
        std::string cfg = std::string(w.dir) + "/WebReport.cfg";
        ASSERT_TRUE(write_text(cfg, "URL = 2, 1, \"http://127.0.0.1:9/?az=%antenna.azimuth_tenths%\"\r\nURL = 7, 7, \"http://127.0.0.1:9/\"\r\n"));
        web_config_reset();
        ASSERT_EQ(web_config_load(), 1);
        // A service manager with a watchdog: a ping every 150 ms, the state line each second.
        w.manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(w.manager, 0);
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        std::string path = std::string(w.dir) + "/notify";
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ASSERT_EQ(bind(w.manager, (struct sockaddr *)&a, sizeof a), 0);
        setenv("NOTIFY_SOCKET", path.c_str(), 1);
        setenv("WATCHDOG_USEC", "300000", 1);
        unsetenv("WATCHDOG_PID");
    }

    void TearDown() override
    {
        notify_reset();
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        close(w.manager);
        wake_install(nullptr);
        kom8b_set_writer(nullptr);
        kom8b_set_clock(nullptr);
        control_set_journal_writer(nullptr);
        ui_reset();
        web_config_reset();
        clock_release();
        scratch_close(w.dir);
    }

    void expect_same(const script &sc)
    {
        trace full, sleep;
        run(sc, 0, &full);
        run(sc, 1, &sleep);
        EXPECT_EQ(compare(full, sleep), "") << "seed " << sc.seed;
        EXPECT_GT(full.changing.size(), 0u);
        last_full = full.ticks_run;
        last_sleep = sleep.ticks_run;
    }

    int last_full = 0, last_sleep = 0;
};

}  // namespace

// A live RCU2 answering at once and a quiet console: the cycle runs only the
// ticks that send or collect and the time rules', and still matches.
TEST_F(CycleSleep, IdleOnALiveLinkMatchesAndSkipsMostTicks)
{
    script sc = {1, 20000, {}, 0, 0, 0};
    expect_same(sc);
    EXPECT_LT(last_sleep, last_full * 6 / 10);
}

// Silent RCU2: give-ups every 500 ms and a link restart every 5 s; the
// tracking program goes quiet (the name ages, safe mode engages).
TEST_F(CycleSleep, SilentRcu2AndSafeModeMatch)
{
    script sc = {2, 15000, {{200, EV_RECORD, 120, 40}}, 0, 0, 1};
    expect_same(sc);
    EXPECT_LT(last_sleep, last_full / 2);
}

// The scripted operator: buttons, reset and set-up, manual targets, the I/O
// dialog with a request, network clients and clock steps across a minute.
TEST_F(CycleSleep, ScriptedOperatorClientsAndClockStepsMatch)
{
    script sc = {3, 30000, {}, 10, 1, 0};
    sc.events = {
        {150, EV_RECORD, 10, 20},     {400, EV_RECORD, 12, 22},     {900, EV_BUTTON, CD_LHCP, 0},
        {905, EV_BUTTON, CD_RHCP, 0}, {1300, EV_ASK_YES, CD_RESET, 0}, {2100, EV_ASK_YES, CD_SETUP, 0},
        {2500, EV_BUTTON, CD_MANUAL, 0}, {2600, EV_EDIT, 120, 5},   {4000, EV_IO_OPEN, 1, 0},
        {4300, EV_IO_REQUEST, 0, 0},  {5200, EV_IO_OPEN, 0, 0},     {6000, EV_BUTTON, CD_AUTOMATIC, 0},
        {6100, EV_STEER, 200, 45},    {7000, EV_STEER_PARK, 0, 0},  {8000, EV_CLOCK_STEP, 60000, 0},
        {9000, EV_FOREIGN_LOG, 0, 0}, {11000, EV_CLOCK_STEP, -2300, 0}, {13000, EV_CLOCK_STEP, 47013, 0},
        {20000, EV_STEER, 10, 80},
    };
    expect_same(sc);
}

// Random timings of every kind of input and every kind of answer, many seeds.
TEST_F(CycleSleep, RandomInputTimingsMatchForManySeeds)
{
    for (uint64_t seed = 100; seed < 160 && !HasFailure(); seed++) {
        script sc = {seed, 12000 + (uint32_t)(seed % 7) * 1000, {}, (int)(seed % 4) * 15, (int)(seed & 1), 0};
        random_events(&sc, 40);
        expect_same(sc);
    }
}

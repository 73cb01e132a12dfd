// The station in simulated time: the console's core (record receiver, control
// cycle, pass geometry, command set, KOM8B codec) against an RCU2 stand-in
// whose axes are the shared rotator model. The link thread's part is played
// here after each tick: it pumps the codec's send states, so the send delay
// and the request spacing are the console's own, and it hands the RCU2's
// answer to the codec when the frames would have crossed a 57600 baud line.
#include "bench/pointing/pointing_station.h"

#include <math.h>
#include <string.h>
#include <time.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "base/ui.h"
#include "console/control.h"
#include "link/commands.h"
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "link/rcu2_blocks.h"
#include "tracking/pass.h"
#include "tracking/tracking.h"

static const double LINE_MS_PER_BYTE = 10.0 * 1000.0 / 57600.0;  // 8N1

// ---- The RCU2 stand-in ----

void rig_init(pointing_rig *r, const rotator_params p[ROTATOR_AXES], double az, double el)
{
    memset(r, 0, sizeof *r);
    memcpy(r->p, p, sizeof r->p);
    rotator_init(&r->p[ROTATOR_AZ], &r->ax[ROTATOR_AZ], az);
    rotator_init(&r->p[ROTATOR_EL], &r->ax[ROTATOR_EL], el);
}

static double held(double v, double lo, double hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The RCU2 takes wanted positions in tenths of a degree, whoever sends them.
static double tenths(double v)
{
    return lround(v * 10.0) / 10.0;
}

void rig_want(pointing_rig *r, double az, double el)
{
    r->has_wanted = 1;
    r->wanted[ROTATOR_AZ] = held(tenths(az), r->p[ROTATOR_AZ].min, r->p[ROTATOR_AZ].max);
    r->wanted[ROTATOR_EL] = held(tenths(el), r->p[ROTATOR_EL].min, r->p[ROTATOR_EL].max);
}

int16_t rig_measured(const pointing_rig *r, int axis)
{
    return (int16_t)lround(r->ax[axis].position * 10.0);
}

void rig_step(pointing_rig *r, double dt)
{
    for (int a = 0; a < ROTATOR_AXES; a++) {
        int out = r->has_wanted ? rotator_control(&r->p[a], rig_measured(r, a) / 10.0, r->wanted[a]) : 0;
        rotator_move(&r->p[a], &r->ax[a], out, dt, 1, r->wanted[a]);
    }
}

// ---- The link and the RCU2's answers ----

static struct {
    pointing_rig *rig;
    uint8_t request[KOM8B_SHORT_FRAME];
    int request_length;
    int answer_pending;
    double answer_due;  // ms
    uint8_t answer_command;
} cs;

static void capture_byte(uint8_t b)
{
    if (cs.request_length < KOM8B_SHORT_FRAME)
        cs.request[cs.request_length++] = b;
}

static void no_journal(const struct tm *) {}

static void status_view(station_state *v)
{
    const pointing_rig *r = cs.rig;
    memset(v, 0, sizeof *v);
    v->AZIM = rig_measured(r, ROTATOR_AZ);
    v->ELEV = rig_measured(r, ROTATOR_EL);
    v->ZAD_AZIM = r->has_wanted ? (int16_t)lround(r->wanted[ROTATOR_AZ] * 10.0) : (int16_t)NO_WANTED_POSITION;
    v->ZAD_ELEV = r->has_wanted ? (int16_t)lround(r->wanted[ROTATOR_EL] * 10.0) : (int16_t)NO_WANTED_POSITION;
    v->OUT_AZP = (uint8_t)(r->ax[ROTATOR_AZ].output > 0);
    v->OUT_AZM = (uint8_t)(r->ax[ROTATOR_AZ].output < 0);
    v->OUT_ELP = (uint8_t)(r->ax[ROTATOR_EL].output > 0);
    v->OUT_ELM = (uint8_t)(r->ax[ROTATOR_EL].output < 0);
}

// One frame from the RCU2 to the console, into the codec byte by byte.
static void feed_answer(void)
{
    static station_state view;
    uint8_t data[KOM8B_DATA_SIZE] = {};
    int is_long = cs.answer_command == RCU2_CMD_STATUS + RCU2_ANSWER;
    if (is_long) {
        status_view(&view);
        rcu2_encode_status(&view, data);
    }
    int n = is_long ? KOM8B_DATA_SIZE : KOM8B_SHORT_DATA;
    uint8_t sum = is_long ? 0 : (uint8_t)(KOM8B_CONSOLE_ADDRESS + cs.answer_command);
    kom8b_feed(is_long ? KOM8B_LSTART : KOM8B_SYNC1);
    kom8b_feed(KOM8B_CONSOLE_ADDRESS);
    kom8b_feed(cs.answer_command);
    for (int i = 0; i < n; i++) {
        kom8b_feed(data[i]);
        sum = (uint8_t)(sum + data[i]);
    }
    kom8b_feed(sum);
    kom8b_feed(is_long ? KOM8B_LEND : KOM8B_SYNC2);
}

// The RCU2 takes a whole request: a position becomes its wanted position, and
// every request but a reset is answered after both frames' time on the line.
static void take_request(uint32_t now)
{
    uint8_t command = cs.request[2];
    const uint8_t *data = cs.request + 3;
    cs.request_length = 0;
    if (command == RCU2_CMD_POSITION)
        rig_want(cs.rig, (int16_t)rcu2_be16(data) / 10.0, (int16_t)rcu2_be16(data + 2) / 10.0);
    if (command == RCU2_CMD_RESET)
        return;
    int answer_bytes = command == RCU2_CMD_STATUS ? KOM8B_LONG_FRAME : KOM8B_SHORT_FRAME;
    cs.answer_pending = 1;
    cs.answer_command = (uint8_t)(command + RCU2_ANSWER);
    cs.answer_due = now + (KOM8B_SHORT_FRAME + answer_bytes) * LINE_MS_PER_BYTE;
}

static void link_pass(uint32_t now)
{
    kom8b_set_now(now);
    for (int i = 0; i < 2 * KOM8B_SHORT_FRAME; i++) {
        uint8_t s = kom8b_get_state();
        if (s < KOM8B_SS_DELAY || s > KOM8B_SS_FINISH)
            break;
        kom8b_feed(0);
    }
    if (cs.request_length == KOM8B_SHORT_FRAME)
        take_request(now);
    if (cs.answer_pending && now >= cs.answer_due) {
        cs.answer_pending = 0;
        feed_answer();
    }
}

// ---- The console ----

void console_start(pointing_rig *rig, int hysteresis, uint32_t now_ms)
{
    memset(&cs, 0, sizeof cs);
    cs.rig = rig;
    station_reset();
    settings.hysteresis = (uint16_t)hysteresis;
    settings.safe_timeout = 30;
    kom8b_reset_all();
    control_reset();
    commands_reset();
    ui_reset();
    tracking_reset();
    log_set_path("/dev/null");
    link_set_device("/nonexistent/zendro-pointing-rcu2");
    kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
    kom8b_set_writer(capture_byte);
    control_set_journal_writer(no_journal);
    struct tm noon = {};
    noon.tm_year = 126;
    noon.tm_mday = 1;
    noon.tm_hour = 12;
    clock_set_local(&noon);
    clock_set_tick(now_ms);
    kom8b_set_now(now_ms);
    control_init(now_ms);
}

void console_datagram(const uint8_t *msg, size_t len, uint32_t now_ms)
{
    clock_set_tick(now_ms);
    tracking_datagram(msg, len);
}

void console_tick(uint32_t now_ms)
{
    clock_set_tick(now_ms);
    kom8b_set_now(now_ms);
    control_tick();
    link_pass(now_ms);
}

void console_stop(void)
{
    kom8b_set_writer(nullptr);
    control_set_journal_writer(nullptr);
    clock_release();
}

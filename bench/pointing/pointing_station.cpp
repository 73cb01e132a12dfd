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
#include "control/control.h"
#include "link/commands.h"
#include "link/kom8b.h"
#include "link/rcu2_blocks.h"
#include "link/serial_link.h"
#include "sim/sim_frame.h"
#include "tracking/pass.h"
#include "tracking/tracking.h"
#include "tracking/tracking_socket.h"

static const double LINE_MS_PER_BYTE = 10.0 * 1000.0 / 57600.0;  // 8N1

// ---- The RCU2 stand-in ----

void pointing_rig_init(pointing_rig *r, const rotator_params p[ROTATOR_AXES], double az, double el)
{
    simaxes_init(&r->axes, p, az, el);
}

// The RCU2 takes wanted positions in tenths of a degree, whoever sends them.
void pointing_rig_want(pointing_rig *r, double az, double el)
{
    simaxes_want(&r->axes, (int16_t)lround(az * 10.0), (int16_t)lround(el * 10.0));
}

int16_t pointing_rig_measured(const pointing_rig *r, int axis)
{
    return simaxes_position(&r->axes, axis);
}

void pointing_rig_step(pointing_rig *r, double dt)
{
    for (int a = 0; a < ROTATOR_AXES; a++) {
        int out = simaxes_direction(&r->axes, a, pointing_rig_measured(r, a));
        simaxes_move(&r->axes, a, out, dt, 1);
    }
}

// ---- The link and the RCU2's answers ----

static struct {
    pointing_rig *rig;
    uint64_t now;                 // ms, for the RCU2's receiver
    int request_taken;            // a whole request has arrived
    simframe_request request;
    int answer_pending;
    double answer_due;  // ms
    uint8_t answer_command;
} cs;

// The console's bytes go to the RCU2's receiver as they are written.
static void capture_byte(uint8_t b)
{
    if (simframe_feed(b, cs.now, &cs.request))
        cs.request_taken = 1;
}

static void no_journal(const struct tm *) {}

static void status_view(station_state *v)
{
    const sim_axes *x = &cs.rig->axes;
    memset(v, 0, sizeof *v);
    v->antenna.azimuth_tenths = pointing_rig_measured(cs.rig, ROTATOR_AZ);
    v->antenna.elevation_tenths = pointing_rig_measured(cs.rig, ROTATOR_EL);
    v->antenna.wanted_azimuth_tenths = x->wanted[ROTATOR_AZ];
    v->antenna.wanted_elevation_tenths = x->wanted[ROTATOR_EL];
    v->antenna.output_az_plus = (uint8_t)(x->motor[ROTATOR_AZ].output > 0);
    v->antenna.output_az_minus = (uint8_t)(x->motor[ROTATOR_AZ].output < 0);
    v->antenna.output_el_plus = (uint8_t)(x->motor[ROTATOR_EL].output > 0);
    v->antenna.output_el_minus = (uint8_t)(x->motor[ROTATOR_EL].output < 0);
}

// One frame from the RCU2 to the console, into the codec byte by byte: the
// status block for a status request, no data for the others.
static void feed_answer(void)
{
    static station_state view;
    uint8_t data[SIMFRAME_LONG_DATA] = {};
    uint8_t frame[SIMFRAME_LONG_SIZE];
    int n;
    if (cs.answer_command == RCU2_CMD_STATUS + RCU2_ANSWER) {
        status_view(&view);
        rcu2_encode_status(&view, data);
        n = simframe_encode_long(cs.answer_command, data, frame);
    } else {
        n = simframe_encode_short(cs.answer_command, data, frame);
    }
    for (int i = 0; i < n; i++)
        kom8b_feed(frame[i]);
}

// The RCU2 takes a whole request: a position becomes its wanted position, and
// every request but a reset is answered after both frames' time on the line.
static void take_request(uint32_t now)
{
    uint8_t command = cs.request.command;
    const uint8_t *data = cs.request.data;
    cs.request_taken = 0;
    if (command == RCU2_CMD_POSITION)
        simaxes_want(&cs.rig->axes, (int16_t)rcu2_be16(data), (int16_t)rcu2_be16(data + 2));
    if (command == RCU2_CMD_RESET)
        return;
    int answer_bytes = command == RCU2_CMD_STATUS ? SIMFRAME_LONG_SIZE : SIMFRAME_SHORT_SIZE;
    cs.answer_pending = 1;
    cs.answer_command = (uint8_t)(command + RCU2_ANSWER);
    cs.answer_due = now + (SIMFRAME_SHORT_SIZE + answer_bytes) * LINE_MS_PER_BYTE;
}

static void link_pass(uint32_t now)
{
    kom8b_set_now(now);
    cs.now = now;
    for (int i = 0; i < 2 * KOM8B_SHORT_FRAME; i++) {
        uint8_t s = kom8b_get_state();
        if (s < KOM8B_SS_DELAY || s > KOM8B_SS_FINISH)
            break;
        kom8b_feed(0);
    }
    if (cs.request_taken)
        take_request(now);
    if (cs.answer_pending && now >= cs.answer_due) {
        cs.answer_pending = 0;
        feed_answer();
    }
}

// ---- The console ----

void pointing_station_start(pointing_rig *rig, int hysteresis, uint32_t now_ms)
{
    memset(&cs, 0, sizeof cs);
    cs.rig = rig;
    simframe_reset();
    station_reset();
    settings.hysteresis = (uint16_t)hysteresis;
    settings.safe_timeout = 30;
    kom8b_reset_all();
    control_reset();
    commands_reset();
    ui_reset();
    tracking_socket_reset();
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

void pointing_station_datagram(const uint8_t *msg, size_t len, uint32_t now_ms)
{
    clock_set_tick(now_ms);
    tracking_datagram(msg, len);
}

void pointing_station_tick(uint32_t now_ms)
{
    clock_set_tick(now_ms);
    kom8b_set_now(now_ms);
    control_tick();
    link_pass(now_ms);
}

void pointing_station_stop(void)
{
    kom8b_set_writer(nullptr);
    control_set_journal_writer(nullptr);
    clock_release();
}

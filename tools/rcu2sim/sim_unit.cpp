// The simulated RCU2 unit: what it measures, how its axes and outputs move,
// what it counts, and how it answers each command.
//
// Every value moves in fixed 0.1 s steps driven by the main loop's clock, so a
// seeded run produces the same sequence of values step for step. An analog
// input in use (physical or forced) is what the unit believes: forcing the
// azimuth sensor changes the azimuth it reports and steers by, and a forced
// rotator output moves the axis, as on the real unit.
#include "tools/rcu2sim/sim_unit.h"

#include <math.h>
#include <string.h>

#include "base/station.h"
#include "link/rcu2_blocks.h"
#include "sim/sim_axes.h"
#include "tools/rcu2sim/sim_display.h"
#include "tools/rcu2sim/sim_history.h"
#include "tools/rcu2sim/sim_io.h"
#include "tools/rcu2sim/sim_random.h"

enum {
    AXES = 2,
    OUTPUTS = 4,
    ANALOG_COUNTS = 8,
    ADC_MAX = 4095,
    ALG_CPS = 100,
    STEPS_PER_SECOND = 1000 / SIMUNIT_STEP_MS,
    STEPS_PER_HOUR = 3600 * STEPS_PER_SECOND,
    STEPS_PER_DAY = 24 * STEPS_PER_HOUR,
    TIMING_STEPS = 5 * STEPS_PER_SECOND,
    MESSAGE_STEPS = 3 * STEPS_PER_SECOND,
    SWITCH_STEPS = 2,  // transceiver relays settle in 0.2 s
    MAX_CATCH_UP_MS = 10000,
    KEYS_PER_REQUEST = 8,
};

// Analog readings: engineering value = (reading - zero) / per_unit.
struct analog_scale {
    int zero;
    int per_unit;
};

static const analog_scale scales[RCU2_IO_AI_ROWS] = {
    {0, 1},      // AI_USER1: raw
    {0, 1},      // AI_USER2: raw
    {1000, 2},   // AI_TEMP: tenths of a degree C
    {-1000, 10}, // AI_PSV: VSWR x 100
    {0, 10},     // AI_WIND: tenths of m/s
    {0, 10},     // AI_WINDDIR: degrees
    {200, 1},    // AI_AZIM: tenths of a degree
    {300, 3},    // AI_ELEV: tenths of a degree
    {1000, 2},   // AI_TINT: tenths of a degree C
    {-1000, 1},  // AI_VOLT: millivolts
};

static const analog_scale cpu_temp_scale = {1000, 2};
static const analog_scale humidity_scale = {0, 40};

struct axis_def {
    int sensor;
    int plus, minus;
};

static const axis_def axes[AXES] = {
    {AI_AZIM, BO_AZP, BO_AZM},
    {AI_ELEV, BO_ELP, BO_ELM},
};

enum axis_state { AXIS_STOPPED = 0, AXIS_PLUS = 1, AXIS_MINUS = 2, AXIS_BLOCKED = 3 };

enum rtx_state { RTX_RECEIVE = 0, RTX_TO_TX = 1, RTX_TRANSMIT = 2, RTX_TO_RX = 3 };

// What the unit tells of an axis beside its position: which way it drives and since when.
struct axis {
    uint8_t state;
    uint32_t state_steps;
};

// The weather and the unit's own environment, in engineering units.
struct weather {
    double phase[8];
    double walk[3];
    int32_t temp, wind, winddir, humidity, tint, tcpu, volt, psv, user1, user2;
};

struct transceiver {
    uint8_t state;
    uint32_t state_steps;
    int ptt_in;          // the rig asks to transmit
    int locked_out;      // after a PTT timeout, until the rig lets go
    uint32_t ptt_steps;  // left of the current key-down or pause
    uint16_t total_tx, tx_error;
    uint64_t tx_tenths;  // total transmit time, tenths of a second
};

static struct {
    sim_unit_config config;
    sim_rng rng;
    uint64_t next_step_ms;
    uint64_t steps;       // run time since power-on or reset
    uint64_t life_steps;  // since the simulator started: the weather's and history's clock
    sim_axes drive;  // the wanted positions and the motors
    axis ax[AXES];
    uint8_t polar;
    uint8_t last_out[OUTPUTS];
    uint8_t switch_count[OUTPUTS];
    uint8_t analog_count[ANALOG_COUNTS];
    uint64_t alg_total;
    transceiver rtx;
    weather w;
    uint16_t adc[RCU2_IO_AI_ROWS];  // physical readings of this step
    uint16_t inputs;               // physical binary inputs
    int32_t psv_max;
    uint16_t rcu_cps, maxcyc, mincyc;
    uint8_t maxcyc_state;
} u;

static uint16_t to_reading(const analog_scale *s, int32_t value)
{
    long r = s->zero + (long)s->per_unit * value;
    return (uint16_t)(r < 0 ? 0L : r > (long)ADC_MAX ? (long)ADC_MAX : r);
}

static int32_t from_reading(const analog_scale *s, uint16_t reading)
{
    return ((int32_t)reading - s->zero) / s->per_unit;
}

static int32_t analog_value(int row)
{
    return from_reading(&scales[row], simio_analog(row));
}

static int16_t measured(int a)
{
    int32_t v = analog_value(axes[a].sensor);
    return (int16_t)(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

static int32_t current_psv(void)
{
    return simio_analog(AI_PSV) >= ADC_MAX ? SIMUNIT_PSV_NOT_MEASURED : analog_value(AI_PSV);
}

static double wave(int k, double period_s)
{
    double t = u.life_steps / (double)STEPS_PER_SECOND;
    return sin(2.0 * M_PI * t / period_s + u.w.phase[k]);
}

// A bounded random walk on top of the slow waves, so the values wander.
static double walk(int k, double limit)
{
    double v = u.w.walk[k] + 0.3 * simrng_signed(&u.rng);
    u.w.walk[k] = v > limit ? limit : v < -limit ? -limit : v;
    return u.w.walk[k];
}

static void step_weather(void)
{
    weather *w = &u.w;
    w->temp = (int32_t)lround(80.0 + 40.0 * wave(0, 3600.0) + walk(0, 20.0));
    double wind = 35.0 + 25.0 * wave(1, 600.0) + walk(1, 15.0);
    w->wind = (int32_t)lround(wind < 0.0 ? 0.0 : wind);
    int32_t dir = (int32_t)lround(200.0 + 90.0 * wave(2, 1800.0) + 3.0 * walk(2, 20.0));
    w->winddir = ((dir % 360) + 360) % 360;
    w->humidity = (int32_t)lround(45.0 + 8.0 * wave(3, 2400.0));
    w->tint = (int32_t)lround(215.0 + 15.0 * wave(4, 5400.0));
    w->tcpu = (int32_t)lround(385.0 + 20.0 * wave(5, 900.0));
    w->volt = (int32_t)lround(3300.0 + 15.0 * wave(6, 300.0));
    w->psv = (int32_t)lround(118.0 + 12.0 * wave(7, 1200.0));
    w->user1 = (int32_t)lround(1500.0 + 300.0 * wave(0, 120.0));
    w->user2 = 2600 + (int32_t)simrng_below(&u.rng, 7) - 3;
}

static void step_inputs(void)
{
    const int32_t values[RCU2_IO_AI_ROWS] = {
        u.w.user1, u.w.user2, u.w.temp, u.w.psv, u.w.wind, u.w.winddir,
        simaxes_position(&u.drive, ROTATOR_AZ), simaxes_position(&u.drive, ROTATOR_EL),
        u.w.tint, u.w.volt,
    };
    for (int row = 0; row < RCU2_IO_AI_ROWS; row++) {
        u.adc[row] = to_reading(&scales[row], values[row]);
        simio_set_analog(row, u.adc[row]);
    }
    // A door contact on BI-1 that opens and closes every 30 s; BI-9 (RTS from
    // the PC) stays off, as the console holds RTS off.
    uint16_t door = (uint16_t)((u.life_steps / (30 * STEPS_PER_SECOND)) & 1);
    simio_set_inputs((uint16_t)((u.inputs & 0xFE) | door));
}

static void rtx_go(uint8_t state)
{
    u.rtx.state = state;
    u.rtx.state_steps = 0;
}

// The rig keys up now and then; one key-down in sixteen outlasts the PTT timeout.
static void step_rig(void)
{
    transceiver *r = &u.rtx;
    if (r->ptt_steps > 0) {
        r->ptt_steps--;
        return;
    }
    r->ptt_in = !r->ptt_in;
    if (r->ptt_in)
        r->ptt_steps = simrng_below(&u.rng, 16) == 0 ? 150 : 10 + simrng_below(&u.rng, 40);
    else
        r->ptt_steps = 200 + simrng_below(&u.rng, 400);
}

static void step_transceiver(void)
{
    transceiver *r = &u.rtx;
    step_rig();
    r->state_steps++;
    switch ((rtx_state)r->state) {
    case RTX_RECEIVE:
        if (r->ptt_in && !r->locked_out)
            rtx_go(RTX_TO_TX);
        break;
    case RTX_TO_TX:
        if (!r->ptt_in) {
            rtx_go(RTX_TO_RX);
        } else if (r->state_steps >= SWITCH_STEPS) {
            r->total_tx++;
            rtx_go(RTX_TRANSMIT);
        }
        break;
    case RTX_TRANSMIT:
        r->tx_tenths++;
        if (!r->ptt_in) {
            rtx_go(RTX_TO_RX);
        } else if (r->state_steps >= SIMUNIT_PTT_TIMEOUT_STEPS) {
            r->tx_error++;
            r->locked_out = 1;
            rtx_go(RTX_TO_RX);
        }
        break;
    case RTX_TO_RX:
        if (r->state_steps >= SWITCH_STEPS)
            rtx_go(RTX_RECEIVE);
        break;
    }
    if (!r->ptt_in)
        r->locked_out = 0;
}

// Which way the algorithm drives an axis: toward the wanted position as the
// unit measures it, until within its stopping band; not at all without one.
static int wanted_direction(int a)
{
    return simaxes_direction(&u.drive, a, measured(a));
}

static void step_algorithm(void)
{
    uint16_t mask = 0;
    for (int a = 0; a < AXES; a++) {
        int dir = wanted_direction(a);
        if (dir > 0)
            mask = (uint16_t)(mask | 1u << axes[a].plus);
        if (dir < 0)
            mask = (uint16_t)(mask | 1u << axes[a].minus);
    }
    uint8_t rtx = u.rtx.state;
    if (rtx != RTX_RECEIVE)
        mask = (uint16_t)(mask | 1u << BO_RTX_HI | 1u << BO_RTX_LO);
    if (rtx == RTX_TRANSMIT)
        mask = (uint16_t)(mask | 1u << BO_PA_PTT);
    if (u.polar)
        mask = (uint16_t)(mask | 1u << BO_POLAR);
    simio_set_algorithm(mask);
}

static uint8_t axis_state_of(int plus, int minus)
{
    if (plus && minus)
        return AXIS_BLOCKED;
    return plus ? AXIS_PLUS : minus ? AXIS_MINUS : AXIS_STOPPED;
}

// The outputs in use drive the motor (both on: neither). While the unit steers
// by its own sensor, an axis without inertia stops exactly where the algorithm
// switches it off instead of overshooting by part of a step.
static void move_axis(int a)
{
    const axis_def *d = &axes[a];
    axis *x = &u.ax[a];
    int plus = simio_output(d->plus), minus = simio_output(d->minus);
    uint8_t state = axis_state_of(plus, minus);
    x->state_steps = state == x->state ? x->state_steps + 1 : 0;
    x->state = state;
    int dir = state == AXIS_PLUS ? 1 : state == AXIS_MINUS ? -1 : 0;
    int exact = dir && !simio_analog_forced(d->sensor) && dir == wanted_direction(a);
    simaxes_move(&u.drive, a, dir, SIMUNIT_STEP_MS / 1000.0, exact);
}

static void count_switching(void)
{
    static const int outputs[OUTPUTS] = {BO_AZP, BO_AZM, BO_ELP, BO_ELM};
    for (int i = 0; i < OUTPUTS; i++) {
        uint8_t on = (uint8_t)simio_output(outputs[i]);
        if (on && !u.last_out[i])
            u.switch_count[i]++;
        u.last_out[i] = on;
    }
}

static void step_timing(void)
{
    u.alg_total += ALG_CPS / STEPS_PER_SECOND;
    for (int i = 0; i < ANALOG_COUNTS; i++)
        u.analog_count[i]++;
    if (u.steps % TIMING_STEPS == 0) {
        u.rcu_cps = (uint16_t)(11800 + simrng_below(&u.rng, 400));
        u.maxcyc = (uint16_t)(5000 + simrng_below(&u.rng, 3000));
        u.mincyc = (uint16_t)(3600 + simrng_below(&u.rng, 200));
        u.maxcyc_state = (uint8_t)simrng_below(&u.rng, 6);
    }
}

static void step_records(void)
{
    simhist_sample(analog_value(AI_TEMP), analog_value(AI_WIND));
    if (u.life_steps % STEPS_PER_HOUR == 0)
        simhist_end_hour();
    int32_t psv = current_psv();
    if (psv <= 999 && (u.psv_max > 999 || psv > u.psv_max))
        u.psv_max = psv;
    if (u.steps % STEPS_PER_DAY == 0)
        u.psv_max = SIMUNIT_PSV_NOT_MEASURED;
}

// The jam the command line asks for, on the simulator's own clock.
static void step_jam(void)
{
    const sim_unit_config *c = &u.config;
    if (!c->jam || c->jam_axis < 0 || c->jam_axis >= ROTATOR_AXES)
        return;
    double t = u.life_steps / (double)STEPS_PER_SECOND;
    u.drive.jammed[c->jam_axis] = t >= c->jam_at_s && (c->jam_for_s <= 0.0 || t < c->jam_at_s + c->jam_for_s);
}

static void step(void)
{
    u.steps++;
    u.life_steps++;
    step_jam();
    step_weather();
    step_inputs();
    step_transceiver();
    step_algorithm();
    for (int a = 0; a < AXES; a++)
        move_axis(a);
    count_switching();
    step_timing();
    step_records();
    simdisp_tick();
}

void simunit_advance(uint64_t now_ms)
{
    if (now_ms > u.next_step_ms + MAX_CATCH_UP_MS)
        u.next_step_ms = now_ms;
    while (u.next_step_ms <= now_ms) {
        step();
        u.next_step_ms += SIMUNIT_STEP_MS;
    }
}

uint64_t simunit_next_step_ms(void)
{
    return u.next_step_ms;
}

// What a reset clears: run time, counts, wanted positions, forcing and the
// display. The antenna stays where it is, and the history, the transceiver's
// totals and the polarisation relay survive.
static void restart(void)
{
    u.steps = 0;
    simaxes_forget_wanted(&u.drive);
    for (int a = 0; a < AXES; a++) {
        u.ax[a].state = AXIS_STOPPED;
        u.ax[a].state_steps = 0;
    }
    memset(u.last_out, 0, sizeof u.last_out);
    memset(u.switch_count, 0, sizeof u.switch_count);
    memset(u.analog_count, 0, sizeof u.analog_count);
    u.alg_total = 0;
    u.psv_max = SIMUNIT_PSV_NOT_MEASURED;
    simframe_reset();
    simio_reset();
    simdisp_reset();
    step_inputs();
    step_algorithm();
}

void simunit_start(const sim_unit_config *config, uint64_t now_ms)
{
    memset(&u, 0, sizeof u);
    u.config = *config;
    simaxes_init(&u.drive, u.config.axis, 0.0, 0.0);
    simrng_seed(&u.rng, config->seed);
    for (double &p : u.w.phase)
        p = 2.0 * M_PI * simrng_below(&u.rng, 1000) / 1000.0;
    u.inputs = (uint16_t)(simrng_next(&u.rng) & 0xFE);
    u.rtx.total_tx = (uint16_t)simrng_below(&u.rng, 20000);  // a unit some months in service
    u.rtx.tx_error = (uint16_t)simrng_below(&u.rng, 50);
    u.rtx.tx_tenths = (uint64_t)simrng_below(&u.rng, 2000) * 36000u;
    u.rtx.ptt_steps = 50 + simrng_below(&u.rng, 100);
    u.rcu_cps = 12000;
    u.maxcyc = 6000;
    u.mincyc = 3700;
    simhist_reset(config->seed);
    step_weather();
    restart();
    u.next_step_ms = now_ms + SIMUNIT_STEP_MS;
}

static uint8_t capped(uint32_t v)
{
    return (uint8_t)(v > 255 ? 255 : v);
}

static void view_antenna(station_state *v)
{
    v->antenna.azimuth_tenths = measured(0);
    v->antenna.elevation_tenths = measured(1);
    v->antenna.azimuth_adc = (int16_t)u.adc[AI_AZIM];
    v->antenna.elevation_adc = (int16_t)u.adc[AI_ELEV];
    v->antenna.wanted_azimuth_tenths = u.drive.wanted[ROTATOR_AZ];
    v->antenna.wanted_elevation_tenths = u.drive.wanted[ROTATOR_EL];
    v->antenna.azimuth_state = u.ax[0].state;
    v->antenna.azimuth_timer = capped(u.ax[0].state_steps / STEPS_PER_SECOND);
    v->antenna.elevation_state = u.ax[1].state;
    v->antenna.elevation_timer = capped(u.ax[1].state_steps / STEPS_PER_SECOND);
    v->antenna.output_az_plus = (uint8_t)simio_output(BO_AZP);
    v->antenna.output_az_minus = (uint8_t)simio_output(BO_AZM);
    v->antenna.output_el_plus = (uint8_t)simio_output(BO_ELP);
    v->antenna.output_el_minus = (uint8_t)simio_output(BO_ELM);
    v->antenna.starts_az_plus = u.switch_count[0];
    v->antenna.starts_az_minus = u.switch_count[1];
    v->antenna.starts_el_plus = u.switch_count[2];
    v->antenna.starts_el_minus = u.switch_count[3];
}

static void view_transceiver(station_state *v)
{
    const transceiver *r = &u.rtx;
    v->transceiver.switch_state = r->state;
    v->transceiver.switch_timer = capped(r->state_steps);
    v->transceiver.upper_switch = (uint8_t)simio_output(BO_RTX_HI);
    v->transceiver.lower_switch = (uint8_t)simio_output(BO_RTX_LO);
    v->transceiver.power_amplifier = (uint8_t)simio_output(BO_PA_PTT);
    v->transceiver.ptt_output = v->transceiver.power_amplifier ? 2 : 0;
    v->transceiver.ptt_input = (uint8_t)r->ptt_in;
    v->transceiver.polarisation_rhcp = (uint8_t)simio_output(BO_POLAR);
    v->transceiver.packets_sent = r->total_tx;
    v->transceiver.ptt_timeouts = r->tx_error;
    uint64_t seconds = r->tx_tenths / 10;
    v->transceiver.transmit_hours = (int32_t)(uint16_t)(seconds / 3600);
    v->transceiver.transmit_minutes = (uint8_t)(seconds / 60 % 60);
    v->transceiver.transmit_seconds = (uint8_t)(seconds % 60);
    v->transceiver.vswr_x100 = current_psv();
    v->transceiver.vswr_max_x100 = u.psv_max;
    v->transceiver.vswr_raw = u.adc[AI_PSV];
}

static void view_measurements(station_state *v)
{
    v->sensors.cpu_voltage_mv = analog_value(AI_VOLT);
    v->sensors.cpu_temperature_tenths_c = u.w.tcpu;
    v->sensors.temperature_tenths_c = analog_value(AI_TEMP);
    v->sensors.wind_tenths_mps = analog_value(AI_WIND);
    v->sensors.wind_direction_deg = analog_value(AI_WINDDIR);
    v->sensors.humidity_percent = u.w.humidity;
    v->sensors.indoor_temperature_tenths_c = analog_value(AI_TINT);
    v->sensors.humidity_raw = to_reading(&humidity_scale, u.w.humidity);
    v->sensors.indoor_temperature_raw = u.adc[AI_TINT];
    v->sensors.cpu_voltage_raw = u.adc[AI_VOLT];
    v->sensors.cpu_temperature_raw = to_reading(&cpu_temp_scale, u.w.tcpu);
    v->sensors.temperature_raw = u.adc[AI_TEMP];
    v->sensors.wind_raw = u.adc[AI_WIND];
    v->sensors.wind_direction_raw = u.adc[AI_WINDDIR];
    uint32_t *counts[ANALOG_COUNTS] = {&v->sensors.analog_counts_0, &v->sensors.analog_counts_1, &v->sensors.analog_counts_2, &v->sensors.analog_counts_3,
                                       &v->sensors.analog_counts_4, &v->sensors.analog_counts_5, &v->sensors.analog_counts_6, &v->sensors.analog_counts_7};
    for (int i = 0; i < ANALOG_COUNTS; i++)
        *counts[i] = u.analog_count[i];
}

// Large counts go out as high x 10000 + low.
static void split(uint32_t value, uint16_t *high, uint16_t *low)
{
    *high = (uint16_t)(value / 10000u);
    *low = (uint16_t)(value % 10000u);
}

static void view_statistics(station_state *v)
{
    const simframe_stats *s = simframe_get_stats();
    uint32_t errors = 0;
    uint16_t *kinds[SIMFRAME_ERROR_KINDS] = {&v->rcu2.timeout_errors, &v->rcu2.sync1_errors, &v->rcu2.address_errors, &v->rcu2.checksum_errors,
                                             &v->rcu2.sync2_errors};
    for (int k = 0; k < SIMFRAME_ERROR_KINDS; k++) {
        *kinds[k] = (uint16_t)s->errors[k];
        errors += s->errors[k];
    }
    split(s->received, &v->rcu2.frames_received_high, &v->rcu2.frames_received_low);
    split(s->sent, &v->rcu2.frames_sent_high, &v->rcu2.frames_sent_low);
    split(errors, &v->rcu2.frame_errors_high, &v->rcu2.frame_errors_low);
    v->rcu2.algorithm_state = (uint8_t)(simio_any_forced() ? 2 : (u.ax[0].state || u.ax[1].state) ? 1 : 0);
    v->rcu2.algorithm_cps = ALG_CPS;
    v->rcu2.algorithm_cycles_top = (uint8_t)(u.alg_total / 100000000u);
    v->rcu2.algorithm_cycles_middle = (uint16_t)(u.alg_total / 10000u % 10000u);
    v->rcu2.algorithm_cycles_low = (uint16_t)(u.alg_total % 10000u);
    v->rcu2.loop_cps = u.rcu_cps;
    v->rcu2.longest_loop_48th_us = u.maxcyc;
    v->rcu2.shortest_loop_48th_us = u.mincyc;
    v->rcu2.longest_loop_state = u.maxcyc_state;
    v->rcu2.uptime_days = (uint16_t)(u.steps / STEPS_PER_DAY);
    v->rcu2.uptime_hours = (uint8_t)(u.steps / STEPS_PER_HOUR % 24);
    v->rcu2.uptime_minutes = (uint8_t)(u.steps / 600 % 60);
    v->rcu2.uptime_tenths_s = (uint16_t)(u.steps % 600);
}

void simunit_view(station_state *v)
{
    memset(v, 0, sizeof *v);
    view_antenna(v);
    view_transceiver(v);
    view_measurements(v);
    view_statistics(v);
}

// Wanted positions beyond the rotator's range are held at its end stops; the
// answer tells the positions taken.
static void take_position(const uint8_t *data, uint8_t *answer)
{
    simaxes_want(&u.drive, (int16_t)rcu2_be16(data), (int16_t)rcu2_be16(data + 2));
    for (int a = 0; a < AXES; a++)
        rcu2_put_be16(&answer[2 * a], (uint16_t)u.drive.wanted[a]);
}

// A and B switch the polarisation from the keypad; the others turn the pages.
static void take_keys(const uint8_t *codes)
{
    for (int i = 0; i < KEYS_PER_REQUEST; i++) {
        if (codes[i] == KEY_A || codes[i] == KEY_B) {
            u.polar = codes[i] == KEY_A;
            simdisp_message(u.polar ? "POLARIZACE RHCP" : "POLARIZACE LHCP", MESSAGE_STEPS);
        } else {
            simdisp_key(codes[i]);
        }
    }
}

static void take_reset(const uint8_t *data)
{
    if (memcmp(data, rcu2_reset_guard, sizeof rcu2_reset_guard) == 0)
        restart();
}

static int long_answer(uint8_t command, sim_answer *out)
{
    static station_state view;
    switch (command) {
    case RCU2_CMD_STATUS:
        simunit_view(&view);
        rcu2_encode_status(&view, out->data);
        break;
    case RCU2_CMD_IO_STATUS:
        simio_block(out->data);
        break;
    case RCU2_CMD_DISPLAY:
        simunit_view(&view);
        simdisp_render(&view, out->data);
        break;
    default:
        return 0;
    }
    out->is_long = 1;
    return 1;
}

// Answers the short commands; 0 for a command without an answer.
static int short_answer(const simframe_request *req, int answer_reset, sim_answer *out)
{
    switch (req->command) {
    case RCU2_CMD_POSITION:
        take_position(req->data, out->data);
        return 1;
    case RCU2_CMD_POLARISATION:
        u.polar = req->data[0] != 0;
        out->data[0] = u.polar;
        step_algorithm();
        return 1;
    case RCU2_CMD_RESET:
        take_reset(req->data);
        return answer_reset;
    case RCU2_CMD_SETUP_RELOAD:
        simdisp_message("SETUP NACTEN", MESSAGE_STEPS);
        return 1;
    case RCU2_CMD_FORCE:
        simio_force(req->data, out->data);
        return 1;
    case RCU2_CMD_KEYS:
        take_keys(req->data);
        step_algorithm();
        return 1;
    default:
        return simhist_answer(req->command, out->data);
    }
}

int simunit_handle(const simframe_request *req, int answer_reset, sim_answer *out)
{
    memset(out, 0, sizeof *out);
    out->command = (uint8_t)(req->command + RCU2_ANSWER);
    if (long_answer(req->command, out))
        return 1;
    return short_answer(req, answer_reset, out);
}

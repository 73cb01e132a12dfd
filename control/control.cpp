// The control cycle: every 10 ms it runs one step of the single KOM8B
// transaction with the RCU2, watches the link and the tracking program, and
// drives the periodic work (web reports, log, reception history, journal).
//
// Threads: everything here runs on the user-interface thread. The only thing it
// shares with the link thread is kom8b_frame and the codec state, handed over by
// the codec's rule: the frame is written only after kom8b_idle answered 1 and
// read only while kom8b_response_ready answers 1.
#include "control/control.h"

#include <stdio.h>
#include <string.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/notify.h"
#include "base/station.h"
#include "base/ui.h"
#include "config/elevation_limit.h"
#include "control/logbook.h"
#include "control/pass_report.h"
#include "control/rotator_guard.h"
#include "journal/journal.h"
#include "link/commands.h"
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "report/report.h"
#include "tracking/pass.h"
#include "tracking/plan.h"

enum {
    COMMAND_SPACING_MS = 100,
    RESPONSE_GIVE_UP_MS = 500,
    STATUS_PERIOD_MS = 500,
    STATUS_VALID_MS = 5000,
    LINK_WATCHDOG_MS = 5000,
    RECORD_AGE_MS = 2000,
    LIST_REFRESH_MS = 300,
    ZENITH_TENTHS = 900,
    NO_SECOND = 255,
    CONTROL_SECOND_MARGIN_MS = 2,  // the second's tick is slept to this much early
};

enum transaction_phase {
    PHASE_IDLE = 0,      // no request outstanding: the next tick may send
    PHASE_AWAITING = 1,  // a request went out and its response is awaited
};

// What the request sent last was: a due status request goes before a command
// that would directly follow another.
enum last_request {
    LAST_BACKGROUND = 0,  // status, history, the I/O dialog's request, or none yet
    LAST_COMMAND = 1,     // polarisation, reset or set-up reload
    LAST_POSITION = 2,    // a position request, a command too
};

static struct {
    uint8_t phase;  // enum transaction_phase
    uint32_t request_tick;
    uint32_t command_tick;  // survives a new initialisation
    uint8_t status_due;
    uint32_t status_try_tick;
    uint32_t response_tick;
    uint32_t status_tick;
    uint32_t list_refresh_tick;  // survives a new initialisation
    uint8_t last_second;
    int journal_known;  // 0 until a local time has been read
    struct tm journal_time;
    void (*write_minute)(const struct tm *local);
    uint32_t link_restarts;  // by the watchdog since the last response; logged at its ends
    uint8_t safe_logged;     // the safe mode's start has been logged
    uint8_t last_request;    // enum last_request
    int16_t sent_azim, sent_elev;  // the position of the last position request
    uint8_t given_up;        // the request sent last was given up; its answer may still come
} ctl;

// Installed once at start-up, outside the state a reset clears.
static void (*control_after_tick)(uint32_t now);
static uint32_t (*control_after_tick_quiet)(uint32_t now);

void control_set_after_tick(void (*after)(uint32_t now))
{
    control_after_tick = after;
}

void control_set_after_tick_quiet(uint32_t (*quiet)(uint32_t now))
{
    control_after_tick_quiet = quiet;
}

void control_reset(void)
{
    memset(&ctl, 0, sizeof ctl);
    guard_reset();
    ctl.last_second = NO_SECOND;
}

void control_set_journal_writer(void (*write_minute)(const struct tm *local))
{
    ctl.write_minute = write_minute;
}

int control_awaiting_response(void)
{
    return ctl.phase == PHASE_AWAITING;
}

static void control_init_station(void)
{
    int16_t k = elevation_limit_at(0);
    station.tracking.satellite_name[0] = 0;
    station.manual.azimuth_deg = 0;
    station.manual.elevation_deg = k;
    station.manual.changed = 0;
    station.target.azimuth_tenths = 0;
    station.target.elevation_tenths = (int16_t)(k * 10);
    station.target.changed = 0;
    station.antenna.azimuth_tenths = 0;
    station.antenna.elevation_tenths = (int16_t)(k * 10);
    station.antenna.wanted_azimuth_tenths = 0;
    station.antenna.wanted_elevation_tenths = (int16_t)(k * 10);
    station.target.edit_azimuth_deg = station.manual.azimuth_deg;
    station.target.edit_elevation_deg = station.manual.elevation_deg;
    station.target.edits_refresh = 0;
    station.operation.automatic = 1;
    station.operation.safe_mode = 0;
    station.requests.polarisation = 0;
    station.requests.polarisation_rhcp = 1;
    station.requests.reset = 0;
    station.requests.setup = 0;
    station.link.status_valid = 0;
    station.link.timeouts = 0;
    station.link.restarts = 0;
    station.history.poll_index = 255;
    memset(station.history.reception, 0, sizeof station.history.reception);
    station.history.reception_index = 0;
    station.tracking.reception = 0;
}

void control_init(uint32_t now)
{
    control_init_station();
    station.tracking.last_record_tick_ms = now;
    ctl.phase = PHASE_IDLE;
    ctl.status_due = 1;
    ctl.status_try_tick = now - 5000u;
    ctl.response_tick = now;
    ctl.status_tick = now;
    ctl.link_restarts = 0;
    ctl.safe_logged = 0;
    ctl.last_request = LAST_BACKGROUND;
    ctl.given_up = 0;
    ctl.last_second = NO_SECOND;
    ctl.journal_known = clock_local(&ctl.journal_time);
    // The I/O dialog's requests reuse the address in the frame buffer; it must
    // be the RCU2's even when such a request is the first of the run. Nothing
    // is being sent yet, and the link thread never writes the address.
    kom8b_frame.address = KOM8B_RCU2_ADDRESS;
    commands_init();
    report_schedule_init();
    pass_reset();
}

// Hands the request now complete in kom8b_frame to the link thread; `kind`
// is its enum last_request.
static void control_send(uint32_t now, int await_response, uint8_t kind)
{
    kom8b_send();
    station.link.requests_sent++;
    ctl.last_request = kind;
    ctl.given_up = 0;
    if (await_response) {
        ctl.phase = PHASE_AWAITING;
        ctl.request_tick = now;
    }
}

static int control_spaced(uint32_t now)
{
    return now - ctl.command_tick > COMMAND_SPACING_MS;
}

// A command that keeps the 100 ms spacing may go when its flag is set, the
// spacing holds and the codec is at rest; the idle check comes last because
// it zeroes the data bytes.
static int control_command_may_go(uint8_t *flag, uint32_t now)
{
    if (!*flag || !control_spaced(now) || !kom8b_idle())
        return 0;
    *flag = 0;
    ctl.command_tick = now;
    return 1;
}

// `azim` and `elev` with the guard's holds already applied.
static void control_send_position(uint32_t now, int16_t azim, int16_t elev)
{
    request_position(azim, elev);
    ctl.sent_azim = azim;
    ctl.sent_elev = elev;
    control_send(now, 1, LAST_POSITION);
}

static int control_send_manual_target(uint32_t now)
{
    if (!control_command_may_go(&station.manual.changed, now))
        return 0;
    int16_t e = elevation_limit_at(station.manual.azimuth_deg);
    if (station.manual.elevation_deg > e)
        e = station.manual.elevation_deg;
    int16_t azim = (int16_t)(station.manual.azimuth_deg * 10), elev = (int16_t)(e * 10);
    guard_apply(&azim, &elev);
    control_send_position(now, azim, elev);
    return 1;
}

static int control_send_auto_target(uint32_t now)
{
    if (!station.target.changed || !control_spaced(now))
        return 0;
    int16_t m = elevation_limit_tenths(station.target.sent_azimuth_tenths);
    int16_t e = station.target.sent_elevation_tenths > m ? station.target.sent_elevation_tenths : m;
    int16_t azim = station.target.sent_azimuth_tenths;
    guard_apply(&azim, &e);
    // Every record, and every tick while parked, asks for the target again.
    // Right after the request that carried it, the same target tells the RCU2
    // nothing new; on a line slower than the records come it would take every
    // slot. It is dropped, and the next asking goes after another request.
    if (ctl.last_request == LAST_POSITION && ctl.sent_azim == azim && ctl.sent_elev == e) {
        station.target.changed = 0;
        return 0;
    }
    if (!control_command_may_go(&station.target.changed, now))
        return 0;
    control_send_position(now, azim, e);
    return 1;
}

// The operator's commands, the first one pending goes: polarisation, reset
// (not awaited) and set-up reload.
static int control_send_commands(uint32_t now)
{
    if (control_command_may_go(&station.requests.polarisation, now)) {
        request_polarisation(station.requests.polarisation_rhcp);
        control_send(now, 1, LAST_COMMAND);
        return 1;
    }
    if (control_command_may_go(&station.requests.reset, now)) {
        request_reset();
        control_send(now, 0, LAST_COMMAND);
        return 1;
    }
    if (control_command_may_go(&station.requests.setup, now)) {
        request_setup_reload();
        control_send(now, 1, LAST_COMMAND);
        return 1;
    }
    return 0;
}

static int control_send_background(uint32_t now)
{
    if (ctl.status_due) {
        ctl.status_try_tick = now;
        if (kom8b_idle()) {
            ctl.status_due = 0;
            request_status();
            control_send(now, 1, LAST_BACKGROUND);
            return 1;
        }
    }
    if (!kom8b_idle())
        return 0;
    station.history.poll_index++;
    if (station.history.poll_index >= RCU2_HISTORY_ENTRIES)
        station.history.poll_index = 0;
    request_history(station.history.poll_index);
    control_send(now, 1, LAST_BACKGROUND);
    return 1;
}

// While parked the zenith request is armed again on every tick, so it would
// take every 100 ms slot and the operator's polarisation, reset or set-up
// request would never go. Such a request goes first; the park follows in the
// next slot.
static int control_park_gives_way(void)
{
    return station.operation.safe_mode &&
           (station.requests.polarisation || station.requests.reset || station.requests.setup);
}

// A complete answer from the RCU2: the link is alive, an outage is over.
static void control_heard(uint32_t now)
{
    ctl.response_tick = now;
    if (ctl.link_restarts)
        log_printf("MAIN: RCU2 opet odpovida (%u restartu komunikace).\n", (unsigned)ctl.link_restarts);
    ctl.link_restarts = 0;
}

// The answer to a request given up can still complete before the next one is
// sent. Nobody awaits it: it is dropped, rather than left to hold the codec
// until the watchdog restarts the link. Safe here: in state 13 the link
// thread no longer writes the frame buffer.
static void control_drop_late_answer(uint32_t now)
{
    if (!ctl.given_up || !kom8b_response_ready())
        return;
    ctl.given_up = 0;
    kom8b_reset();
    control_heard(now);
}

static void control_send_step(uint32_t now)
{
    control_drop_late_answer(now);
    if (ui.io_exists() && ui.io_request(now)) {
        control_send(now, 1, LAST_BACKGROUND);
        return;
    }
    // A due status request goes between two commands: on a slow line every
    // transaction outlasts the 100 ms spacing, and the commands would take
    // every slot.
    int commands_wait = ctl.status_due && ctl.last_request != LAST_BACKGROUND;
    if (!commands_wait && control_send_manual_target(now))
        return;
    pass_step(now);
    if (station.operation.safe_mode) {
        station.target.sent_elevation_tenths = ZENITH_TENTHS;
        station.target.changed = 1;
    }
    if (!commands_wait && !control_park_gives_way() && control_send_auto_target(now))
        return;
    if (!commands_wait && control_send_commands(now))
        return;
    control_send_background(now);
}

static void control_collect(uint32_t now)
{
    station.link.responses_received++;
    control_heard(now);
    switch ((decoded_response)decode_response()) {
    case DECODED_STATUS:
        ctl.status_tick = now;
        station.link.status_valid = 1;
        if (settings.planned)
            plan_status(now);
        passrep_status(now);
        logbook_status(now);
        guard_status(now);
        ui.post_refresh();
        if (now - ctl.list_refresh_tick > LIST_REFRESH_MS) {
            ctl.list_refresh_tick = now;
            ui.invalidate_list();
        }
        break;
    case DECODED_IO:
        // The I/O dialog's own answers go to it while it exists.
        if (ui.io_exists())
            ui.io_response();
        break;
    case DECODED_OTHER:
        break;
    }
    kom8b_reset();
    ctl.phase = PHASE_IDLE;
}

static void control_response_step(uint32_t now)
{
    if (kom8b_response_ready()) {
        control_collect(now);
        return;
    }
    if (now - ctl.request_tick > RESPONSE_GIVE_UP_MS) {
        // The codec is not reset: the link thread may be filling the frame
        // buffer with the answer at this very moment. A short frame cut off
        // returns to rest by the silence rule; an answer that completes is
        // dropped by the next send step.
        ctl.phase = PHASE_IDLE;
        ctl.given_up = 1;
        station.link.timeouts++;
        ui.post_refresh();
        ui.invalidate_list();
    }
}

static void control_edits_refresh(void)
{
    if (!station.target.edits_refresh)
        return;
    station.target.edits_refresh = 0;
    char text[16];
    snprintf(text, sizeof text, "%d", station.target.edit_azimuth_deg);
    ui.set_text(UI_EDIT_AZIM, text);
    snprintf(text, sizeof text, "%d", station.target.edit_elevation_deg);
    ui.set_text(UI_EDIT_ELEV, text);
}

// Ageing of the tracking record and safe mode.
static void control_watch_tracking(uint32_t now)
{
    uint32_t silent = now - station.tracking.last_record_tick_ms;
    // The name goes once; the label is not set again at every tick after.
    if (silent > RECORD_AGE_MS && station.tracking.satellite_name[0]) {
        station.tracking.satellite_name[0] = 0;
        char label[64];
        station_name_label(label, sizeof label);  // a held axis is still said
        ui.set_text(UI_SATNAME, label);
        passrep_aged(now);
    }
    if (!station.operation.automatic)
        station.operation.safe_mode = 0;
    else if (silent > (uint32_t)settings.safe_timeout * 1000u)
        station.operation.safe_mode = 1;
    // An unattended station's log tells when it parked for want of records.
    if (station.operation.safe_mode && !ctl.safe_logged)
        log_printf("TRACK: %u s bez zaznamu, antena do SAFE.\n", (unsigned)settings.safe_timeout);
    else if (!station.operation.safe_mode && ctl.safe_logged)
        log_printf("TRACK: konec SAFE.\n");
    ctl.safe_logged = station.operation.safe_mode;
}

static void control_watch_link(uint32_t now)
{
    if (now - ctl.response_tick <= LINK_WATCHDOG_MS)
        return;
    ctl.response_tick = now;
    // The first restart of an outage is logged, and the first answer after it.
    if (ctl.link_restarts++ == 0)
        log_printf("MAIN: RCU2 neodpovida, restart komunikace.\n");
    link_stop();
    link_start();  // a failed restart is tried again 5 s later
    station.link.restarts++;
    ui.post_refresh();
}

static int control_minute_differs(const struct tm *a, const struct tm *b)
{
    return a->tm_year != b->tm_year || a->tm_mon != b->tm_mon || a->tm_mday != b->tm_mday ||
           a->tm_hour != b->tm_hour || a->tm_min != b->tm_min;
}

// The reception history sample of each second and the journal record of each minute.
static void control_wall_clock(void)
{
    struct tm local;
    if (!clock_local(&local))
        return;
    if (local.tm_sec != ctl.last_second) {
        station.history.reception[station.history.reception_index] = station.tracking.reception;
        station.history.reception_index = (uint16_t)((station.history.reception_index + 1) % RECEPTION_SECONDS);
        station.tracking.reception = 0;
        ctl.last_second = (uint8_t)local.tm_sec;
    }
    if (!ctl.journal_known) {
        ctl.journal_known = 1;
        ctl.journal_time = local;
        return;
    }
    if (!control_minute_differs(&local, &ctl.journal_time))
        return;
    ctl.journal_time = local;
    if (ctl.write_minute)
        ctl.write_minute(&local);
    else
        journal_write_minute(&local);
    logbook_minute(logbook_day_of(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
}

// The earliest due time of a sleeping cycle, kept as a delay after the tick
// that asks; each rule that can act later lowers it to its own time.
struct control_due {
    uint32_t now;
    uint32_t delay;  // ms after now; 0: the next tick
};

static void control_due_in(control_due *d, uint32_t delay)
{
    if (delay < d->delay)
        d->delay = delay;
}

// A rule "now - since > limit" fires first at since + limit + 1.
static void control_due_after(control_due *d, uint32_t since, uint32_t limit)
{
    int32_t left = (int32_t)(since + limit + 1u - d->now);
    control_due_in(d, left < 0 ? 0u : (uint32_t)left);
}

// Work that every tick may do whatever the clock says: the next tick must run.
static int control_acts_next_tick(void)
{
    // The send step runs the pass state and may send on every tick; the I/O
    // dialog keeps its own pace while it is open.
    if (ctl.phase == PHASE_IDLE || ui.io_exists() || station.target.edits_refresh)
        return 1;
    if (kom8b_response_ready() || log_pending() || !ctl.journal_known)
        return 1;
    // Safe mode ends at once in manual operation; each change of it is logged.
    if ((!station.operation.automatic && station.operation.safe_mode) || station.operation.safe_mode != ctl.safe_logged)
        return 1;
    return 0;
}

// The second of local time changes: the reception history's sample, and with
// it the minute of the journal and the web report slots. A step of the clock
// asks for a tick itself (the driver watches for it).
static void control_due_second(control_due *d)
{
    int ms = clock_local_ms();  // before the second, so that a second begun between the two is seen
    struct tm local;
    // A step of the clock by whole minutes keeps the second but not the minute.
    if (!clock_local(&local) || local.tm_sec != ctl.last_second || control_minute_differs(&local, &ctl.journal_time)) {
        control_due_in(d, 0);
        return;
    }
    // A little early, so that a clock slewed by its time service cannot make
    // the second begin before the tick we sleep to.
    int left = 1000 - ms - CONTROL_SECOND_MARGIN_MS;
    control_due_in(d, left < 0 ? 0u : (uint32_t)left);
}

uint32_t control_next_due(uint32_t now)
{
    control_due d = {now, CONTROL_LONGEST_SLEEP_MS};
    if (control_acts_next_tick())
        return now;
    if (station.tracking.satellite_name[0])
        control_due_after(&d, station.tracking.last_record_tick_ms, RECORD_AGE_MS);
    if (station.operation.automatic && !station.operation.safe_mode)
        control_due_after(&d, station.tracking.last_record_tick_ms, (uint32_t)settings.safe_timeout * 1000u);
    control_due_after(&d, ctl.response_tick, LINK_WATCHDOG_MS);
    control_due_in(&d, report_quiet_ms(now));
    if (!ctl.status_due)
        control_due_after(&d, ctl.status_try_tick, STATUS_PERIOD_MS);
    if (station.link.status_valid)
        control_due_after(&d, ctl.status_tick, STATUS_VALID_MS);
    control_due_after(&d, ctl.request_tick, RESPONSE_GIVE_UP_MS);
    control_due_second(&d);
    if (control_after_tick)
        control_due_in(&d, control_after_tick_quiet ? control_after_tick_quiet(now) : 0u);
    control_due_in(&d, notify_quiet_ms(now));  // the watchdog ping and the state line
    return now + d.delay;
}

const void *control_state_bytes(size_t *size)
{
    *size = sizeof ctl;
    return &ctl;
}

void control_tick(void)
{
    uint32_t now = clock_tick();
    if (ui.io_exists())
        ui.io_timer(now);
    control_edits_refresh();
    control_watch_tracking(now);
    control_watch_link(now);
    report_schedule_tick(now);
    if (now - ctl.status_try_tick > STATUS_PERIOD_MS)
        ctl.status_due = 1;
    if (now - ctl.status_tick > STATUS_VALID_MS)
        station.link.status_valid = 0;
    if (ctl.phase == PHASE_IDLE)
        control_send_step(now);
    else
        control_response_step(now);
    log_flush();
    control_wall_clock();
    if (control_after_tick)
        control_after_tick(now);
    // Last, so that the service manager hears from a cycle that got this far.
    notify_tick(now);
}

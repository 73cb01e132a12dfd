// The tracking record receiver, which turns each record of the tracking program
// into the satellite's name, position and tracks and, in automatic operation,
// the antenna's automatic target.
//
// Threads: everything here runs on the user-interface thread; the receiver
// writes the station state that the control cycle and the sky plot read there.
#include "tracking/plan.h"
#include "tracking/tracking.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/satellite_name.h"
#include "base/station.h"
#include "base/ui.h"
#include "config/elevation_limit.h"
#include "tracking/pass.h"
#include "tracking/plan_store.h"
#include "tracking/record.h"

// An elevation at or below this means the tracking program follows no satellite.
static const double NO_SATELLITE_ELEVATION = -5.0;
// Installed once at start-up, outside the state a reset clears.
static void (*tracking_record_hook)(uint32_t now);

void tracking_set_record_hook(void (*hook)(uint32_t now))
{
    tracking_record_hook = hook;
}

static int class_matches(const char *sender_class)
{
    if (!sender_class)
        return 0;
    const char *want = TRACKING_SENDER_CLASS;
    for (size_t i = 0;; i++) {
        unsigned char a = (unsigned char)sender_class[i], b = (unsigned char)want[i];
        if (a >= 'a' && a <= 'z')
            a = (unsigned char)(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = (unsigned char)(b - 'a' + 'A');
        if (a != b)
            return 0;
        if (!a)
            return 1;
    }
}

// Rounding as the station rounds: x + 0.5 truncated; callers keep x in range.
static int round_half(double x)
{
    return (int)(x + 0.5);
}

static void copy_name(const char *name)
{
    size_t n = 0;
    while (n < TRACKING_NAME_MAX && name[n])
        n++;
    memcpy(station.tracking.satellite_name, name, n);
    station.tracking.satellite_name[n] = 0;
    satellite_name_blank_controls(station.tracking.satellite_name, n);
}

// The plot position is always brought into [0, 360) and [0, 90]: one turn off a
// full turn as the tracking program may send it, and the remainder of anything
// larger, so that nothing out of range reaches the plot or the pass geometry.
static void set_plot_position(double azimuth, double elevation)
{
    double az = azimuth;
    if (az >= 360.0)
        az -= 360.0;
    if (az >= 360.0)
        az = fmod(az, 360.0);
    if (az < 0.0)
        az = 0.0;
    station.tracking.azimuth_deg = az;
    station.tracking.elevation_deg = elevation >= 90.0 ? 90.0 : elevation < 0.0 ? 0.0 : elevation;
}

// The automatic target from the record as received. A negative azimuth aims
// where the plot shows the satellite, at 0.
// A record at the zenith sets no target, but a client's command to it does.
static void set_automatic_target(const tracking_record *rec, int zenith_allowed)
{
    double az = rec->azimuth < 0.0 ? 0.0 : rec->azimuth;
    double el = rec->elevation < 0.0 ? 0.0 : rec->elevation;
    if (!(az < 360.0 && (el < 90.0 || (zenith_allowed && el == 90.0))))
        return;

    int edit_az = round_half(az);
    if (edit_az == 360)
        edit_az = 0;
    int edit_el = round_half(el);
    int limit = elevation_limit_at(edit_az);
    station.target.edit_azimuth_deg = (int16_t)edit_az;
    station.target.edit_elevation_deg = (int16_t)(edit_el < limit ? limit : edit_el);
    station.target.edits_refresh = 1;

    int auto_az = round_half(az * 10.0);
    if (auto_az == 3600)
        auto_az = 0;
    int auto_el = round_half(el * 10.0);
    int m = elevation_limit_tenths(auto_az);
    station.target.azimuth_tenths = (int16_t)auto_az;
    station.target.elevation_tenths = (int16_t)(auto_el < m ? m : auto_el);

    // The report prints the distance as an integer; a value that is no number
    // at all is kept as 0 rather than handed on.
    station.tracking.distance = isfinite(rec->distance) ? rec->distance : 0.0;
    station.target.changed = 1;
}

static void take_record(const tracking_record *rec, int zenith_allowed)
{
    station.tracking.reception = 2;
    copy_name(rec->name);
    memcpy(station.tracking.future_track, rec->future_track, sizeof station.tracking.future_track);
    memcpy(station.tracking.past_track, rec->past_track, sizeof station.tracking.past_track);
    station.tracking.track_color = rec->color;
    set_plot_position(rec->azimuth, rec->elevation);
    if (station.operation.automatic)
        set_automatic_target(rec, zenith_allowed);
}

// What a record does once it has passed the sender, rate and kind checks,
// whichever way it came: the tracking state, the name, the tracks, the plot
// position and, in automatic operation, the target.
static void accept_record(const tracking_record *rec, int zenith_allowed)
{
    station.tracking.reception = 1;
    station.tracking.satellite_name[0] = 0;
    station.tracking.from_client = 0;
    station.tracking.steering_client[0] = 0;
    // A record without a usable position (no satellite, or an azimuth that is
    // no number) empties the name and keeps everything else as it was.
    if (rec->elevation > NO_SATELLITE_ELEVATION && isfinite(rec->azimuth))
        take_record(rec, zenith_allowed);
    char label[SATNAME_SIZE + 64];
    station_name_label(label, sizeof label);
    ui.set_text(UI_SATNAME, label);
}

static void record_taken(void)
{
    if (tracking_record_hook)
        tracking_record_hook(station.tracking.last_record_tick_ms);
}

void tracking_receive(const char *sender_class, uint32_t kind, uint32_t size, const void *data)
{
    if (!class_matches(sender_class))
        return;
    // A plan says nothing of the satellite now: it neither counts as a sign
    // of life nor takes a record's turn.
    if (kind == PLAN_KIND_TAG) {
        plan_store_take((const uint8_t *)data, size);
        return;
    }
    station.operation.safe_mode = 0;

    // The rate limit counts from the tracking program's records alone: a
    // client's lines, which keep its own positions alive, never drop one.
    uint32_t now = clock_tick();
    if (now - station.tracking.rate_tick_ms <= TRACKING_RATE_LIMIT_MS)
        return;
    station.tracking.rate_tick_ms = now;
    station.tracking.last_record_tick_ms = now;

    if (kind != TRACKING_KIND_TAG || size < RECORD_SIZE || !data)
        return;
    tracking_record rec;
    record_decode((const uint8_t *)data, &rec);
    accept_record(&rec, 0);
    if (settings.planned && station.tracking.satellite_name[0])
        plan_record(now);
    record_taken();
}

// ---- Network clients ----

// A client's position as a record: its address for the name, and a predicted
// track that stays at the position, so that the pass geometry's lead target is
// the position itself and the plot draws no line away from it.
static void client_record(double az, double el, const char *who, tracking_record *rec)
{
    memset(rec, 0, sizeof *rec);
    snprintf(rec->name, sizeof rec->name, "%s", who ? who : "");
    rec->azimuth = az;
    rec->elevation = el;
    for (int i = 0; i < TRACK_POINTS; i++) {
        rec->future_track[i].azimuth = rec->past_track[i].azimuth = az * 1000.0;
        rec->future_track[i].elevation = rec->past_track[i].elevation = el * 1000.0;
    }
    rec->color = TRACKING_CLIENT_COLOR;
}

int tracking_steer(double azimuth, double elevation, const char *who)
{
    if (!station.operation.automatic)
        return TRACKING_STEER_MANUAL;
    if (!(azimuth >= 0.0 && azimuth <= 360.0 && elevation >= 0.0 && elevation <= 90.0))
        return TRACKING_STEER_RANGE;
    if (azimuth == 360.0)
        azimuth = 0.0;
    tracking_record rec;
    client_record(azimuth, elevation, who, &rec);
    station.operation.safe_mode = 0;
    station.tracking.last_record_tick_ms = clock_tick();
    accept_record(&rec, 1);
    station.tracking.from_client = 1;
    snprintf(station.tracking.steering_client, sizeof station.tracking.steering_client, "%s", who ? who : "");
    record_taken();
    // Each command is planned afresh: a move still under way is not waited
    // for, so the last command wins at once.
    pass_reset();
    return TRACKING_STEER_OK;
}

int tracking_steer_stop(const char *who)
{
    if (!station.operation.automatic)
        return TRACKING_STEER_MANUAL;
    if (!station.link.status_valid)
        return TRACKING_STEER_NO_STATUS;
    double az = fmod(station.antenna.azimuth_tenths / 10.0, 360.0);
    double el = station.antenna.elevation_tenths / 10.0;
    az = az < 0.0 ? az + 360.0 : az;
    el = el < 0.0 ? 0.0 : el > 90.0 ? 90.0 : el;
    tracking_steer(az, el, who);
    // The antenna is at the position already, inside the hysteresis, where
    // the lead target would stay wherever it was going: hold it here instead.
    station.target.sent_azimuth_tenths = (int16_t)round_half(station.tracking.azimuth_deg * 10.0);
    station.target.sent_elevation_tenths = (int16_t)round_half(station.tracking.elevation_deg * 10.0);
    return TRACKING_STEER_OK;
}

int tracking_steer_park(void)
{
    if (!station.operation.automatic)
        return TRACKING_STEER_MANUAL;
    station.operation.safe_mode = 1;
    return TRACKING_STEER_OK;
}

void tracking_steer_alive(const char *who)
{
    // Only the client whose position is followed is kept alive: once the
    // tracking program's records have taken over, its silence counts.
    if (station.tracking.from_client && who && !strcmp(station.tracking.steering_client, who))
        station.tracking.last_record_tick_ms = clock_tick();
}

// The tracking report of each pass. The work is done per tracking record and
// per status block, a few dozen operations each; the control cycle's 10 ms
// tick does none of it. At the end of a pass its figures go to the log, its
// line to the month file and its samples to their file (journal/pass_file).
//
// What is measured, and how:
// - the pointing error: the angle between the antenna's measured direction
//   and the satellite's last reported one, at every status block while the
//   satellite is above the horizon and the elevation limit; its mean, its
//   largest value and the shares of those blocks within 3 and 10 degrees;
// - motor starts per axis and degrees travelled (both axes added), by the
//   rule of control/motor_count, which the rotator's logbook counts by too;
// - records missed: the record rate is the pass's median interval between
//   records; an interval of k such periods (rounded) means k - 1 records
//   missed (lost, refused, or never sent).
// The pass is timed on the tick count, so a wall clock stepped during it keeps
// one pass; the wall clock only labels its first and last record.
//
// Threads: the feeding functions run on the UI thread and change the state
// under the lock; readers copy under it. The file writes and the log line at
// a pass's end run on the UI thread outside the lock, from the ring slot that
// only the UI thread writes.
#include "control/pass_report.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "base/sky_angle.h"
#include "base/station.h"
#include "config/elevation_limit.h"
#include "control/motor_count.h"
#include "control/rotator_guard.h"

namespace {

enum { AXIS_AZ = 0, AXIS_EL = 1 };

// What the pass under way has gathered.
struct pass_accum {
    uint32_t first_tick, last_tick;
    struct tm first_local, last_local;  // the wall clock at the first and the last record
    int first_local_known, last_local_known;
    int risen;
    uint32_t rise_tick, set_tick;  // the first and the last record above the horizon
    struct tm set_local;
    int set_local_known;
    uint32_t gaps[PASSREP_GAP_BINS];     // intervals between records
    uint32_t gap_ms[PASSREP_GAP_BINS];   // their lengths added, so a bin's mean is known
    uint32_t long_gaps, long_gap_ms;   // intervals beyond the last bin, counted apart
    uint32_t status_blocks, error_samples, within_3, within_10;
    double error_sum, error_max;
    uint32_t starts[2];
    uint64_t travelled_tenths;  // whole tenths, so that the degrees are the nearest double to the sum
    uint32_t held_ms;  // with an axis held by the rotator guard
    uint32_t stride;  // every stride-th block is kept as a sample
};

}  // namespace

static std::mutex passrep_lock;

static struct {
    // Guarded by passrep_lock:
    pass_track ring[PASS_KEPT];  // the finished passes
    int held, newest;            // how many; the slot of the newest
    pass_track current;          // the pass under way, while open
    pass_accum acc;
    int open;
    uint32_t serial;  // the last pass_track.serial given
    // UI thread only:
    motor_last last;  // the block before
    int keeping;
    uint32_t next_id;
    unsigned long lost;  // passes not written since the last that was
} rep;

void passrep_reset(void)
{
    std::lock_guard<std::mutex> hold(passrep_lock);
    memset(&rep, 0, sizeof rep);
    rep.next_id = 1;
}

// ---- Figures ----

static uint32_t passrep_missed(const pass_accum *a, uint32_t records)
{
    if (records < 2)
        return 0;
    uint32_t half = records / 2, seen = 0;  // of the records - 1 intervals
    int median = -1;
    for (int b = 0; b < PASSREP_GAP_BINS && median < 0; b++) {
        seen += a->gaps[b];
        if (seen >= half)
            median = b;
    }
    if (median < 0)
        return 0;  // most intervals are beyond the bins: no rate to count from
    // The mean of the median's bin, not the bin's middle: a bin is 10 ms wide,
    // and that much off the rate miscounts a gap of a dozen periods.
    double period = fmax((double)a->gap_ms[median] / a->gaps[median], PASSREP_GAP_BIN_MS / 2.0);
    double missed = 0;
    for (int b = median + 1; b < PASSREP_GAP_BINS; b++) {
        long k = a->gaps[b] ? lround((double)a->gap_ms[b] / a->gaps[b] / period) : 0;
        if (k > 1)
            missed += (double)a->gaps[b] * (double)(k - 1);
    }
    if (a->long_gaps)
        missed += fmax(0.0, (double)lround(a->long_gap_ms / period) - a->long_gaps);
    return missed > UINT32_MAX ? UINT32_MAX : (uint32_t)missed;
}

// The figures of the open pass from what it gathered; under the lock.
static void passrep_figures(pass_track *t)
{
    const pass_accum *a = &rep.acc;
    pass_figures *f = &t->f;
    if (a->risen ? a->set_local_known : a->last_local_known) {
        const struct tm *end = a->risen ? &a->set_local : &a->last_local;
        passfile_format_time(end, f->los);
        // The broken-down time keeps whether summer time was in force, so
        // it gives the one real time that the text alone may not.
        struct tm local = *end;
        time_t unix_time = mktime(&local);
        f->los_unix_s = unix_time == (time_t)-1 ? 0 : (int64_t)unix_time;
    }
    if (!a->risen && a->first_local_known)
        passfile_format_time(&a->first_local, f->aos);
    f->duration_s = a->risen ? (a->set_tick - a->rise_tick) / 1000.0 : (a->last_tick - a->first_tick) / 1000.0;
    f->records_missed = passrep_missed(a, f->records);
    f->status_blocks = a->status_blocks;
    f->error_samples = a->error_samples;
    double n = a->error_samples;
    f->within_3 = n ? a->within_3 / n : NAN;
    f->within_10 = n ? a->within_10 / n : NAN;
    f->mean_error = n ? a->error_sum / n : NAN;
    f->max_error = n ? a->error_max : NAN;
    int moved = a->status_blocks > 0;
    f->starts_azim = moved ? (int32_t)a->starts[AXIS_AZ] : PASS_UNKNOWN;
    f->starts_elev = moved ? (int32_t)a->starts[AXIS_EL] : PASS_UNKNOWN;
    f->travelled = moved ? (double)a->travelled_tenths / 10.0 : NAN;
    f->held_s = a->held_ms / 1000.0;
}

// ---- The log line ----

// "chyba ...", "rozjezdy ..." and "ujeto ..." of a pass, or that they are not known.
static void passrep_log(const pass_figures *f)
{
    char name[PASS_NAME_SIZE], errors[160], starts[64], travel[80], lead_in[80] = "";
    // A name is the tracking program's text: a line break in it must not start a line of the log.
    size_t i = 0;
    for (; f->satellite[i] && i + 1 < sizeof name; i++)
        name[i] = (unsigned char)f->satellite[i] < 0x20 ? '?' : f->satellite[i];
    name[i] = 0;
    if (f->error_samples)
        snprintf(errors, sizeof errors, "chyba prumer %.2f st, max %.2f st, do 3 st %.1f %%, do 10 st %.1f %%",
                 f->mean_error, f->max_error, f->within_3 * 100.0, f->within_10 * 100.0);
    else
        snprintf(errors, sizeof errors, "chyba neni znama");
    if (f->starts_azim >= 0)
        snprintf(starts, sizeof starts, "rozjezdy motoru az %ld, el %ld", (long)f->starts_azim, (long)f->starts_elev);
    else
        snprintf(starts, sizeof starts, "rozjezdy motoru nejsou znamy");
    if (isfinite(f->travelled))
        snprintf(travel, sizeof travel, "ujeto %.1f st", f->travelled);
    else
        snprintf(travel, sizeof travel, "ujeto neni znamo");
    if (f->held_s > 0) {
        size_t n = strlen(travel);
        snprintf(travel + n, sizeof travel - n, ", osa drzena %.0f s", f->held_s);
    }
    if (f->lead_in_s > 0.0)
        snprintf(lead_in, sizeof lead_in, "; nabeh %.0f s, antena %s", f->lead_in_s,
                 !isfinite(f->aos_offset_deg)           ? "pri AOS nezname"
                 : f->aos_offset_deg <= PASSREP_AT_AOS_DEG ? "na miste AOS"
                                                           : "mimo misto AOS");
    // The end's date is left out when it is the start's.
    const char *los = f->los[0] ? f->los : "?";
    if (f->aos[0] && f->los[0] && strncmp(f->aos, f->los, 11) == 0)
        los += 11;
    log_printf("PASS: %s %s - %s (%.0f s), zaznamu %lu, chybi %lu; %s; %s; %s%s.\n", name, f->aos[0] ? f->aos : "?",
               los, f->duration_s, (unsigned long)f->records, (unsigned long)f->records_missed, errors, starts,
               travel, lead_in);
}

// ---- Keeping ----

// The pass's line and samples written; the first failure of a run is logged,
// and the first pass kept after it.
static void passrep_keep(const pass_track *t)
{
    char path[JOURNAL_FOLDER_SIZE + 64] = "";
    int ok = passfile_append(&t->f);
    int e = errno;
    if (!ok)
        passfile_month_path(&t->f, path, sizeof path);
    if (ok && !passfile_write_samples(t)) {
        ok = 0;
        e = errno;
        snprintf(path, sizeof path, "%s/passes", settings.journal_folder[0] ? settings.journal_folder : ".");
    }
    if (ok) {
        if (rep.lost)
            log_printf("PASS: zapis preletu obnoven, nezapsano %lu preletu.\n", rep.lost);
        rep.lost = 0;
        return;
    }
    if (rep.lost++ == 0)
        log_printf("PASS: prelet nelze zapsat do \"%s\" (%s), zkusi se pri dalsim preletu.\n",
                   path[0] ? path : "?", e ? strerror(e) : "neplatny cas nebo cesta");
}

// Ends the open pass: it becomes the newest finished one, then is logged and kept.
static void passrep_end(void)
{
    pass_track *done;
    {
        std::lock_guard<std::mutex> hold(passrep_lock);
        if (!rep.open)
            return;
        passrep_figures(&rep.current);
        if (!rep.next_id)
            rep.next_id = 1;  // nothing was loaded
        rep.current.f.id = rep.next_id++;
        rep.newest = rep.held ? (rep.newest + 1) % PASS_KEPT : 0;
        if (rep.held < PASS_KEPT)
            rep.held++;
        done = &rep.ring[rep.newest];
        memcpy(done, &rep.current, sizeof *done);
        done->serial = 0;
        rep.open = 0;
    }
    passrep_log(&done->f);
    if (rep.keeping)
        passrep_keep(done);
}

void passrep_start(void)
{
    uint32_t next_id = 1;
    std::lock_guard<std::mutex> hold(passrep_lock);
    rep.held = passfile_load(rep.ring, PASS_KEPT, &next_id);
    rep.newest = rep.held ? rep.held - 1 : 0;
    rep.next_id = next_id;
    rep.keeping = 1;
}

// ---- Records ----

// Never 0, which a finished pass has.
static uint32_t passrep_next_serial(void)
{
    rep.serial = rep.serial + 1 ? rep.serial + 1 : 1;
    return rep.serial;
}

static void passrep_begin(uint32_t now)
{
    memset(&rep.current.f, 0, sizeof rep.current.f);
    rep.current.samples = 0;
    rep.current.serial = passrep_next_serial();
    memset(&rep.acc, 0, sizeof rep.acc);
    rep.acc.stride = 1;
    rep.acc.first_tick = rep.acc.last_tick = now;
    rep.acc.first_local_known = clock_local(&rep.acc.first_local);
    rep.current.f.lead_in_s = NAN;
    rep.current.f.aos_offset_deg = NAN;
    size_t n = strnlen(station.tracking.satellite_name, PASS_NAME_SIZE - 1);  // the receiver keeps at most 55 characters
    memcpy(rep.current.f.satellite, station.tracking.satellite_name, n);
    rep.current.f.satellite[n] = 0;
    rep.open = 1;
}

// A record above the horizon: the first is the rise, where the lead-in ends
// and the pass's timing, samples and motion begin; each is the set so far.
static void passrep_above(uint32_t now)
{
    pass_accum *a = &rep.acc;
    pass_figures *f = &rep.current.f;
    if (!a->risen) {
        a->risen = 1;
        a->rise_tick = now;
        struct tm local;
        if (clock_local(&local))
            passfile_format_time(&local, f->aos);
        f->lead_in_s = (now - a->first_tick) / 1000.0;
        // Where the antenna waits for the satellite: under it, raised to the limit.
        double az = station.tracking.azimuth_deg, el = station.tracking.elevation_deg;
        double limit = elevation_limit_at((int)lround(az) % 360);
        if (rep.last.known)
            f->aos_offset_deg = sky_angle_deg(station.antenna.azimuth_tenths / 10.0,
                                              station.antenna.elevation_tenths / 10.0, az, el > limit ? el : limit);
    }
    a->set_tick = now;
    a->set_local_known = clock_local(&a->set_local);
}

static void passrep_count_record(uint32_t now)
{
    pass_accum *a = &rep.acc;
    if (rep.current.f.records) {
        uint32_t gap = now - a->last_tick;
        if (gap / PASSREP_GAP_BIN_MS < PASSREP_GAP_BINS) {
            a->gaps[gap / PASSREP_GAP_BIN_MS]++;
            a->gap_ms[gap / PASSREP_GAP_BIN_MS] += gap;
        } else {
            a->long_gaps++;
            a->long_gap_ms += gap;
        }
    }
    rep.current.f.records++;
    a->last_tick = now;
    a->last_local_known = clock_local(&a->last_local);
    // The receiver holds a satellite below the horizon at elevation 0.
    if (station.tracking.elevation_deg > 0.0)
        passrep_above(now);
}

void passrep_record(uint32_t now)
{
    // A network client's position is no satellite's.
    int usable = station.tracking.satellite_name[0] && !station.tracking.from_client;
    if (rep.open && (!usable || strncmp(station.tracking.satellite_name, rep.current.f.satellite, PASS_NAME_SIZE - 1) != 0))
        passrep_end();
    if (!usable)
        return;
    std::lock_guard<std::mutex> hold(passrep_lock);
    if (!rep.open)
        passrep_begin(now);
    passrep_count_record(now);
}

void passrep_aged(uint32_t)
{
    passrep_end();
}

void passrep_finish(uint32_t)
{
    passrep_end();
}

// ---- Status blocks ----

// Motor starts and travel since the last block, by the rule the logbook counts too.
static void passrep_motion(const motor_motion *m)
{
    pass_accum *a = &rep.acc;
    for (int axis = 0; axis < MOTOR_AXES; axis++) {
        a->starts[axis] += m->starts[axis];
        a->travelled_tenths += m->travel_tenths[axis];
    }
}

double passrep_error_now(void)
{
    double az = station.tracking.azimuth_deg, el = station.tracking.elevation_deg;
    if (!(el > 0.0) || el < elevation_limit_nearest(az))
        return NAN;
    return sky_angle_deg(station.antenna.azimuth_tenths / 10.0, station.antenna.elevation_tenths / 10.0, az, el);
}

// The block's sample: the error while the satellite is above the horizon and the limit.
static void passrep_sample(uint32_t now)
{
    pass_accum *a = &rep.acc;
    double az = station.tracking.azimuth_deg, el = station.tracking.elevation_deg;
    double e = passrep_error_now();
    int counted = !isnan(e);
    if (counted) {
        a->error_samples++;
        a->error_sum += e;
        a->error_max = e > a->error_max ? e : a->error_max;
        a->within_3 += e <= 3.0;
        a->within_10 += e <= 10.0;
    }
    if ((a->status_blocks - 1) % a->stride)
        return;
    pass_track *t = &rep.current;
    if (t->samples == PASS_SAMPLES_MAX) {
        // A long pass keeps every other sample, and from now on every other block.
        for (uint32_t i = 0; i < PASS_SAMPLES_MAX / 2; i++)
            t->sample[i] = t->sample[2 * i];
        t->samples = PASS_SAMPLES_MAX / 2;
        t->serial = passrep_next_serial();
        a->stride *= 2;
        if ((a->status_blocks - 1) % a->stride)
            return;
    }
    pass_sample *s = &t->sample[t->samples++];
    long az100 = lround(az * 100.0);
    s->t_ms = now - a->rise_tick;
    s->sat_azim = (uint16_t)(az100 >= 36000 ? 0 : az100);
    s->sat_elev = (int16_t)lround(el * 100.0);
    s->ant_azim = station.antenna.azimuth_tenths;
    s->ant_elev = station.antenna.elevation_tenths;
    s->error = counted ? (uint16_t)lround(e * 100.0) : (uint16_t)PASS_NO_ERROR;
}

void passrep_status(uint32_t now)
{
    motor_block block;
    motor_motion motion;
    uint32_t since_ms = rep.last.known ? now - rep.last.block.tick : 0;
    motorcount_block_now(&block, now);
    int moved = motorcount_step(&rep.last, &block, &motion);
    if (rep.open && rep.acc.risen) {
        std::lock_guard<std::mutex> hold(passrep_lock);
        rep.acc.status_blocks++;
        // The guard looks at the block after the report: a hold counts from the block that tripped it.
        if (guard_held(-1) && since_ms <= MOTOR_LONGEST_GAP_MS)
            rep.acc.held_ms += since_ms;
        if (moved)
            passrep_motion(&motion);
        passrep_sample(now);
    }
}

// ---- Readers ----

int passrep_passes(pass_figures *out, int max)
{
    std::lock_guard<std::mutex> hold(passrep_lock);
    int n = 0;
    for (; n < rep.held && n < max; n++)
        out[n] = rep.ring[(rep.newest - n + PASS_KEPT) % PASS_KEPT].f;
    return n;
}

int passrep_pass(uint32_t id, pass_track *out)
{
    std::lock_guard<std::mutex> hold(passrep_lock);
    for (int n = 0; n < rep.held; n++) {
        const pass_track *t = &rep.ring[(rep.newest - n + PASS_KEPT) % PASS_KEPT];
        if (t->f.id == id) {
            out->f = t->f;
            out->serial = 0;
            out->samples = t->samples;
            memcpy(out->sample, t->sample, t->samples * sizeof t->sample[0]);
            return 1;
        }
    }
    return 0;
}

int passrep_current(pass_track *out)
{
    std::lock_guard<std::mutex> hold(passrep_lock);
    if (!rep.open)
        return 0;
    passrep_figures(&rep.current);
    out->f = rep.current.f;
    out->serial = rep.current.serial;
    out->samples = rep.current.samples;
    memcpy(out->sample, rep.current.sample, rep.current.samples * sizeof rep.current.sample[0]);
    return 1;
}

int passrep_last(pass_figures *out)
{
    std::lock_guard<std::mutex> hold(passrep_lock);
    if (!rep.held)
        return 0;
    *out = rep.ring[rep.newest].f;
    return 1;
}

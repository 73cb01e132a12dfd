// Pass sources of the pointing simulation: the satellites of a TLE file seen
// from one station, through the orbit module's propagator and look angles.
#include "bench/pointing/pointing_passes.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "orbit/passes.h"
#include "orbit/sgp4.h"
#include "orbit/tle.h"
#include "orbit/topo.h"

// Keeps one static table of propagator states and one station, which the load refills and the
// other functions read. A pass search walks the table, turns each accepted find into a
// self-describing record and sorts the new records by rise. Each record carries a pointer to its
// table slot and a look function, so its angles are computed afresh on request. The load must
// therefore come first, and a later load changes what older records answer.
enum {
    SATELLITES_MAX = 64,
    PASSES_PER_SATELLITE = 64,
    KIND_STEP_S = 2,  // how finely a pass is walked to tell its kind
};

static const double OVERHEAD_DEG = 80.0;
static const double LOW_DEG = 20.0;

struct sky_satellite {
    char name[64];
    sgp4_state state;
};

static struct {
    topo_station station;
    sky_satellite sat[SATELLITES_MAX];
    int count;
} sky;

// Only the satellite comes from the record; the station is read from the shared table, so both
// must still be those of the load that produced the pass.
static int sky_look(const pointing_pass *p, double t, pointing_look *out)
{
    const sky_satellite *s = (const sky_satellite *)p->source;
    topo_look look;
    if (!passes_look(&s->state, &sky.station, t, &look))
        return 0;
    out->azimuth = look.azimuth_deg;
    out->elevation = look.elevation_deg;
    out->range = look.range_km;
    return 1;
}

static int keep_satellite(const tle_entry *e)
{
    if (sky.count >= SATELLITES_MAX)
        return 0;
    // The slot is filled in place but counts only once `count` rises, so a refused set leaves
    // nothing behind and the next one overwrites it.
    sky_satellite *s = &sky.sat[sky.count];
    if (!sgp4_init(&e->elements, &s->state) || s->state.deep)
        return 0;
    snprintf(s->name, sizeof s->name, "%s", e->name[0] ? e->name : "unnamed");
    sky.count++;
    return 1;
}

int pointing_sky_load(const char *tle_path, double lat, double lon, double alt_m)
{
    // Emptied before the station is checked, so a bad station leaves no satellites from an earlier
    // load.
    sky.count = 0;
    if (!topo_station_init(&sky.station, lat, lon, alt_m))
        return 0;
    tle_file file;
    memset(&file, 0, sizeof file);
    int ok = tle_load_file(tle_path, &file);
    for (size_t i = 0; ok && i < file.count; i++)
        keep_satellite(&file.entries[i]);
    tle_file_free(&file);
    if (!ok)
        sky.count = 0;
    return sky.count;
}

double pointing_sky_epoch(void)
{
    if (!sky.count)
        return 0.0;
    const sgp4_elements *el = &sky.sat[0].state.el;
    // The large day numbers are subtracted before the fraction is added, which keeps the
    // fraction's precision. A difference of 20000 days with a fraction of 0.5 gives 20000.5 *
    // 86400 = 1728043200 s.
    return ((el->epoch_jd - TOPO_JD_1970) + el->epoch_fraction) * 86400.0;
}

static void describe(pointing_pass *p, const sky_satellite *s, const pass_info *info)
{
    memset(p, 0, sizeof *p);
    snprintf(p->satellite, sizeof p->satellite, "%s", s->name);
    time_t aos = (time_t)floor(info->aos);
    struct tm utc;
    gmtime_r(&aos, &utc);
    strftime(p->when, sizeof p->when, "%Y-%m-%d %H:%M", &utc);
    p->group = "standard";
    p->aos = info->aos;
    p->los = info->los;
    p->max_elevation = info->max_elev;
    p->look = sky_look;
    p->source = s;
}

void pointing_sky_passes(double from, double to, double min_max_elev, std::vector<pointing_pass> *out)
{
    // Records already in `out` keep their places; only those appended from here on are sorted.
    size_t first = out->size();
    static pass_info found[PASSES_PER_SATELLITE];
    for (int i = 0; i < sky.count; i++) {
        size_t n = passes_find(&sky.sat[i].state, &sky.station, 0.0, from, to, found, PASSES_PER_SATELLITE);
        for (size_t k = 0; k < n; k++) {
            if (found[k].aos < from || found[k].up_at_start || found[k].up_at_end ||
                found[k].max_elev < min_max_elev)
                continue;
            pointing_pass p;
            describe(&p, &sky.sat[i], &found[k]);
            out->push_back(p);
        }
    }
    std::stable_sort(out->begin() + first, out->end(),
                     [](const pointing_pass &a, const pointing_pass &b) { return a.aos < b.aos; });
}

int pointing_pass_kinds(const pointing_pass *p)
{
    int kinds = 0;
    if (p->max_elevation >= OVERHEAD_DEG)
        kinds |= POINTING_OVERHEAD;
    if (p->max_elevation < LOW_DEG)
        kinds |= POINTING_LOW;
    pointing_look prev, now;
    // Without a look at the rise the kinds rest on the culmination alone; a failure later in the
    // walk keeps what was found so far.
    if (!p->look(p, p->aos, &prev))
        return kinds;
    for (double t = p->aos + KIND_STEP_S; t <= p->los; t += KIND_STEP_S) {
        if (!p->look(p, t, &now))
            break;
        // Azimuth wraps at north, so a step from 359 to 1 degrees differs by 358. Anything over
        // 180 means the shorter way round leads through north.
        if (fabs(now.azimuth - prev.azimuth) > 180.0)
            kinds |= POINTING_NORTH;
        prev = now;
    }
    return kinds;
}

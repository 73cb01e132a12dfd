// Pass prediction: when a satellite rises above an elevation at a station,
// culminates and sets again.
#ifndef ORBIT_PASSES_H
#define ORBIT_PASSES_H

#include <stddef.h>

#include "orbit/sgp4.h"
#include "orbit/topo.h"

// One pass. Times are seconds since 1970-01-01 UTC, found to within a
// millisecond; angles in degrees.
struct pass_info {
    double aos, tca, los;      // rise above the minimum elevation, culmination, set
    double aos_az, tca_az, los_az, max_elev;
    int up_at_start;           // already up a whole orbit before the search began: aos is the search start
    int up_at_end;             // still up a day after the search window: los is that bound
};

// Look angles of the satellite at `unix_s` (UTC; the station's UT1 - UTC
// applied). Answers 0, with the elevation at -90, when the propagation fails
// or the satellite has decayed.
int passes_look(const sgp4_state *sat, const topo_station *st, double unix_s, topo_look *out);

// The satellite's place from the station and its motion there at `unix_s`
// (east, north, up; km, km/s; see topo_enu_at). Answers 0 when the
// propagation fails or the satellite has decayed.
int passes_enu(const sgp4_state *sat, const topo_station *st, double unix_s, double enu_km[3], double enu_kms[3]);

// The passes above `min_elev_deg` that are under way at `from` or begin
// before `to`, in time order, at most `cap` of them; answers how many. A pass
// under way at `from` has its real rise time (searched back up to one orbit).
// The search samples every minute (or 1/40 of the period when that is
// shorter) and refines the rise, set and culmination, so a pass is found
// unless its whole time above the minimum is much shorter than that step.
size_t passes_find(const sgp4_state *sat, const topo_station *st, double min_elev_deg, double from, double to,
                   pass_info *out, size_t cap);

#endif

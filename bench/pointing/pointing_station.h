// The station in simulated time: the RCU2 stand-in with its two rotator axes,
// and the console's own record receiver and control cycle talking KOM8B to it
// through the real codec, with the tick count set by hand (no waiting).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "sim/rotator_model.h"
#include "sim/sim_axes.h"

// The RCU2 stand-in: the unit's two axes (sim/sim_axes.h) as the pointing
// benchmark's strategies and the console drive them.
struct pointing_rig {
    sim_axes axes;
};

// Both axes at rest at azimuth `az`, elevation `el`, no wanted position.
void pointing_rig_init(pointing_rig *r, const rotator_params p[ROTATOR_AXES], double az, double el);
// A new wanted position in degrees, taken in whole tenths and held at the end
// stops as the RCU2 holds it.
void pointing_rig_want(pointing_rig *r, double az, double el);
// The controller and the motors through `dt` seconds.
void pointing_rig_step(pointing_rig *r, double dt);
// The position as the unit measures it: tenths of a degree.
int16_t pointing_rig_measured(const pointing_rig *r, int axis);

// The console with hysteresis `hysteresis` (tenths) and the elevation mask
// already loaded, at tick `now_ms`, driving `rig`. Sets up the whole core
// afresh (station state, codec, control cycle) with no window, no journal and
// no log; the link restart of the watchdog can only fail.
void pointing_station_start(pointing_rig *rig, int hysteresis, uint32_t now_ms);
// One tracking datagram as the socket would hand it over.
void pointing_station_datagram(const uint8_t *msg, size_t len, uint32_t now_ms);
// One 10 ms tick of the control cycle at `now_ms`, then the link's share: the
// request frame goes out after its send delay, the RCU2 takes it when it is
// on the line (57600 baud), and its answer arrives when it would have.
void pointing_station_tick(uint32_t now_ms);
// Back to the clock of the system; for the end of a run.
void pointing_station_stop(void);

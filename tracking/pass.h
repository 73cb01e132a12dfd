// Pass geometry: the lead target ahead of the satellite along its predicted
// track, and the pass state that watches the rotator start and stop.
#pragma once

#include <stdint.h>

// Reads and possibly replaces the lead target (tenths of a degree) from the
// antenna position, the satellite and its predicted track in the station state
// and settings.hysteresis; `moved` is always written: 1 when a new lead target
// was chosen. Never fails: a broken track (values that are no numbers or lie
// outside the sky) ends the walk along it, and every result fits its int16.
void pass_lead_target(int16_t *lead_azim, int16_t *lead_elev, int *moved);

// One step of the pass state table on station.target.pass_state, run by the control
// cycle's send step; sets target.sent_azimuth_tenths/target.sent_elevation_tenths while idle. An unknown state
// returns to idle.
void pass_step(uint32_t now);

// Back to the idle pass state (the lead target is kept: it lives as long as the
// program); for the dialog's initialisation and tests.
void pass_reset(void);

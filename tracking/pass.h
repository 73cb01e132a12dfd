// Pass geometry: the lead target ahead of the satellite along its predicted
// track, and the pass state that watches the rotator start and stop.
#pragma once

#include <stdint.h>

// Reads and possibly replaces the lead target (tenths of a degree); `moved` is
// always written: 1 when a new lead target was chosen.
void pass_lead_target(int16_t *lead_azim, int16_t *lead_elev, int *moved);

// One step of the pass state table, run by the control cycle's send step.
void pass_step(uint32_t now);

// Back to the idle pass state; for the dialog's initialisation and tests.
void pass_reset(void);

// The simulated RCU2: two rotator axes, the transceiver switching and the
// polarisation relay, weather and its own measurements, counters and run time,
// and the answer to each request of the console.
#pragma once

#include <stdint.h>

#include "sim/rotator_model.h"
#include "sim/sim_frame.h"

struct station_state;

enum {
    SIMUNIT_STEP_MS = 100,        // the unit's values change in steps of 0.1 s
    SIMUNIT_PSV_NOT_MEASURED = 9999,
    SIMUNIT_PTT_TIMEOUT_STEPS = 100,
};

struct sim_unit_config {
    rotator_params axis[ROTATOR_AXES];  // azimuth, elevation (end stops 0-360 and 0-90)
    uint32_t seed;
    int jam;                 // an axis jams: jam_axis (ROTATOR_AZ, ROTATOR_EL), at jam_at_s
    int jam_axis;
    double jam_at_s;         // seconds after power-on
    double jam_for_s;        // how long; 0 or less: for good
};

struct sim_answer {
    uint8_t command;
    uint8_t is_long;
    uint8_t data[SIMFRAME_LONG_DATA];
};

// Power-on at time `now_ms`: no wanted position, nothing forced, every count
// from the start (the frame counts of sim_frame included).
void simunit_start(const sim_unit_config *config, uint64_t now_ms);
// Runs the 0.1 s steps that are due at `now_ms`; after a long stall the unit
// skips ahead instead of catching up.
void simunit_advance(uint64_t now_ms);
uint64_t simunit_next_step_ms(void);
// Acts on one request; answers 1 with `out` filled when the unit answers it,
// 0 when it does not (unknown commands, and reset unless `answer_reset`).
int simunit_handle(const simframe_request *req, int answer_reset, sim_answer *out);
// The unit's values as the status block carries them.
void simunit_view(station_state *v);

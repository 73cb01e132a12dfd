// The rotator's motion between two status blocks, counted one way for every
// reader (the pass report, the rotator's logbook): motor starts from the
// RCU2's switch-on counts or from an output seen off and then on, reversals,
// time under power and degrees travelled, per axis.
//
// Plain values, no state of its own: each reader keeps its motor_last record.
#pragma once

#include <stdint.h>

enum {
    MOTOR_AXES = 2,             // azimuth, elevation
    MOTOR_OUTPUTS = 4,          // az+, az-, el+, el-
    MOTOR_RELAY_CYCLE_MS = 50,  // a relay closes at most once in this long
    MOTOR_LONGEST_GAP_MS = 5000,  // a longer gap between blocks adds no time under power
};

// What one status block says about the motors.
struct motor_block {
    uint32_t tick;
    uint8_t out[MOTOR_OUTPUTS];      // nonzero = on
    uint32_t count[MOTOR_OUTPUTS];   // the RCU2's switch-on counts
    int counts_known;                // the counts are set from a status block
    int16_t position_tenths[MOTOR_AXES];
};

// The block before, as a reader keeps it.
struct motor_last {
    int known;
    motor_block block;
    int8_t direction[MOTOR_AXES];  // the way each axis ran last: +1, -1, 0 not yet
};

// What happened between two blocks.
struct motor_motion {
    uint32_t starts[MOTOR_AXES];
    uint32_t reversals[MOTOR_AXES];  // starts the other way than the axis ran last
    double run_s[MOTOR_AXES];        // time with an output of the axis on
    uint32_t travel_tenths[MOTOR_AXES];  // the change while a motor of the axis ran, tenths of a degree
};

// The block the station state holds now, taken at `now`.
void motorcount_block_now(motor_block *b, uint32_t now);

// The motion from `last` to `now` into `out` (all zero for the first block),
// and `now` becomes `last`. Answers 0 for the first block, else 1.
int motorcount_step(motor_last *last, const motor_block *now, motor_motion *out);

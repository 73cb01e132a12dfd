// The simulator's command line.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "sim/rotator_model.h"

struct sim_options {
    const char *device;    // a serial device to open; null: create a pseudo-terminal
    const char *link;      // a symlink to make to the pseudo-terminal; null: none
    const char *trace;     // a file that gets one line per received request; null: none
    int rotator;           // enum rotator_preset that the axis options below refine
    double az_speed, el_speed;  // top speeds, degrees per second; 0: the preset's
    double accel;          // degrees per second squared (0: at once); < 0: the preset's
    double dead_time_ms;   // relay to motor; < 0: the preset's
    double band;           // the controller's stopping band, degrees; < 0: the preset's
    int silent;            // never answer
    int late_ms;           // delay of every answer
    int bad_checksum;      // every Nth answer goes out with a corrupted checksum; 0: none
    int answer_reset;      // answer a reset request (136) before acting on it
    int noise;             // random bytes between frames
    int jam;               // --jam given: jam_axis stops at jam_at_s for jam_for_s (0: for good)
    int jam_axis;
    double jam_at_s, jam_for_s;
    uint32_t seed;
    int seed_given;
    int help;
};

enum {
    SIMOPT_MAX_LATE_MS = 60000,
    SIMOPT_MAX_BAD_CHECKSUM = 1000000,
};

// Parses argv into `out` (defaults first). Answers 0 and writes one line to
// `err` on an unknown option, a missing or bad value, or a second device.
int simopt_parse(int argc, char **argv, sim_options *out, FILE *err);
void simopt_usage(FILE *to);
// Both axes of the rotator as the options ask: the preset, then each axis
// option given.
void simopt_rotator(const sim_options *o, rotator_params out[ROTATOR_AXES]);

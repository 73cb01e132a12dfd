// A small seeded pseudo-random generator, so that a run can be repeated.
#pragma once

#include <stdint.h>

struct sim_rng {
    uint32_t state;
};

void simrng_seed(sim_rng *r, uint32_t seed);
uint32_t simrng_next(sim_rng *r);
// A number from 0 up to but not including `n` (n > 0).
uint32_t simrng_below(sim_rng *r, uint32_t n);
// A number from -1.0 to 1.0.
double simrng_signed(sim_rng *r);

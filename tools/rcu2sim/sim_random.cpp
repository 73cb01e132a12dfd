// Seeded pseudo-random numbers (xorshift32) for the simulated values and noise.
#include "tools/rcu2sim/sim_random.h"

void simrng_seed(sim_rng *r, uint32_t seed)
{
    // Spread the seed so that neighbouring seeds give unrelated runs; xorshift
    // must never hold 0.
    uint32_t z = seed + 0x9E3779B9u;
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    z ^= z >> 16;
    r->state = z ? z : 0x6D2B79F5u;
}

uint32_t simrng_next(sim_rng *r)
{
    uint32_t x = r->state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    r->state = x;
    return x;
}

uint32_t simrng_below(sim_rng *r, uint32_t n)
{
    return simrng_next(r) % n;
}

double simrng_signed(sim_rng *r)
{
    return (double)simrng_next(r) / 2147483647.5 - 1.0;
}

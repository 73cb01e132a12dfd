// Hourly weather history of the simulated RCU2 and its history block answers.
#include "tools/rcu2sim/sim_history.h"

#include <math.h>
#include <string.h>

#include "base/station.h"
#include "link/rcu2_blocks.h"
#include "tools/rcu2sim/sim_random.h"

// Keeps hourly minimum and maximum of temperature and wind and serves them in blocks to the
// history commands. A reset invents the past from a seed; samples then narrow down the current
// hour until its end moves it to the front of the past. Answers read only the past, so the running
// hour stays invisible until it is closed.
enum { GROUPS = 4, TMIN = 0, TMAX = 1, WINDMIN = 2, WINDMAX = 3 };

static struct {
    int32_t past[GROUPS][HISTORY_HOURS];  // element k: the hour that ended k + 1 hours ago
    int32_t current[GROUPS];
    int samples;
} hist;

static void start_hour(void)
{
    // An hour that closes without a sample goes into the past as not available.
    hist.samples = 0;
    for (int g = 0; g < GROUPS; g++)
        hist.current[g] = HIST_NOT_AVAILABLE;
}

void simhist_reset(uint32_t seed)
{
    sim_rng rng;
    simrng_seed(&rng, seed ^ 0x48495354u);
    double phase = simrng_below(&rng, 24);
    for (int k = 0; k < HISTORY_HOURS; k++) {
        // A sine with a 24-hour period, stepping back one hour per k, so hours 0 and 24 share the
        // same point of the day.
        double day = sin(2.0 * M_PI * (phase - k) / 24.0);
        int32_t t = (int32_t)(60.0 + 70.0 * day + 15.0 * simrng_signed(&rng));
        int32_t w = (int32_t)(30.0 + 20.0 * simrng_signed(&rng));
        hist.past[TMIN][k] = t - (int32_t)simrng_below(&rng, 15);
        hist.past[TMAX][k] = t + (int32_t)simrng_below(&rng, 15);
        hist.past[WINDMIN][k] = w / 3;
        hist.past[WINDMAX][k] = w + 10 + (int32_t)simrng_below(&rng, 60);
    }
    start_hour();
}

static void keep_min(int g, int32_t v)
{
    // The first sample is taken unconditionally, since the placeholder is no measurement and could
    // win the comparison.
    if (hist.samples == 0 || v < hist.current[g])
        hist.current[g] = v;
}

static void keep_max(int g, int32_t v)
{
    if (hist.samples == 0 || v > hist.current[g])
        hist.current[g] = v;
}

void simhist_sample(int32_t temperature, int32_t wind)
{
    keep_min(TMIN, temperature);
    keep_max(TMAX, temperature);
    keep_min(WINDMIN, wind);
    keep_max(WINDMAX, wind);
    // Counted only after all four groups are updated, so each of them sees the first sample as the
    // first.
    hist.samples++;
}

void simhist_end_hour(void)
{
    for (int g = 0; g < GROUPS; g++) {
        // The ranges overlap, hence memmove. The oldest hour drops off the end.
        memmove(&hist.past[g][1], &hist.past[g][0], (HISTORY_HOURS - 1) * sizeof(int32_t));
        hist.past[g][0] = hist.current[g];
    }
    start_hour();
}

int simhist_answer(uint8_t command, uint8_t data[8])
{
    if (command >= RCU2_ANSWER)
        return 0;
    // The lookup goes by the answer's code, which is the command plus RCU2_ANSWER.
    int entry = rcu2_history_entry((uint8_t)(command + RCU2_ANSWER));
    if (entry < 0)
        return 0;
    // Entries run group by group: entry RCU2_HISTORY_PER_GROUP + 2 is group 1, block 2, which
    // starts RCU2_HISTORY_VALUES * 2 hours into the past.
    int g = entry / RCU2_HISTORY_PER_GROUP, j = entry % RCU2_HISTORY_PER_GROUP;
    rcu2_history_encode(&hist.past[g][RCU2_HISTORY_VALUES * j], data);
    return 1;
}

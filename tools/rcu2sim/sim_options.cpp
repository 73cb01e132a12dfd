// Command-line options of the RCU2 simulator: defaults, parsing and usage.
#include "tools/rcu2sim/sim_options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// Turns the command line into a sim_options and, in a second step, into rotator parameters.
// simopt_parse sets the defaults, then sorts each argument into a flag, --jam with its two words,
// an option with one value, or the device, and stops at the first error with a line on `err`.
// Rotator refinements are only recorded while parsing; simopt_rotator lays them over the preset
// afterwards, so their order relative to --rotator does not matter. Paths are kept as pointers
// into argv, which must outlive the options.
static const char usage_text[] =
    "usage: rcu2sim [options] [DEVICE]\n"
    "Stands in for the RCU2 controller unit (KOM8B address 1) on a serial line.\n"
    "Without DEVICE it creates a pseudo-terminal and prints its path as the first line.\n"
    "\n"
    "  --link PATH         also make PATH a symlink to the pseudo-terminal (removed on exit)\n"
    "  --trace FILE        write one line per received request to FILE: the monotonic\n"
    "                      clock in seconds, the command and its 8 data bytes in hex\n"
    "  --rotator NAME      the rotator: ideal (3 degrees/s, no inertia, stops exactly on\n"
    "                      target; the default) or small (a small az/el rotator on relays:\n"
    "                      azimuth 6 and elevation 3 degrees/s, 20 degrees/s^2, 400 ms dead\n"
    "                      time, 1 degree stopping band); the options below refine it\n"
    "  --speed DEG_PER_S   top speed of both axes in degrees per second (up to 1000)\n"
    "  --az-speed DEG_PER_S, --el-speed DEG_PER_S   the same for one axis\n"
    "  --accel DEG_PER_S2  acceleration and braking of both axes (0: at once)\n"
    "  --dead-time MS      from a relay closing to the motor turning (0 to 10000)\n"
    "  --band DEG          the controller's stopping band, 0 to 45 degrees\n"
    "                      (azimuth runs 0 to 360 with no overlap, elevation 0 to 90)\n"
    "  --silent            never answer\n"
    "  --late MS           send every answer MS milliseconds late (0 to 60000)\n"
    "  --bad-checksum N    corrupt the checksum of every Nth answer\n"
    "  --answer-reset      answer a reset request (136) before resetting\n"
    "  --noise             send random bytes between frames (never '<' or '[')\n"
    "  --jam az|el AT_S[,FOR_S]   the axis stops turning AT_S seconds after start (for FOR_S\n"
    "                      seconds, or for good) while its output stays on, as a jammed motor\n"
    "  --seed N            seed of the simulated values and the noise (default: from the clock)\n"
    "  --help              print this text\n";

void simopt_usage(FILE *to)
{
    fputs(usage_text, to);
}

static int parse_long(const char *text, long lo, long hi, long *out)
{
    // An empty text has to be refused here: strtol would leave `end` on the terminator and return
    // 0, which looks like a valid number.
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good value.
    errno = 0;
    long v = strtol(text, &end, 10);
    // A non-zero *end means something follows the digits, as in "12x". `out` is left alone on
    // failure.
    if (errno || *end || v < lo || v > hi)
        return 0;
    *out = v;
    return 1;
}

// The options that take a number: its range, the low end allowed or not (a
// speed must be more than 0).
struct number_option {
    const char *name;
    double lo, hi;
    int lo_allowed;
};

// The order must match the rows of `numbers`: number_index returns a row number and
// number_option_value switches on it as one of these names.
enum { NUM_SPEED, NUM_AZ_SPEED, NUM_EL_SPEED, NUM_ACCEL, NUM_DEAD_TIME, NUM_BAND, NUMBERS };

static const number_option numbers[NUMBERS] = {
    {"--speed", 0.0, 1000.0, 0},   {"--az-speed", 0.0, 1000.0, 0}, {"--el-speed", 0.0, 1000.0, 0},
    {"--accel", 0.0, 100000.0, 1}, {"--dead-time", 0.0, 10000.0, 1}, {"--band", 0.0, 45.0, 1},
};

static int number_index(const char *name)
{
    for (int i = 0; i < NUMBERS; i++)
        if (!strcmp(name, numbers[i].name))
            return i;
    return -1;
}

static int parse_number(const number_option *n, const char *text, double *out)
{
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    double v = strtod(text, &end);
    // Written as negated comparisons so that "nan", which strtod accepts, fails them; infinity and
    // overflow fail the upper bound. A value equal to `lo` passes only with lo_allowed: 0 is good
    // for --accel but not for --speed.
    if (*end || !(v <= n->hi) || !(v > n->lo || (n->lo_allowed && v == n->lo)))
        return 0;
    *out = v;
    return 1;
}

static int number_option_value(int index, const char *text, sim_options *o)
{
    double v;
    if (!parse_number(&numbers[index], text, &v))
        return 0;
    switch (index) {
    // Later options win: "--speed 5 --el-speed 2" gives 5 and 2, while the reverse order gives 5
    // for both.
    case NUM_SPEED: o->az_speed = o->el_speed = v; break;
    case NUM_AZ_SPEED: o->az_speed = v; break;
    case NUM_EL_SPEED: o->el_speed = v; break;
    case NUM_ACCEL: o->accel = v; break;
    case NUM_DEAD_TIME: o->dead_time_ms = v; break;
    default: o->band = v; break;
    }
    return 1;
}

static void defaults(sim_options *o)
{
    memset(o, 0, sizeof *o);
    o->rotator = ROTATOR_IDEAL;
    // -1 marks "not given", because 0 is a valid value for these three. The speeds can use the 0
    // from memset for that, since parse_number refuses a speed of 0.
    o->accel = o->dead_time_ms = o->band = -1.0;
}

// Starts from the preset and replaces only what was given, so "--rotator small --band 2" changes
// nothing but the band. Acceleration, dead time and band go to both axes; speed is set per axis.
void simopt_rotator(const sim_options *o, rotator_params out[ROTATOR_AXES])
{
    rotator_preset_params(o->rotator, out);
    const double speeds[ROTATOR_AXES] = {o->az_speed, o->el_speed};
    for (int a = 0; a < ROTATOR_AXES; a++) {
        if (speeds[a] > 0.0)
            out[a].max_speed = speeds[a];
        if (o->accel >= 0.0)
            out[a].accel = o->accel;
        // The option is in milliseconds, the parameter in seconds: 400 becomes 0.4.
        if (o->dead_time_ms >= 0.0)
            out[a].dead_time = o->dead_time_ms / 1000.0;
        if (o->band >= 0.0)
            out[a].band = o->band;
    }
}

// "az|el" and "AT_S[,FOR_S]", seconds up to a day.
static int jam_option(const char *axis, const char *times, sim_options *o)
{
    if (!axis || !times)
        return 0;
    // An unknown axis becomes -1 and is refused by the final check, after the fields have been
    // written, so `o` is usable only when the answer is 1.
    o->jam_axis = !strcmp(axis, "az") ? ROTATOR_AZ : !strcmp(axis, "el") ? ROTATOR_EL : -1;
    char *end = nullptr;
    errno = 0;
    o->jam_at_s = strtod(times, &end);
    o->jam_for_s = 0.0;
    // For "60,30" the first strtod stops at the comma and the second reads 30. For "60," nothing
    // follows, `end` stays on the comma and the *end test below refuses it. A plain "60" leaves
    // the duration 0, the same as "60,0".
    if (!errno && *end == ',' && end[1])
        o->jam_for_s = strtod(end + 1, &end);
    o->jam = 1;
    return o->jam_axis >= 0 && !errno && !*end && o->jam_at_s >= 0.0 && o->jam_at_s <= 86400.0 &&
           o->jam_for_s >= 0.0 && o->jam_for_s <= 86400.0;
}

// Stores the pointer without copying the text; a missing or empty path is refused.
static int path_option(const char *value, const char **out)
{
    *out = value;
    return value && *value;
}

// One option that takes a value; answers 0 on a bad value.
static int value_option(const char *name, const char *value, sim_options *o)
{
    long v = 0;
    if (!strcmp(name, "--link"))
        return path_option(value, &o->link);
    if (!strcmp(name, "--trace"))
        return path_option(value, &o->trace);
    int number = number_index(name);
    // Covers every option in the `numbers` table, so a new one there needs no name test here.
    if (number >= 0)
        return number_option_value(number, value, o);
    if (!strcmp(name, "--rotator")) {
        o->rotator = rotator_preset_find(value);
        return o->rotator >= 0;
    }
    if (!strcmp(name, "--late")) {
        if (!parse_long(value, 0, SIMOPT_MAX_LATE_MS, &v))
            return 0;
        o->late_ms = (int)v;
        return 1;
    }
    if (!strcmp(name, "--bad-checksum")) {
        if (!parse_long(value, 1, SIMOPT_MAX_BAD_CHECKSUM, &v))
            return 0;
        o->bad_checksum = (int)v;
        return 1;
    }
    // Reached by any name not matched above, so a name added to takes_value needs its own branch
    // before this, or its value would be taken as the seed.
    if (!parse_long(value, 0, 0xFFFFFFFFL, &v))  // --seed
        return 0;
    o->seed = (uint32_t)v;
    // Tells an explicit seed of 0 from none at all; main picks a seed itself when this is 0.
    o->seed_given = 1;
    return 1;
}

// Answers the address of the field to set, or null when `name` is no flag, which lets simopt_parse
// both test and set in one step.
static int *flag_option(const char *name, sim_options *o)
{
    if (!strcmp(name, "--silent"))
        return &o->silent;
    if (!strcmp(name, "--answer-reset"))
        return &o->answer_reset;
    if (!strcmp(name, "--noise"))
        return &o->noise;
    if (!strcmp(name, "--help") || !strcmp(name, "-h"))
        return &o->help;
    return nullptr;
}

// Must agree with value_option, which handles each name accepted here. --jam is absent because it
// takes two words.
static int takes_value(const char *name)
{
    static const char *const names[] = {"--link", "--trace", "--rotator", "--late",
                                        "--bad-checksum", "--seed"};
    for (const char *n : names)
        if (!strcmp(name, n))
            return 1;
    return number_index(name) >= 0;
}

int simopt_parse(int argc, char **argv, sim_options *out, FILE *err)
{
    defaults(out);
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (int *flag = flag_option(a, out)) {
            *flag = 1;
        } else if (!strcmp(a, "--jam")) {
            // Each word is taken only if there is one; a missing word becomes null, which
            // jam_option refuses.
            const char *axis = i + 1 < argc ? argv[++i] : nullptr;
            const char *times = i + 1 < argc ? argv[++i] : nullptr;
            if (!jam_option(axis, times, out)) {
                fprintf(err, "rcu2sim: --jam takes az or el and AT_S[,FOR_S] seconds\n");
                return 0;
            }
        } else if (takes_value(a)) {
            // The next word is the value even when it starts with '-', so "--late -5" reaches the
            // range check and "--link --noise" makes "--noise" the path.
            const char *value = i + 1 < argc ? argv[++i] : nullptr;
            if (!value_option(a, value, out)) {
                fprintf(err, "rcu2sim: bad or missing value for %s\n", a);
                return 0;
            }
        } else if (a[0] == '-') {
            fprintf(err, "rcu2sim: unknown option %s (see --help)\n", a);
            return 0;
        } else if (out->device) {
            fprintf(err, "rcu2sim: only one device may be given\n");
            return 0;
        } else {
            out->device = a;
        }
    }
    // Checked after the loop because the device and --link may come in either order.
    if (out->device && out->link) {
        fprintf(err, "rcu2sim: --link works only with a pseudo-terminal, not with a device\n");
        return 0;
    }
    return 1;
}

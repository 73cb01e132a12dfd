// Command-line options of the RCU2 simulator: defaults, parsing and usage.
#include "tools/rcu2sim/sim_options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static const char usage_text[] =
    "usage: rcu2sim [options] [DEVICE]\n"
    "Stands in for the RCU2 controller unit (KOM8B address 1) on a serial line.\n"
    "Without DEVICE it creates a pseudo-terminal and prints its path as the first line.\n"
    "\n"
    "  --link PATH         also make PATH a symlink to the pseudo-terminal (removed on exit)\n"
    "  --trace FILE        write one line per received request to FILE: the monotonic\n"
    "                      clock in seconds, the command and its 8 data bytes in hex\n"
    "  --speed DEG_PER_S   axis speed in degrees per second (default 3, up to 1000)\n"
    "  --silent            never answer\n"
    "  --late MS           send every answer MS milliseconds late (0 to 60000)\n"
    "  --bad-checksum N    corrupt the checksum of every Nth answer\n"
    "  --answer-reset      answer a reset request (136) before resetting\n"
    "  --noise             send random bytes between frames (never '<' or '[')\n"
    "  --seed N            seed of the simulated values and the noise (default: from the clock)\n"
    "  --help              print this text\n";

void simopt_usage(FILE *to)
{
    fputs(usage_text, to);
}

static int parse_long(const char *text, long lo, long hi, long *out)
{
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || *end || v < lo || v > hi)
        return 0;
    *out = v;
    return 1;
}

static int parse_speed(const char *text, double *out)
{
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    double v = strtod(text, &end);
    if (*end || !(v > 0.0 && v <= 1000.0))
        return 0;
    *out = v;
    return 1;
}

static void defaults(sim_options *o)
{
    memset(o, 0, sizeof *o);
    o->speed = 3.0;
}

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
    if (!strcmp(name, "--speed"))
        return parse_speed(value, &o->speed);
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
    if (!parse_long(value, 0, 0xFFFFFFFFL, &v))  // --seed
        return 0;
    o->seed = (uint32_t)v;
    o->seed_given = 1;
    return 1;
}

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

static int takes_value(const char *name)
{
    static const char *const names[] = {"--link", "--trace", "--speed", "--late",
                                        "--bad-checksum", "--seed"};
    for (const char *n : names)
        if (!strcmp(name, n))
            return 1;
    return 0;
}

int simopt_parse(int argc, char **argv, sim_options *out, FILE *err)
{
    defaults(out);
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (int *flag = flag_option(a, out)) {
            *flag = 1;
        } else if (takes_value(a)) {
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
    if (out->device && out->link) {
        fprintf(err, "rcu2sim: --link works only with a pseudo-terminal, not with a device\n");
        return 0;
    }
    return 1;
}

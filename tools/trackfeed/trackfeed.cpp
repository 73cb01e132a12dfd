// trackfeed: the tracking program. It sends tracking records to the console's
// socket: real satellites from their element sets (orbit_feed.cpp), simulated
// passes (a satellite that rises, culminates and sets), a fixed position, or
// "no satellite" records, at a chosen rate.
//
// The main thread: a loop that sleeps to deadlines on the monotonic clock,
// builds the record for the moment it wakes at and sends it as one datagram.
// SIGINT and SIGTERM only raise a flag that the loop checks after every sleep.
// Beside it, the fetcher of element sets (element_fetch) and the planner of
// the day (plan_worker) each run a thread of their own and take no signal.
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "base/cp1250.h"
#include "base/satellite_name.h"
#include "orbit/tle.h"
#include "tools/trackfeed/element_fetch.h"
#include "tools/trackfeed/feed_record.h"
#include "tools/trackfeed/orbit_feed.h"
#include "tracking/record.h"
#include "tracking/tracking_socket.h"

// Enters only the simulated distance in slant_range, which treats the Earth as a sphere of this
// radius; the records of orbit mode do not use it.
static const double EARTH_RADIUS_KM = 6371.0;
static const double DEG = M_PI / 180.0;

// What build_record fills a record from. --fixed and --no-satellite set the mode as they are read,
// so the later of the two counts, but parse_args sets FEED_ORBIT after the last argument, so
// element sets win over both wherever they stand.
enum feed_mode { FEED_PASS, FEED_FIXED, FEED_NONE, FEED_ORBIT };

// The command line after parsing. The number fields are written through void pointers by
// parse_option, so their types must fit the row that names them. It lives in main for the whole
// run and must not be copied, because url_list points into its own urls.
struct options {
    // One byte longer than sun_path, so a path that fills sun_path completely still has its
    // terminator here. The strlen in send_message then never exceeds what its memcpy may write.
    char socket_path[sizeof(((sockaddr_un *)0)->sun_path) + 1];
    enum feed_mode mode;
    double duration_s, max_elev, rise_az, step_s, altitude_km, gap_s;
    double fixed_az, fixed_el, distance;
    long rate_ms, count, passes;
    int repeat, verbose;
    char name[RECORD_NAME_SIZE];
    unsigned long color, kind;
    char sender_class[MESSAGE_CLASS_SIZE];
    // Tracking from element sets.
    char tle_path[4096], sat[TLE_NAME_SIZE], qth[128], at[64], passes_arg[32];
    double min_elev, max_wait_s, ut1_utc, lead_in_s;
    // Fetching them.
    char urls[FETCH_URLS_MAX][FETCH_URL_SIZE], cache_dir[FETCH_PATH_SIZE];
    // Each pointer leads to the row of urls with the same index; orbit_feed_options gets this
    // array together with url_count.
    const char *url_list[FETCH_URLS_MAX];
    size_t url_count;
    double max_age_days;
    // The day plan.
    char schedule_path[4096], limit_path[4096];
    double horizon_h, plan_h, az_speed, el_speed, first_horizon_s;
    int json;
};

// The handlers share these with the loop in run. volatile makes the loop read them afresh each
// time, and sig_atomic_t makes a store from a handler indivisible.
static volatile sig_atomic_t stop_requested, reload_requested;
static const double PASS_TABLE_HOURS_MAX = 744.0;  // 31 days
static const double LEAD_IN_MAX_S = 1800.0;

static void on_signal(int) { stop_requested = 1; }
static void on_hangup(int) { reload_requested = 1; }

static void usage(FILE *to)
{
    fprintf(to,
        "usage: trackfeed [options]\n"
        "       trackfeed --tle FILE|--tle-url URL --qth LAT,LON[,ALT_M] [--sat NAME|NORAD] [options]\n"
        "Sends tracking records to the console's tracking socket.\n"
        "Real satellites, from element sets: TLE (2- or 3-line) or OMM (JSON, CSV or XML):\n"
        "  --tle FILE        the element sets in a file\n"
        "  --tle-url URL     element sets fetched from an https:// URL (again for more URLs), asked at\n"
        "                    most every 2 hours, conditionally, and kept in the cache; new ones from the\n"
        "                    next pass on\n"
        "  --cache DIR       the cache (default $XDG_CACHE_HOME/zendro, else ~/.cache/zendro)\n"
        "  --max-age DAYS    warn of elements further from their epoch, and mark them (default 14)\n"
        "  --qth LAT,LON[,ALT_M]  the station: degrees north and east, metres above the ellipsoid\n"
        "  --sat NAME|NORAD  the satellite to track (default: pass after pass, the next one to rise;\n"
        "                    where passes overlap, the one that culminates highest)\n"
        "  --min-elev DEG    a pass begins and ends at this elevation (default 0)\n"
        "  --at \"YYYY-MM-DD HH:MM:SS\"  run the clock from this instant (UTC) instead of now\n"
        "  --passes HOURS    print the passes of the coming hours as a table and exit\n"
        "  --max-wait S      skip the clock ahead so no wait for a pass is longer than S seconds\n"
        "  --ut1-utc S       UT1 - UTC in seconds, from the IERS bulletins (default 0; |S| < 0.9)\n"
        "  --lead-in S       send each coming pass's satellite from S seconds before its AOS, below the\n"
        "                    horizon, so the antenna waits at its AOS point (0 to 1800; default 0)\n"
        "  --step, --rate, --count, --color, --socket, --class, --kind and --verbose as below\n"
        "The day plan (without --sat): the parts of passes that earn most priority x seconds, and that\n"
        "the rotator can get between; SIGHUP reads the schedule again and plans anew:\n"
        "  --schedule FILE   satellites to fly, a line each: NAME|NORAD PRIORITY(1-100) [MIN_CULMINATION_DEG]\n"
        "                    ('#' comments, \"quoted names\" with blanks; default: all, priority 1)\n"
        "  --limit FILE      the station's ElevationLimit.cfg (default: where the console finds it)\n"
        "  --horizon HOURS   hours planned ahead (default 24)\n"
        "  --first-horizon S the seconds planned at once before the first record (10 to 3600, default\n"
        "                    900); the whole horizon is planned beside the records and then flown\n"
        "  --az-speed DEG_S, --el-speed DEG_S  the rotator's speeds (default 6 and 3)\n"
        "  --plan HOURS      print the plan of the coming hours and exit; with --json as one JSON document\n"
        "Simulated satellites:\n"
        "  --socket PATH     the console's socket (default: $XDG_RUNTIME_DIR/velkor-rotator-controller.sock,\n"
        "                    without XDG_RUNTIME_DIR /tmp/velkor-rotator-controller-<uid>.sock)\n"
        "  --duration S      length of one simulated pass in seconds (default 600)\n"
        "  --max-elev DEG    elevation at culmination, 0.1 to 90 (default 60)\n"
        "  --rise-az DEG     azimuth at which the satellite rises; it sets opposite (default 160)\n"
        "  --step S          seconds between track points, 50 ahead and 50 behind (default 10)\n"
        "  --altitude KM     orbit height for the simulated distance (default 800)\n"
        "  --pass-count N    simulated passes one after another (default 1); --passes N is the same\n"
        "                    without --tle\n"
        "  --repeat          passes without end\n"
        "  --gap S           seconds of \"no satellite\" records between passes (default 20)\n"
        "  --fixed AZ,EL     a satellite standing still at azimuth AZ, elevation EL (degrees)\n"
        "  --distance D      distance sent with --fixed (default 1000)\n"
        "  --no-satellite    only \"no satellite\" records\n"
        "  --rate MS         milliseconds between records (default 500)\n"
        "  --count N         stop after N records (default: when the passes are over)\n"
        "  --name TEXT       satellite name, UTF-8, at most 55 characters (default ZENDRO-SAT)\n"
        "  --color 0xBBGGRR  display colour (default 0x0080FF)\n"
        "  --class NAME      sender window class (default " TRACKING_SENDER_CLASS ")\n"
        "  --kind TAG        kind tag (default 0xDDAABBCC)\n"
        "  --verbose         print every record sent\n"
        "  --help            this text\n"
        "Runs until the passes are over, --count records are sent, or SIGINT/SIGTERM.\n"
        "A socket that is not there yet is retried at every record.\n");
}

// Everything is zeroed first, and zero or an empty text then means "not given" for count, plan_h,
// at, sat, qth and the paths. Only fields whose default differs from that are set below, so a new
// option needs a line here only when zero is wrong for it.
static void default_options(options *o)
{
    memset(o, 0, sizeof *o);
    tracking_socket_path(o->socket_path, sizeof o->socket_path);
    o->mode = FEED_PASS;
    o->duration_s = 600;
    o->max_elev = 60;
    o->rise_az = 160;
    o->step_s = FEED_STEP_S;
    o->altitude_km = 800;
    o->gap_s = 20;
    o->distance = 1000;
    o->rate_ms = FEED_RATE_MS;
    o->passes = 1;
    o->color = FEED_COLOR;
    o->kind = TRACKING_KIND_TAG;
    o->max_age_days = 14;
    o->horizon_h = 24;
    o->first_horizon_s = 900;
    o->az_speed = 6;
    o->el_speed = 3;
    snprintf(o->name, sizeof o->name, "ZENDRO-SAT");
    snprintf(o->sender_class, sizeof o->sender_class, "%s", TRACKING_SENDER_CLASS);
}

// Takes the whole text or nothing: an empty text, trailing characters or a value out of range
// answer 0 and leave the target untouched.
static int parse_double(const char *s, double lo, double hi, double *out)
{
    char *end;
    errno = 0;
    double v = strtod(s, &end);
    // The range test is written as a negated "inside", because strtod also accepts "nan", and
    // every comparison with that is false. Testing v < lo || v > hi would let it through.
    if (errno || end == s || *end || !(v >= lo && v <= hi))
        return 0;
    *out = v;
    return 1;
}

static int parse_long(const char *s, long lo, long hi, long *out)
{
    char *end;
    errno = 0;
    // Base 0 reads 0x as hexadecimal and a leading 0 as octal, so "0x10" gives 16 and "010" gives
    // 8.
    long v = strtol(s, &end, 0);
    if (errno || end == s || *end || v < lo || v > hi)
        return 0;
    *out = v;
    return 1;
}

// --passes is hours of the pass table with --tle; without, the older spelling
// of --pass-count.
static int parse_passes(options *o, double *hours)
{
    // The text was only stored while the arguments were read, since its meaning depends on whether
    // --tle or --tle-url comes anywhere on the line. So this must run after parse_args. In the
    // simulated case it overwrites the count from --pass-count, whichever of the two came last.
    if (!o->passes_arg[0])
        return 1;
    if (o->mode == FEED_ORBIT)
        return parse_double(o->passes_arg, 0.001, PASS_TABLE_HOURS_MAX, hours);
    return parse_long(o->passes_arg, 1, 1000000, &o->passes);
}

static int parse_u32(const char *s, unsigned long *out)
{
    char *end;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 0);
    // strtoull accepts a minus sign and wraps the result, so "-18446744073709551615" would come
    // out as 1 and pass the range test. A leading minus is therefore refused by its character.
    if (errno || end == s || *end || s[0] == '-' || v > 0xFFFFFFFFull)
        return 0;
    *out = (unsigned long)v;
    return 1;
}

static int parse_fixed(const char *s, options *o)
{
    char az[64];
    const char *comma = strchr(s, ',');
    // The azimuth is copied into az to get a terminator of its own, because parse_double refuses a
    // text with anything after the number, here the comma. 63 characters is the longest part that
    // fits.
    if (!comma || (size_t)(comma - s) >= sizeof az)
        return 0;
    memcpy(az, s, (size_t)(comma - s));
    az[comma - s] = 0;
    o->mode = FEED_FIXED;
    return parse_double(az, -360, 720, &o->fixed_az) && parse_double(comma + 1, -90, 90, &o->fixed_el);
}

// Copies a text with its terminator, or answers 0 when it does not fit; it never shortens one.
// With utf8 set the text is converted to CP1250 first and `size` limits the converted length, so a
// two-byte UTF-8 letter that CP1250 holds in one byte counts once.
static int parse_text(const char *s, char *out, size_t size, int utf8)
{
    if (utf8) {
        char buf[4 * RECORD_NAME_SIZE];
        if (strlen(s) >= sizeof buf)
            return 0;
        size_t n = cp1250_from_utf8(s, buf, sizeof buf);
        if (n >= size)
            return 0;
        memcpy(out, buf, n + 1);
        satellite_name_blank_controls(out, n);
        return 1;
    }
    if (strlen(s) >= size)
        return 0;
    memcpy(out, s, strlen(s) + 1);
    return 1;
}

// One more --tle-url.
static int parse_url(const char *s, options *o)
{
    if (!fetch_url_ok(s) || o->url_count == FETCH_URLS_MAX)
        return 0;
    snprintf(o->urls[o->url_count], sizeof o->urls[0], "%s", s);
    // The feed takes an array of pointers, so the fixed-size copy in urls is paired with a pointer
    // to it. The count goes up only after both are in place.
    o->url_list[o->url_count] = o->urls[o->url_count];
    o->url_count++;
    return 1;
}

// Picks the parser for a value and, with it, the type that parse_option casts the target to.
enum option_kind { OPT_DOUBLE, OPT_LONG, OPT_U32, OPT_TEXT, OPT_NAME, OPT_FIXED, OPT_URL };

// One row of the option table. `value` must point to a double for OPT_DOUBLE, a long for OPT_LONG
// and an unsigned long for OPT_U32: the compiler cannot check the cast, and a narrower field would
// be written past its end. OPT_FIXED and OPT_URL work on the whole options and ignore `value` and
// the range.
struct option_row {
    const char *name;
    enum option_kind kind;
    void *value;
    double lo, hi;  // range of a number; size of a text
};

// One option with its value; answers 0 for an unknown option or a bad value.
static int parse_option(const char *opt, const char *val, options *o)
{
    // Built anew on each call because the rows hold addresses inside the caller's options. For the
    // text kinds `hi` is the size of the buffer including the terminator, so a longer text is
    // refused, not cut.
    const option_row rows[] = {
        {"--socket", OPT_TEXT, o->socket_path, 0, sizeof o->socket_path},
        {"--duration", OPT_DOUBLE, &o->duration_s, 0.1, 86400},
        {"--max-elev", OPT_DOUBLE, &o->max_elev, 0.1, 90},
        {"--rise-az", OPT_DOUBLE, &o->rise_az, 0, 360},
        {"--step", OPT_DOUBLE, &o->step_s, 0.001, 3600},
        {"--altitude", OPT_DOUBLE, &o->altitude_km, 100, 100000},
        {"--passes", OPT_TEXT, o->passes_arg, 0, sizeof o->passes_arg},
        {"--pass-count", OPT_LONG, &o->passes, 1, 1000000},
        {"--tle", OPT_TEXT, o->tle_path, 0, sizeof o->tle_path},
        {"--tle-url", OPT_URL, o, 0, 0},
        {"--cache", OPT_TEXT, o->cache_dir, 0, sizeof o->cache_dir},
        {"--max-age", OPT_DOUBLE, &o->max_age_days, 0.001, 36500},
        {"--sat", OPT_TEXT, o->sat, 0, sizeof o->sat},
        {"--qth", OPT_TEXT, o->qth, 0, sizeof o->qth},
        {"--at", OPT_TEXT, o->at, 0, sizeof o->at},
        {"--min-elev", OPT_DOUBLE, &o->min_elev, -5, 89},
        {"--max-wait", OPT_DOUBLE, &o->max_wait_s, 0, 86400},
        {"--ut1-utc", OPT_DOUBLE, &o->ut1_utc, -0.9, 0.9},
        {"--lead-in", OPT_DOUBLE, &o->lead_in_s, 0, LEAD_IN_MAX_S},
        {"--gap", OPT_DOUBLE, &o->gap_s, 0, 86400},
        {"--schedule", OPT_TEXT, o->schedule_path, 0, sizeof o->schedule_path},
        {"--limit", OPT_TEXT, o->limit_path, 0, sizeof o->limit_path},
        {"--horizon", OPT_DOUBLE, &o->horizon_h, 0.1, PASS_TABLE_HOURS_MAX},
        {"--first-horizon", OPT_DOUBLE, &o->first_horizon_s, 10, 3600},
        {"--plan", OPT_DOUBLE, &o->plan_h, 0.001, PASS_TABLE_HOURS_MAX},
        {"--az-speed", OPT_DOUBLE, &o->az_speed, 0.01, 100},
        {"--el-speed", OPT_DOUBLE, &o->el_speed, 0.01, 100},
        {"--fixed", OPT_FIXED, o, 0, 0},
        {"--distance", OPT_DOUBLE, &o->distance, -1e9, 1e9},
        {"--rate", OPT_LONG, &o->rate_ms, 1, 3600000},
        {"--count", OPT_LONG, &o->count, 0, 1000000000},
        {"--name", OPT_NAME, o->name, 0, TRACKING_NAME_MAX + 1},
        {"--color", OPT_U32, &o->color, 0, 0},
        {"--class", OPT_TEXT, o->sender_class, 0, sizeof o->sender_class},
        {"--kind", OPT_U32, &o->kind, 0, 0},
    };
    // The first row with the name decides, and its parser's answer is returned at once. The caller
    // gets the same 0 for a bad value as for a name that no row has.
    for (const option_row &r : rows) {
        if (strcmp(opt, r.name))
            continue;
        switch (r.kind) {
        case OPT_DOUBLE: return parse_double(val, r.lo, r.hi, (double *)r.value);
        case OPT_LONG: return parse_long(val, (long)r.lo, (long)r.hi, (long *)r.value);
        case OPT_U32: return parse_u32(val, (unsigned long *)r.value);
        case OPT_TEXT: return parse_text(val, (char *)r.value, (size_t)r.hi, 0);
        case OPT_NAME: return parse_text(val, (char *)r.value, (size_t)r.hi, 1);
        case OPT_FIXED: return parse_fixed(val, o);
        case OPT_URL: return parse_url(val, o);
        }
    }
    return 0;
}

// Answers 1 to run, 0 to exit with `*status`.
static int parse_args(int argc, char **argv, options *o, int *status)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--help")) {
            usage(stdout);
            *status = 0;
            return 0;
        }
        if (!strcmp(a, "--repeat")) {
            o->repeat = 1;
        } else if (!strcmp(a, "--no-satellite")) {
            o->mode = FEED_NONE;
        } else if (!strcmp(a, "--verbose")) {
            o->verbose = 1;
        } else if (!strcmp(a, "--json")) {
            // Options without a value are all matched above this point. What follows needs a next
            // argument, and whatever stands there is taken as the value even if it looks like an
            // option: "--name --verbose" names the satellite "--verbose".
            o->json = 1;
        } else if (i + 1 >= argc || !parse_option(a, argv[i + 1], o)) {
            fprintf(stderr, "trackfeed: bad option or value: %s%s%s\n", a, i + 1 < argc ? " " : "",
                    i + 1 < argc ? argv[i + 1] : "");
            usage(stderr);
            *status = 2;
            return 0;
        } else {
            i++;
        }
    }
    // Also catches an empty --socket, which parse_text accepts.
    if (!o->socket_path[0]) {
        fprintf(stderr, "trackfeed: no usable socket path\n");
        *status = 2;
        return 0;
    }
    // The default cache is worked out only when URLs are given and --cache is not, so running from
    // a file does not depend on XDG_CACHE_HOME or HOME.
    if (o->url_count && !o->cache_dir[0] && !fetch_default_cache(o->cache_dir, sizeof o->cache_dir)) {
        fprintf(stderr, "trackfeed: --tle-url needs --cache DIR (neither XDG_CACHE_HOME nor HOME is set)\n");
        *status = 2;
        return 0;
    }
    if (o->tle_path[0] || o->url_count)
        o->mode = FEED_ORBIT;
    return 1;
}

// Checks the options of tracking from element sets and opens the file.
// Answers 1 to run, 0 to exit with `*status` (the pass table printed: 0).
static int start_orbit_feed(const options *o, double table_hours, int *status)
{
    // The texts are passed as pointers into `o`, not copied here, so `o` has to stay in place
    // while they are in use. An option that was not given becomes a null pointer for the file,
    // satellite, schedule and limit.
    orbit_feed_options f;
    memset(&f, 0, sizeof f);
    f.tle_path = o->tle_path[0] ? o->tle_path : nullptr;
    f.urls = o->url_list;
    f.url_count = o->url_count;
    f.cache_dir = o->cache_dir;
    f.max_age_days = o->max_age_days;
    f.sat = o->sat[0] ? o->sat : nullptr;
    f.min_elev = o->min_elev;
    f.step_s = o->step_s;
    f.max_wait_s = o->max_wait_s;
    f.lead_in_s = o->lead_in_s;
    f.color = (uint32_t)o->color;
    f.schedule_path = o->schedule_path[0] ? o->schedule_path : nullptr;
    f.limit_path = o->limit_path[0] ? o->limit_path : nullptr;
    f.horizon_h = o->horizon_h;
    f.first_horizon_s = o->first_horizon_s;
    f.az_speed = o->az_speed;
    f.el_speed = o->el_speed;
    *status = 2;
    if (!o->qth[0] || !topo_station_parse(o->qth, &f.station)) {
        fprintf(stderr, "trackfeed: --tle needs --qth LAT,LON[,ALT_M] (latitude -90..90, longitude -180..360)\n");
        return 0;
    }
    f.station.ut1_utc_s = o->ut1_utc;
    if (o->at[0] && !orbit_feed_parse_time(o->at, &f.start_unix)) {
        fprintf(stderr, "trackfeed: --at wants \"YYYY-MM-DD HH:MM:SS\" (UTC), not \"%s\"\n", o->at);
        return 0;
    }
    // Without --at the feed starts at the wall clock, read once here as seconds since 1970 with
    // the nanoseconds as a fraction. From then on run counts the elapsed time itself.
    if (!o->at[0]) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        f.start_unix = (double)now.tv_sec + now.tv_nsec * 1e-9;
    }
    if (!orbit_feed_open(&f)) {
        *status = 1;
        return 0;
    }
    // Both options have a lower bound of 0.001 hours, so a zero can only mean "not given". When
    // both are there the plan is printed and the pass table is not. Answering 0 with status 0
    // makes main exit before any socket is opened.
    if (table_hours > 0 || o->plan_h > 0) {
        if (o->plan_h > 0)
            orbit_feed_print_plan(o->plan_h, o->json, stdout);
        else
            orbit_feed_print_passes(table_hours, stdout);
        *status = 0;
        return 0;
    }
    return 1;
}

// ---- The simulated pass ----

// The pass is a great circle on the sky: it meets the horizon at the rise
// azimuth and opposite it, and culminates halfway at the chosen elevation.
// `phase` runs from 0 (rise) to 1 (set); outside that the satellite is below
// the horizon, so the tracks end where they should.
static void pass_position(const options *o, double phase, double *az, double *el)
{
    // Half a turn along the circle, with x north, y east and z up. `ra` is the direction of the
    // rise and `ca` the horizontal direction at right angles to it, where the culmination lies.
    // Rising at 160 with a culmination of 60, phase 0.5 gives azimuth 250 and elevation 60, and
    // phase 1 gives azimuth 340 and elevation 0.
    double phi = phase * M_PI;
    double ra = o->rise_az * DEG, ca = ra + M_PI / 2, ce = o->max_elev * DEG;
    double x = cos(phi) * cos(ra) + sin(phi) * cos(ce) * cos(ca);
    double y = cos(phi) * sin(ra) + sin(phi) * cos(ce) * sin(ca);
    double z = sin(phi) * sin(ce);
    // With a culmination of 90 degrees z reaches 1, and a rounding error above that would make
    // asin return no number.
    if (z > 1.0)
        z = 1.0;
    *el = asin(z) / DEG;
    // atan2 answers from -180 to 180 degrees; the western half is negative and gets a full turn
    // added, so -110 becomes 250.
    double a = atan2(y, x) / DEG;
    *az = a < 0 ? a + 360.0 : a >= 360.0 ? a - 360.0 : a;
}

// Solves the triangle of Earth's centre, station and satellite for the side between the last two.
// At 800 km, elevation 90 gives s - r = 800 and elevation 0 gives sqrt(7171² - 6371²), about 3291
// km. The root is always of a positive number, because --altitude is at least 100 and so s is
// greater than r.
static double slant_range(double altitude_km, double el_deg)
{
    double r = EARTH_RADIUS_KM, s = r + altitude_km, e = el_deg * DEG;
    return sqrt(s * s - r * cos(e) * r * cos(e)) - r * sin(e);
}

// A moment of the simulated pass, for its tracks.
struct pass_moment {
    const options *o;
    double t;
};

// The look callback of feed_fill_tracks: `points` counts track points from the moment of the
// record, negative for the past. With 10 s steps in a 600 s pass, 6 points ahead is 60 s or a
// tenth of the phase.
static void pass_look(const void *context, int points, double *az, double *el)
{
    const pass_moment *m = (const pass_moment *)context;
    pass_position(m->o, (m->t + points * m->o->step_s) / m->o->duration_s, az, el);
}

// Position and tracks both come from pass_position, so the tracks run through the position that is
// sent. The distance needs the elevation and therefore follows it.
static void fill_pass(const options *o, double t, tracking_record *rec)
{
    pass_position(o, t / o->duration_s, &rec->azimuth, &rec->elevation);
    rec->distance = slant_range(o->altitude_km, rec->elevation);
    const pass_moment m = {o, t};
    feed_fill_tracks(rec, pass_look, &m);
}

// A satellite that stands still has the same place at every track point, so the offset is ignored.
static void fixed_look(const void *context, int, double *az, double *el)
{
    const options *o = (const options *)context;
    *az = o->fixed_az;
    *el = o->fixed_el;
}

static void fill_fixed(const options *o, tracking_record *rec)
{
    rec->azimuth = o->fixed_az;
    rec->elevation = o->fixed_el;
    rec->distance = o->distance;
    feed_fill_tracks(rec, fixed_look, o);
}

// The record for `elapsed_s` seconds after the start; answers 0 once the
// passes are over.
static int build_record(const options *o, double elapsed_s, tracking_record *rec)
{
    memset(rec, 0, sizeof *rec);
    // Copied without its terminator; the zeroed record supplies it and leaves no stale bytes
    // behind the name.
    memcpy(rec->name, o->name, strlen(o->name));
    rec->color = (uint32_t)o->color;
    if (o->mode == FEED_FIXED) {
        fill_fixed(o, rec);
        return 1;
    }
    if (o->mode == FEED_ORBIT) {
        orbit_feed_record(elapsed_s, rec);
        return 1;
    }
    // Set before the mode is looked at, so that records of FEED_NONE and of the gap between passes
    // go out as "no satellite". fill_pass overwrites it during a pass.
    rec->elevation = FEED_NO_SATELLITE;
    if (o->mode == FEED_NONE)
        return 1;
    // A cycle is a pass and the gap after it. With 600 s and 20 s, 1250 s after the start is in
    // pass 2, counted from 0, at t = 10. The last pass has no gap: with one pass, t = 600.5 ends
    // the feed. The earlier test against `passes` is needed when no record falls between a pass
    // and the next cycle, as with a gap of 0.
    double cycle = o->duration_s + o->gap_s;
    double pass = floor(elapsed_s / cycle);
    if (!o->repeat && pass >= (double)o->passes)
        return 0;
    double t = elapsed_s - pass * cycle;
    if (t <= o->duration_s)
        fill_pass(o, t, rec);
    else if (!o->repeat && pass + 1 >= (double)o->passes)
        return 0;
    return 1;
}

// ---- Sending ----

// Sends one message; answers 1 when it went.
static int send_message(int fd, const options *o, const uint8_t *msg, size_t len)
{
    // The socket is never connected; the path is given with every message. A console that starts
    // late or is restarted at the same path is therefore reached by the next record without
    // opening anything again.
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, o->socket_path, strlen(o->socket_path));
    // Never blocks: when the console falls behind, a record is dropped, and the
    // next one is more up to date anyway.
    ssize_t sent = sendto(fd, msg, len, MSG_NOSIGNAL | MSG_DONTWAIT, (const sockaddr *)&addr,
                          sizeof addr);
    return sent == (ssize_t)len;
}

// `waiting` belongs to run and carries over from record to record, so a missing console is
// reported once, not at every record, and its return once. EAGAIN only means that the console's
// queue is full, which is not reported and leaves `waiting` as it is.
static void send_record(int fd, const options *o, const tracking_record *rec, int *waiting)
{
    uint8_t data[RECORD_SIZE], msg[MESSAGE_HEADER_SIZE + RECORD_SIZE];
    record_encode(rec, data);
    size_t len = record_message_encode(o->sender_class, (uint32_t)o->kind, data, RECORD_SIZE, msg,
                                       sizeof msg);
    if (send_message(fd, o, msg, len)) {
        if (*waiting)
            fprintf(stderr, "trackfeed: sending to %s\n", o->socket_path);
        *waiting = 0;
    } else if (errno != EAGAIN && !*waiting) {
        fprintf(stderr, "trackfeed: waiting for the console at %s (%s)\n", o->socket_path,
                strerror(errno));
        *waiting = 1;
    }
    if (o->verbose) {
        // A name may fill its field without a terminator, so one byte is added for it before the
        // conversion. The UTF-8 text is given four bytes for each byte of the field.
        char cp1250[RECORD_NAME_SIZE + 1], name[4 * RECORD_NAME_SIZE];
        memcpy(cp1250, rec->name, RECORD_NAME_SIZE);
        cp1250[RECORD_NAME_SIZE] = 0;
        cp1250_to_utf8(cp1250, name, sizeof name);
        printf("%s az %.2f el %.2f dist %.0f\n", name, rec->azimuth, rec->elevation, rec->distance);
        fflush(stdout);
    }
}

// The day plan, when one is due, right behind a record: a console that knows
// only records takes it within its rate limit of that record and drops it,
// so the next record is never dropped in its place.
static void send_plan(int fd, const options *o, double elapsed_s)
{
    // Static to keep these buffers off the stack. That makes the function usable from one thread
    // only, which holds as run is its only caller.
    static plan_message plan;
    static uint8_t data[PLAN_DATA_MAX], msg[PLAN_MESSAGE_MAX];
    if (o->mode != FEED_ORBIT || !orbit_feed_plan_due(elapsed_s, &plan))
        return;
    size_t size = record_plan_encode(&plan, data);
    size_t len = record_message_encode(o->sender_class, PLAN_KIND_TAG, data, (uint32_t)size, msg, sizeof msg);
    // Unlike a record, a plan that does not go is mentioned only with --verbose, and `waiting` is
    // not touched: the record just before it has already reported the state of the socket.
    if (len && !send_message(fd, o, msg, len) && o->verbose)
        fprintf(stderr, "trackfeed: the plan did not go to %s (%s)\n", o->socket_path, strerror(errno));
}

// One carry is enough: both parts are below a second, so their sum is below two. 0.7 s plus 500 ms
// gives 1200000000 ns, which becomes one second more and 200000000 ns.
static void add_ms(timespec *t, long ms)
{
    t->tv_sec += ms / 1000;
    t->tv_nsec += (ms % 1000) * 1000000L;
    if (t->tv_nsec >= 1000000000L) {
        t->tv_sec++;
        t->tv_nsec -= 1000000000L;
    }
}

static int run(const options *o)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("trackfeed: socket");
        return 1;
    }
    // Each deadline is the previous one plus the rate, not the time of waking plus the rate, so
    // delays do not add up. After a late record the next sleeps return at once until the loop has
    // caught up. Being monotonic, it is not disturbed when the wall clock is set.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    int waiting = 0;
    fprintf(stderr, "trackfeed: sending to %s\n", o->socket_path);
    // The record's time comes from its number, not from a clock: at 500 ms, record 3 is for 1.5 s
    // after the start. A count of 0 means no limit.
    for (long n = 0; !stop_requested && (!o->count || n < o->count); n++) {
        tracking_record rec;
        if (!build_record(o, (double)n * o->rate_ms / 1000.0, &rec))
            break;
        send_record(fd, o, &rec, &waiting);
        send_plan(fd, o, (double)n * o->rate_ms / 1000.0);
        if (reload_requested && o->mode == FEED_ORBIT) {
            // Cleared before the reload, so a SIGHUP that arrives during it sets the flag again
            // and leads to another reload instead of being lost.
            reload_requested = 0;
            orbit_feed_reload_schedule();
        }
        // Leaves before the sleep, so the program ends right after its last record and not one
        // interval later.
        if (o->count && n + 1 >= o->count)
            break;
        add_ms(&deadline, o->rate_ms);
        // clock_nanosleep returns its error instead of setting errno. After a SIGHUP the sleep
        // goes on to the same absolute deadline, so the signal does not shift the records; the
        // reload then follows the next record. SIGINT and SIGTERM end the wait at once.
        while (!stop_requested &&
               clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
    close(fd);
    return 0;
}

int main(int argc, char **argv)
{
    options o;
    default_options(&o);
    int status = 0;
    if (!parse_args(argc, argv, &o, &status))
        return status;
    double table_hours = 0;
    if (!parse_passes(&o, &table_hours)) {
        fprintf(stderr, "trackfeed: bad option or value: --passes %s (%s)\n", o.passes_arg,
                o.mode == FEED_ORBIT ? "hours, at most 744" : "a count of passes, 1 to 1000000");
        return 2;
    }
    // Past a file size limit a write fails (EFBIG, said and survived) instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
    // Comes before the socket and the handlers, so a table, a plan or a bad option ends the
    // program here with the status set by start_orbit_feed.
    if (o.mode == FEED_ORBIT && !start_orbit_feed(&o, table_hours, &status))
        return status;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // SIGHUP is caught in every mode, although only orbit mode acts on it; its default action
    // would end a simulated feed.
    sa.sa_handler = on_hangup;
    sigaction(SIGHUP, &sa, nullptr);
    int result = run(&o);
    orbit_feed_close();
    return result;
}

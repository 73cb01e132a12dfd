// Measures the orbit code and trackfeed's use of it: propagations per second
// (beside python3-sgp4's array propagator on the same sets and times, in the
// same run), reading a whole catalogue (30000 sets) as TLE and as OMM JSON,
// CSV and XML (time, and the peak memory of a process that does only that),
// trackfeed's pass table for a day over 200 satellites, the passes of those
// satellites against python3-skyfield's find_events (both timed in the same
// run, the events matched to a second), the day plan of 10000 satellites
// (time and peak memory), the first record after start with a catalogue of
// 60000 sets, and trackfeed's CPU while it follows a pass at its default rate.
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/bench_clock.h"
#include "orbit/omm.h"
#include "orbit/passes.h"
#include "orbit/sgp4.h"
#include "orbit/tle.h"
#include "tests/trackfeed_child.h"

static const char *EXAMPLES = ZENDRO_SOURCE_DIR "/examples/satellites.tle";
static const char *QTH = "50.0755,14.4378,300";

// The same sets and times the Python side is given: `times` instants spread
// over a day either side of the epoch.
static double bench_propagate(const tle_file *f, int times)
{
    std::vector<sgp4_state> sats(f->count);
    for (size_t i = 0; i < f->count; i++)
        sgp4_init(&f->entries[i].elements, &sats[i]);
    double sum = 0, r[3], v[3];
    int error;
    double t0 = bench_seconds();
    for (size_t i = 0; i < f->count; i++) {
        for (int k = 0; k < times; k++) {
            sgp4_propagate(&sats[i], -1440.0 + 2880.0 * k / times, r, v, &error);
            sum += r[0];
        }
    }
    double dt = bench_seconds() - t0;
    if (!isfinite(sum))
        fprintf(stderr, "bench_orbit: a propagation failed\n");
    return (double)f->count * times / dt;
}

// python3-sgp4's SatrecArray on the same sets and times; answers its rate and
// whether its compiled propagator was there.
static double bench_reference(int times, int *accelerated)
{
    char cmd[2048];
    snprintf(cmd, sizeof cmd,
             "/usr/bin/python3 -c '\n"
             "import time, numpy\n"
             "from sgp4.api import Satrec, SatrecArray, accelerated\n"
             "L = [l.rstrip() for l in open(\"%s\") if l.startswith((\"1 \", \"2 \"))]\n"
             "sats = [Satrec.twoline2rv(a, b) for a, b in zip(L[0::2], L[1::2])]\n"
             "s = sats[0]\n"
             "fr = s.jdsatepochF + numpy.linspace(-1.0, 1.0, %d, endpoint=False)\n"
             "jd = numpy.full(fr.shape, s.jdsatepoch)\n"
             "t0 = time.perf_counter(); e, r, v = SatrecArray(sats).sgp4(jd, fr); dt = time.perf_counter() - t0\n"
             "print(len(sats) * len(fr) / dt, int(accelerated))\n'",
             EXAMPLES, times);
    FILE *p = popen(cmd, "r");
    double rate = 0;
    if (!p || fscanf(p, "%lf %d", &rate, accelerated) != 2)
        rate = 0;
    if (p)
        pclose(p);
    return rate;
}

static char checksum(const char *line)
{
    int sum = 0;
    for (int i = 0; i < 68; i++)
        sum += line[i] >= '0' && line[i] <= '9' ? line[i] - '0' : line[i] == '-';
    return (char)('0' + sum % 10);
}

// Satellite `k` of a made-up catalogue: an example low orbit, its node and
// anomaly spread, its catalogue number `first` + k.
static tle_entry spread(const tle_file *f, int k, long first)
{
    std::vector<const tle_entry *> leo;
    for (size_t i = 0; i < f->count; i++)
        if (f->entries[i].mean_motion > 11.0)
            leo.push_back(&f->entries[i]);
    tle_entry e = *leo[(size_t)k % leo.size()];
    e.catalog = first + k;
    e.raan_deg = fmod(e.raan_deg + k * 7.3, 360.0);
    e.mean_anomaly_deg = fmod(e.mean_anomaly_deg + k * 37.1, 360.0);
    e.revolution = k % 100000;
    e.elements.bstar = 1e-4;  // as the TLE lines below write them
    e.ndot = 1e-5;
    snprintf(e.name, sizeof e.name, "SAT %d", k);
    return e;
}

static void write_tle(FILE *out, const tle_entry *e)
{
    char l1[80], l2[80];
    snprintf(l1, sizeof l1, "1 %05ldU 26001A   %02d%012.8f  .00001000  00000-0  10000-3 0  999 ", e->catalog,
             e->epoch_year % 100, e->epoch_day);
    snprintf(l2, sizeof l2, "2 %05ld %8.4f %8.4f %07ld %8.4f %8.4f %11.8f%5ld ", e->catalog, e->inclination_deg,
             e->raan_deg, lround(e->eccentricity * 1e7), e->arg_perigee_deg, e->mean_anomaly_deg, e->mean_motion,
             e->revolution);
    l1[68] = checksum(l1);
    l2[68] = checksum(l2);
    fprintf(out, "%s\n%.69s\n%.69s\n", e->name, l1, l2);
}

// The OMM fields of a set, in the order the sources write them, as text.
static std::vector<std::pair<const char *, std::string>> omm_fields(const tle_entry *e)
{
    double day = floor(e->epoch_day), s = (e->epoch_day - day) * 86400.0;
    char epoch[48], v[8][32];
    snprintf(epoch, sizeof epoch, "%04d-%03dT%02d:%02d:%09.6f", e->epoch_year, (int)day, (int)(s / 3600),
             (int)fmod(s / 60, 60), fmod(s, 60));
    const double numbers[] = {e->mean_motion, e->eccentricity, e->inclination_deg, e->raan_deg,
                              e->arg_perigee_deg, e->mean_anomaly_deg, e->elements.bstar, e->ndot};
    for (int i = 0; i < 8; i++)
        snprintf(v[i], sizeof v[i], "%.8g", numbers[i]);
    return {{"OBJECT_NAME", e->name}, {"OBJECT_ID", "2026-001A"}, {"EPOCH", epoch}, {"MEAN_MOTION", v[0]},
            {"ECCENTRICITY", v[1]}, {"INCLINATION", v[2]}, {"RA_OF_ASC_NODE", v[3]}, {"ARG_OF_PERICENTER", v[4]},
            {"MEAN_ANOMALY", v[5]}, {"EPHEMERIS_TYPE", "0"}, {"CLASSIFICATION_TYPE", "U"},
            {"NORAD_CAT_ID", std::to_string(e->catalog)}, {"ELEMENT_SET_NO", "999"},
            {"REV_AT_EPOCH", std::to_string(e->revolution)}, {"BSTAR", v[6]}, {"MEAN_MOTION_DOT", v[7]},
            {"MEAN_MOTION_DDOT", "0"}};
}

// A catalogue of `n` sets, in the layout the path's ending names (tle, json, csv, xml).
static int write_catalogue(const tle_file *f, int n, long first, const std::string &path)
{
    std::string layout = path.substr(path.rfind('.') + 1);
    FILE *out = fopen(path.c_str(), "w");
    if (!out)
        return 0;
    fputs(layout == "json" ? "[\n" : layout == "xml" ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ndm>\n" : "",
          out);
    for (int k = 0; k < n; k++) {
        tle_entry e = spread(f, k, first);
        if (layout == "tle") {
            write_tle(out, &e);
            continue;
        }
        auto fields = omm_fields(&e);
        for (size_t i = 0; layout == "csv" && k == 0 && i < fields.size(); i++)
            fprintf(out, "%s%s", fields[i].first, i + 1 < fields.size() ? "," : "\r\n");
        fputs(layout == "json" ? " {" : layout == "xml" ? "<omm><body><segment><data>" : "", out);
        for (size_t i = 0; i < fields.size(); i++) {
            const char *name = fields[i].first, *value = fields[i].second.c_str();
            if (layout == "json")
                fprintf(out, "%s\"%s\": \"%s\"", i ? ", " : "", name, value);
            else if (layout == "csv")
                fprintf(out, "%s%s", value, i + 1 < fields.size() ? "," : "\r\n");
            else
                fprintf(out, "<%s>%s</%s>", name, value, name);
        }
        fputs(layout == "json" ? (k + 1 < n ? "},\n" : "}\n") : layout == "xml" ? "</data></segment></body></omm>\n" : "",
              out);
    }
    fputs(layout == "json" ? "]\n" : layout == "xml" ? "</ndm>\n" : "", out);
    return fclose(out) == 0;
}

// 200 satellites of the pass table.
static int write_200(const tle_file *f, const char *path)
{
    return write_catalogue(f, 200, 80000, path);
}

// `bench_orbit --read FILE`: reads the file as trackfeed does and prints the
// sets and the seconds it took; run as a process of its own, so that its
// peak memory is the reading's.
static int read_only(const char *path)
{
    tle_file f;
    double t0 = bench_seconds();
    omm_load_file(path, &f);
    printf("%zu %.6f\n", f.count, bench_seconds() - t0);
    tle_file_free(&f);
    return 0;
}

// Runs `bench_orbit --read path`; answers its seconds, sets and peak memory (MB).
static double timed_read(const char *self, const std::string &path, size_t *sets, double *peak_mb)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        execl(self, self, "--read", path.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(p[1]);
    char buf[128] = "";
    ssize_t n = read(p[0], buf, sizeof buf - 1);
    close(p[0]);
    int status;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    double seconds = -1;
    buf[n > 0 ? n : 0] = 0;
    if (sscanf(buf, "%zu %lf", sets, &seconds) != 2)
        return -1;
    *peak_mb = ru.ru_maxrss / 1024.0;
    return seconds;
}

// A catalogue of 30000 sets in each layout: the best of three readings, and
// the peak memory above that of reading an empty file.
static void bench_catalogue(const char *self, const tle_file *f, const char *dir)
{
    const int n = 30000;
    size_t sets;
    double base_mb = 0;
    timed_read(self, "/dev/null", &sets, &base_mb);
    for (const char *layout : {"tle", "json", "csv", "xml"}) {
        std::string path = std::string(dir) + "/catalogue." + layout;
        write_catalogue(f, n, 1, path);
        struct stat st;
        stat(path.c_str(), &st);
        double best = INFINITY, peak = 0, mb;
        for (int run = 0; run < 3; run++) {
            double t = timed_read(self, path, &sets, &mb);
            if (t >= 0 && t < best) {
                best = t;
                peak = mb;
            }
        }
        printf("read %d sets as %s: %zu read in %.1f ms, peak memory %.1f MB above %.1f MB (file %.1f MB)\n", n,
               layout, sets, best * 1e3, peak - base_mb, base_mb, st.st_size / 1048576.0);
        unlink(path.c_str());
    }
}

// Runs trackfeed to its end; answers wall seconds, its CPU seconds in *cpu
// and its peak memory in MB in *peak_mb when given.
static double run_trackfeed(const std::vector<std::string> &args, int drain_fd, double *cpu,
                            double *peak_mb = nullptr)
{
    fflush(stdout);  // or the child would print what is still buffered
    int null = open("/dev/null", O_WRONLY);
    double t0 = bench_seconds();
    pid_t pid = trackfeed_spawn(args, null);
    close(null);
    int status;
    struct rusage ru;
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &ru);
        if (done == pid)
            break;
        pollfd p = {drain_fd, POLLIN, 0};
        if (poll(&p, drain_fd >= 0 ? 1 : 0, 20) > 0) {
            char buf[4096];
            (void)!recv(drain_fd, buf, sizeof buf, 0);
        }
    }
    *cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    if (peak_mb)
        *peak_mb = ru.ru_maxrss / 1024.0;
    return bench_seconds() - t0;
}

// One rise (0), culmination (1) or set (2) of a satellite, Unix seconds.
struct pass_event {
    long catalog;
    int kind;
    double t;
};

// The events of the sets in `path` over a day from `from`, as
// python3-skyfield's find_events gives them (its seconds in *seconds), and
// the same with each rise and set refined by the secant method on
// skyfield's own elevation until it stands still (*refined). find_events
// refines all its brackets of rise and set together and stops when the
// first of them is half a second wide, so the others, which started wider,
// are left up to several seconds late. The window is given as UTC dates:
// ts.utc(1970, 1, 1, 0, 0, unix) would count the leap seconds of the years
// since and start the window 27 s early.
static std::vector<pass_event> reference_events(const char *path, double from, double *seconds,
                                                std::vector<pass_event> *refined)
{
    char cmd[4096];
    snprintf(cmd, sizeof cmd,
             "/usr/bin/python3 -c '\n"
             "import time, datetime, numpy\n"
             "from skyfield.api import load, EarthSatellite, wgs84\n"
             "ts = load.timescale(builtin=True)\n"
             "L = [l.rstrip() for l in open(\"%s\")]\n"
             "sats = [EarthSatellite(L[i + 1], L[i + 2], L[i], ts) for i in range(0, len(L) - 2, 3)]\n"
             "here = wgs84.latlon(50.0755, 14.4378, elevation_m=300)\n"
             "utc = lambda u: ts.from_datetime(datetime.datetime.fromtimestamp(u, datetime.timezone.utc))\n"
             "t0 = utc(%.3f); t1 = utc(%.3f)\n"
             "start = time.perf_counter()\n"
             "found = [(s, s.find_events(here, t0, t1, altitude_degrees=0.0)) for s in sats]\n"
             "print(time.perf_counter() - start)\n"
             "def up(s, jd): return (s - here).at(ts.tt_jd(jd)).altaz()[0].degrees\n"
             "def refine(s, b):\n"
             "    a = b - 1 / 86400.0; fa = up(s, a); fb = up(s, b)\n"
             "    for i in range(8):\n"
             "        c = numpy.where(fb != fa, b - fb * (b - a) / (fb - fa), b)\n"
             "        a, fa, b = b, fb, c; fb = up(s, b)\n"
             "    return b\n"
             "numpy.seterr(all=\"ignore\")\n"
             "for s, (t, e) in found:\n"
             "    jd = t.tt.copy(); ends = e != 1\n"
             "    if ends.any(): jd[ends] = refine(s, jd[ends])\n"
             "    for x, y, k in zip(t.utc_datetime(), ts.tt_jd(jd).utc_datetime(), e):\n"
             "        print(s.model.satnum, k, x.timestamp(), y.timestamp())\n'",
             path, from, from + 86400.0);
    std::vector<pass_event> out;
    FILE *p = popen(cmd, "r");
    *seconds = -1;
    if (p && fscanf(p, "%lf", seconds) == 1) {
        pass_event e, r;
        while (fscanf(p, "%ld %d %lf %lf", &e.catalog, &e.kind, &e.t, &r.t) == 4) {
            out.push_back(e);
            r.catalog = e.catalog, r.kind = e.kind;
            refined->push_back(r);
        }
    }
    if (p)
        pclose(p);
    return out;
}

// How many of `events` have one of `among` within a second.
static size_t matched(const std::vector<pass_event> &events, const std::vector<pass_event> &among)
{
    size_t n = 0;
    for (const pass_event &e : events) {
        for (const pass_event &o : among)
            if (o.catalog == e.catalog && o.kind == e.kind && fabs(o.t - e.t) <= 1.0) {
                n++;
                break;
            }
    }
    return n;
}

// The passes of the sets in `path` over a day from `from` as trackfeed finds
// them, timed, against find_events: how many of its events ours match within
// a second, as it gives them and refined; and how many of our events within
// the window (a pass under way at the start has its rise before it) the
// refined ones match.
static void bench_against_reference(const char *path, double from)
{
    tle_file f;
    topo_station st;
    if (!tle_load_file(path, &f) || !topo_station_parse(QTH, &st))
        return;
    std::vector<sgp4_state> sats(f.count);
    for (size_t i = 0; i < f.count; i++)
        sgp4_init(&f.entries[i].elements, &sats[i]);
    std::vector<pass_event> ours, ours_within;
    pass_info found[256];
    double t0 = bench_seconds();
    for (size_t i = 0; i < f.count; i++) {
        size_t n = passes_find(&sats[i], &st, 0.0, from, from + 86400.0, found, 256);
        for (size_t k = 0; k < n; k++)
            for (int kind = 0; kind < 3; kind++)
                ours.push_back({f.entries[i].catalog, kind, kind == 0 ? found[k].aos : kind == 1 ? found[k].tca
                                                                                            : found[k].los});
    }
    double our_s = bench_seconds() - t0, their_s;
    for (const pass_event &o : ours)
        if (o.t >= from && o.t <= from + 86400.0)
            ours_within.push_back(o);
    std::vector<pass_event> refined, theirs = reference_events(path, from, &their_s, &refined);
    printf("passes 24 h, %zu satellites %.3f s; python3-skyfield find_events %.3f s; ratio %.1f; "
           "%zu of its %zu events within 1 s, %zu refined; %zu of our %zu in the window\n",
           f.count, our_s, their_s, our_s > 0 ? their_s / our_s : 0.0, matched(theirs, ours), theirs.size(),
           matched(refined, ours), matched(ours_within, refined), ours_within.size());
    tle_file_free(&f);
}

// Seconds from starting trackfeed on `catalogue` to its first record.
static double first_record(const std::string &catalogue, const std::string &sock, int rx)
{
    fflush(stdout);
    double t0 = bench_seconds();
    pid_t pid = trackfeed_spawn({"--socket", sock, "--tle", catalogue, "--qth", QTH, "--at", "2026-12-21 12:00:00",
                                 "--count", "1"});
    double at = -1;
    for (int waited = 0; waited < 120000 && at < 0; waited += 20) {
        pollfd p = {rx, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[4096];
            (void)!recv(rx, buf, sizeof buf, 0);
            at = bench_seconds() - t0;
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return at;
}

int main(int argc, char **argv)
{
    if (argc == 3 && !strcmp(argv[1], "--read"))
        return read_only(argv[2]);
    tle_file f;
    if (!tle_load_file(EXAMPLES, &f)) {
        fprintf(stderr, "bench_orbit: cannot read %s\n", EXAMPLES);
        return 1;
    }
    if (argc == 4 && !strcmp(argv[1], "--catalogue"))  // the made-up catalogue of N sets, for a profiler
        return write_catalogue(&f, atoi(argv[2]), 1, argv[3]) ? 0 : 1;
    // --plan-rows: only the passes against the reference and the day plan
    int plan_rows = argc == 2 && !strcmp(argv[1], "--plan-rows");
    int accelerated = 0;
    if (!plan_rows) {
        double ours = bench_propagate(&f, 250000), theirs = bench_reference(4000, &accelerated);
        printf("propagations %.0f per second; python3-sgp4 SatrecArray %.0f per second (%s); ratio %.1f\n", ours,
               theirs, accelerated ? "compiled" : "pure Python: Debian's package has no compiled propagator",
               theirs > 0 ? ours / theirs : 0.0);
    }
    char dir[] = "/tmp/zendro-bench-orbit-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    if (!plan_rows)
        bench_catalogue(argv[0], &f, dir);
    std::string many = std::string(dir) + "/200.tle", sock = std::string(dir) + "/console.sock";
    write_200(&f, many.c_str());
    double cpu;
    double wall = run_trackfeed({"--tle", many, "--qth", QTH, "--at", "2026-12-21 12:00:00", "--passes", "24"}, -1,
                                &cpu);
    printf("pass table 24 h, 200 satellites %.2f s wall, %.2f s CPU\n", wall, cpu);
    bench_against_reference(many.c_str(), 1797854400.0);  // 2026-12-21 12:00:00 UTC
    std::string plan = std::string(dir) + "/10000.tle", sixty = std::string(dir) + "/60000.tle";
    write_catalogue(&f, 10000, 1, plan);
    double peak_mb;
    wall = run_trackfeed({"--tle", plan, "--qth", QTH, "--at", "2026-12-21 12:00:00", "--plan", "24"}, -1, &cpu,
                         &peak_mb);
    printf("day plan 24 h, 10000 satellites %.2f s wall, %.2f s CPU, peak memory %.1f MB\n", wall, cpu, peak_mb);
    unlink(plan.c_str());
    if (plan_rows) {
        unlink(many.c_str());
        rmdir(dir);
        tle_file_free(&f);
        return 0;
    }
    int rx = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, sock.c_str(), sock.size());
    bind(rx, (const sockaddr *)&a, sizeof a);
    write_catalogue(&f, 60000, 1, sixty);
    printf("first record, 60000 sets %.2f s after start\n", first_record(sixty, sock, rx));
    unlink(sixty.c_str());
    int records = argc > 1 ? atoi(argv[1]) : 41;  // at 500 ms: 20 s
    wall = run_trackfeed({"--socket", sock, "--tle", EXAMPLES, "--qth", QTH, "--sat", "25544", "--at",
                          "2026-12-21 15:02:00", "--count", std::to_string(records)},
                         rx, &cpu);
    printf("trackfeed during a pass %.3f %% of one core (%.3f s CPU in %.1f s, a record every 500 ms)\n",
           100.0 * cpu / wall, cpu, wall);
    close(rx);
    unlink(sock.c_str());
    unlink(many.c_str());
    rmdir(dir);
    tle_file_free(&f);
    return 0;
}

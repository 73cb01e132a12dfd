// Measures the orbit code and trackfeed's use of it: propagations per second
// (beside python3-sgp4's array propagator on the same sets and times, in the
// same run), trackfeed's pass table for a day over 200 satellites, and
// trackfeed's CPU while it follows a pass at its default rate.
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"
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

// 200 satellites: the example low orbits with their nodes and anomalies spread.
static int write_200(const tle_file *f, const char *path)
{
    FILE *out = fopen(path, "w");
    if (!out)
        return 0;
    std::vector<const tle_entry *> leo;
    for (size_t i = 0; i < f->count; i++)
        if (f->entries[i].mean_motion > 11.0)
            leo.push_back(&f->entries[i]);
    for (int k = 0; k < 200 && !leo.empty(); k++) {
        const tle_entry *e = leo[k % leo.size()];
        char l1[80], l2[80];
        snprintf(l1, sizeof l1, "1 %05dU 26001A   %02d%012.8f  .00001000  00000-0  10000-3 0  999 ", 80000 + k,
                 e->epoch_year % 100, e->epoch_day);
        snprintf(l2, sizeof l2, "2 %05d %8.4f %8.4f %07ld %8.4f %8.4f %11.8f%5d ", 80000 + k, e->inclination_deg,
                 fmod(e->raan_deg + k * 7.3, 360.0), lround(e->eccentricity * 1e7), e->arg_perigee_deg,
                 fmod(e->mean_anomaly_deg + k * 37.1, 360.0), e->mean_motion, k);
        l1[68] = checksum(l1);
        l2[68] = checksum(l2);
        fprintf(out, "SAT %d\n%.69s\n%.69s\n", k, l1, l2);
    }
    return fclose(out) == 0;
}

// Runs trackfeed to its end; answers wall seconds, and its CPU seconds in *cpu.
static double run_trackfeed(const std::vector<std::string> &args, int drain_fd, double *cpu)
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
    return bench_seconds() - t0;
}

int main(int argc, char **argv)
{
    tle_file f;
    if (!tle_load_file(EXAMPLES, &f)) {
        fprintf(stderr, "bench_orbit: cannot read %s\n", EXAMPLES);
        return 1;
    }
    int accelerated = 0;
    double ours = bench_propagate(&f, 250000), theirs = bench_reference(4000, &accelerated);
    printf("propagations %.0f per second; python3-sgp4 SatrecArray %.0f per second (%s); ratio %.1f\n", ours,
           theirs, accelerated ? "compiled" : "pure Python: Debian's package has no compiled propagator",
           theirs > 0 ? ours / theirs : 0.0);

    char dir[] = "/tmp/zendro-bench-orbit-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string many = std::string(dir) + "/200.tle", sock = std::string(dir) + "/console.sock";
    write_200(&f, many.c_str());
    double cpu;
    double wall = run_trackfeed({"--tle", many, "--qth", QTH, "--at", "2026-12-21 12:00:00", "--passes", "24"}, -1,
                                &cpu);
    printf("pass table 24 h, 200 satellites %.2f s wall, %.2f s CPU\n", wall, cpu);

    int rx = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, sock.c_str(), sock.size());
    bind(rx, (const sockaddr *)&a, sizeof a);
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

// Measures the configuration readers: loading a large ElevationLimit.cfg and
// the L(a) lookup that the control cycle, the tracking input and the sky plot
// call many times a second.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "base/log.h"
#include "base/station.h"
#include "bench/bench_clock.h"
#include "config/elevation_limit.h"

// Writes a mask of `points` points (several on each azimuth when more than 360),
// with a comment line between every two statements.
static int write_mask(const char *path, int points)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return 0;
    for (int i = 0; i < points; i++)
        fprintf(f, "LIMIT = %d, %d\r\n; point %d\r\n", (int)((long)i * 360 / points), (i * 7) % 91, i);
    return fclose(f) == 0;
}

static void bench_mask(const char *folder, int points)
{
    char path[600];
    snprintf(path, sizeof path, "%s/ElevationLimit.cfg", folder);
    if (!write_mask(path, points)) {
        fprintf(stderr, "cannot write %s\n", path);
        exit(1);
    }
    double t0 = bench_seconds();
    int ok = elevation_limit_load();
    double t1 = bench_seconds();
    long sum = 0;
    const long lookups = 360000;
    for (long i = 0; i < lookups; i++)
        sum += elevation_limit_at((int16_t)(i % 360));
    double t2 = bench_seconds();
    printf("%6d points: load %s in %8.3f ms, L(a) %8.1f ns per lookup (checksum %ld)\n", points,
           ok ? "ok" : "FAILED", (t1 - t0) * 1e3, (t2 - t1) * 1e9 / (double)lookups, sum);
    unlink(path);
}

int main(void)
{
    char folder[] = "/tmp/zendro-bench-config-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    station_reset();
    snprintf(settings.program_folder, sizeof settings.program_folder, "%s", folder);
    log_set_path("/dev/null");
    log_init();
    static const int sizes[] = {4, 36, 360, 3600};
    for (int points : sizes)
        bench_mask(folder, points);
    elevation_limit_reset();
    log_flush();
    rmdir(folder);
    return 0;
}

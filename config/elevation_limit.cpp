// The elevation limit mask: the points of ElevationLimit.cfg in file order and
// the straight-line interpolation between them that gives L(a).
#include "config/elevation_limit.h"

#include <math.h>
#include <stdlib.h>

#include "base/log.h"
#include "base/paths.h"
#include "config/cfg.h"

enum {
    LIMIT_PATH_SIZE = 1000,
    LIMIT_AZIMUTH_MAX = 359,
    LIMIT_ELEVATION_MAX = 90,
    LIMIT_FULL_TURN = 360,
};

limit_point *limit_points;

static struct {
    limit_point *tail;
} limit;

void elevation_limit_reset(void)
{
    while (limit_points) {
        limit_point *next = limit_points->next;
        free(limit_points);
        limit_points = next;
    }
    limit.tail = nullptr;
}

static int limit_append(int64_t azimuth, int64_t elevation)
{
    limit_point *p = (limit_point *)malloc(sizeof *p);
    if (!p)
        return 0;
    p->azimuth = (uint16_t)azimuth;
    p->elevation = (uint16_t)elevation;
    p->next = nullptr;
    if (limit.tail)
        limit.tail->next = p;
    else
        limit_points = p;
    limit.tail = p;
    return 1;
}

// Parses the statement at the cursor and appends its point; on failure logs
// the line's message and answers 0.
static int limit_statement(void)
{
    int line = cfg_line_number();
    int64_t azimuth = 0, elevation = 0;
    const char *error = nullptr;
    if (!cfg_keyword("LIMIT"))
        error = "LIMIT: neznámé slovo na řídku %d\n";
    else if (!cfg_equals())
        error = "LIMIT: '=' očekáváno na řádku %d\n";
    else if (!cfg_integer(&azimuth))
        error = "LIMIT: chybná hodnota AZIMUT na řádku %d\n";
    else if (azimuth < 0 || azimuth > LIMIT_AZIMUTH_MAX)
        error = "LIMIT: hodnota AZIMUT je mimo rozsah 0-359 na řádku %d\n";
    else if (!cfg_comma())
        error = "LIMIT: očekává se čárka na řádku %d\n";
    else if (!cfg_integer(&elevation))
        error = "LIMIT: chybná hodnota ELEVACE na řádku %d\n";
    else if (elevation < 0 || elevation > LIMIT_ELEVATION_MAX)
        error = "LIMIT: hodnota ELEVACE je mimo rozsah na řádku %d\n";
    else if (!limit_append(azimuth, elevation))
        error = "LIMIT: nedostatek paměti na řádku %d\n";
    if (error) {
        log_printf(error, line);
        return 0;
    }
    return 1;
}

int elevation_limit_load(void)
{
    char path[LIMIT_PATH_SIZE];
    paths_find_config("ElevationLimit.cfg", path, sizeof path);
    return elevation_limit_load_path(path);
}

int elevation_limit_load_path(const char *path)
{
    elevation_limit_reset();
    if (!cfg_open(path)) {
        log_printf("MAIN: nemohu otevřít LIMIT konfigurační soubor, nebude omezení \"%s\".\n", path);
        return 0;
    }
    int ok = 1;
    while (ok && cfg_next_line())
        ok = limit_statement();
    cfg_close();
    return ok;
}

struct limit_segment {
    int x0, y0, x1, y1;
};

// The segment of the mask over `az`. The mask is a closed ring: beyond the last
// point it runs to the first point one turn on, and below the first point it
// comes from the last point one turn back, so a file need not start at 0.
static limit_segment limit_segment_at(int az)
{
    const limit_point *first = limit_points;
    if (az < first->azimuth) {
        const limit_point *last = first;
        while (last->next)
            last = last->next;
        return {last->azimuth - LIMIT_FULL_TURN, last->elevation, first->azimuth, first->elevation};
    }
    const limit_point *p = first, *n = first->next;
    while (n && az >= n->azimuth) {
        p = n;
        n = n->next;
    }
    if (n)
        return {p->azimuth, p->elevation, n->azimuth, n->elevation};
    // Every point was passed: p is the last one.
    return {p->azimuth, p->elevation, first->azimuth + LIMIT_FULL_TURN, first->elevation};
}

int16_t elevation_limit_at(int azimuth)
{
    if (!limit_points || !limit_points->next)
        return 0;
    int az = (azimuth % LIMIT_FULL_TURN + LIMIT_FULL_TURN) % LIMIT_FULL_TURN;
    limit_segment s = limit_segment_at(az);
    int value = s.y0 + (az - s.x0) * (s.y1 - s.y0) / (s.x1 - s.x0);
    if (value < 0)
        value = 0;
    if (value > LIMIT_ELEVATION_MAX)
        value = LIMIT_ELEVATION_MAX;
    return (int16_t)value;
}

int16_t elevation_limit_tenths(int azimuth_tenths)
{
    return (int16_t)(elevation_limit_at(azimuth_tenths / 10) * 10);
}

int16_t elevation_limit_nearest(double azimuth_deg)
{
    if (!isfinite(azimuth_deg))
        return elevation_limit_at(0);
    double a = fmod(azimuth_deg, 360.0);
    if (a < 0.0)
        a += 360.0;
    return elevation_limit_at((int)lround(a));
}

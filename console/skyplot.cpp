// The sky plot's geometry, click rule, limit region, strip, texts and blink,
// decided here without Qt so that the widget only paints.
#include "console/skyplot.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/hash.h"
#include "base/sky_angle.h"
#include "base/tenths.h"
#include "base/ui.h"
#include "console/control_dialog.h"

const skyplot_rgb SKYPLOT_BACKGROUND = {200, 200, 200};
const skyplot_rgb SKYPLOT_ACTUAL = {233, 46, 46};
const skyplot_rgb SKYPLOT_WANTED = {111, 161, 13};
const skyplot_rgb SKYPLOT_GRID = {100, 100, 100};
const skyplot_rgb SKYPLOT_LIMIT = {100, 0, 0};
const skyplot_rgb SKYPLOT_BADGE = {244, 214, 0};
const skyplot_rgb SKYPLOT_BLACK = {0, 0, 0};
const skyplot_rgb SKYPLOT_HISTORY_NONE = {96, 106, 121};
const skyplot_rgb SKYPLOT_HISTORY_LOW = {233, 222, 22};
const skyplot_rgb SKYPLOT_HISTORY_USABLE = {90, 233, 29};

const char SKYPLOT_ACTUAL_TITLE[] = "Reálná";
const char SKYPLOT_WANTED_TITLE[] = "Žádaná";
const char SKYPLOT_PARK_BADGE[] = " PARK ";
const char SKYPLOT_READOUT_AZIM[] = "A:";
const char SKYPLOT_READOUT_ELEV[] = "E:";

enum {
    LIMIT_CLOSING_AZIMUTH = 361,  // the last limit point pairs with itself here
    HISTORY_LENGTH = RECEPTION_SECONDS,
};

// Sub-steps of a limit region by the azimuth span of its two ends; wider
// spans take LIMIT_STEPS_WIDE.
static const struct {
    int below;  // span in degrees below which this row applies
    int steps;
} LIMIT_STEPS[] = {{10, 3}, {50, 10}};
static const int LIMIT_STEPS_WIDE = 20;

// The elevation labels: at (x + dx, y + dy) of the point (azimuth, e) for
// e = 0, 10, ..., last.
static const struct {
    double azimuth;
    const char *format;
    int last;
    int dx, dy;
} LABEL_ROWS[] = {
    {180, "%d°", 90, 6, -15},
    {90, "%2d°", 70, -17, -12},
    {270, "%2d°", 70, 5, -11},
    {0, "%2d°", 80, 6, -11},
};

// What each layer of the plot showed at the last refresh, by the station
// values it is drawn from.
enum { SKYPLOT_LAYERS = 5 };

static struct {
    skyplot_geometry geom;
    int dragging;
    int blink;
    int shown_once;
    uint64_t shown[SKYPLOT_LAYERS];
} S;

void skyplot_reset(void)
{
    memset(&S, 0, sizeof S);
}

static uint64_t hash_values(const int32_t *values, size_t count)
{
    return hash_bytes(HASH_START, values, count * sizeof *values);
}

// The strip shows the pens of the last 270 seconds, not the index itself.
static uint64_t skyplot_strip_key(void)
{
    skyplot_strip_pen pens[SKYPLOT_STRIP_SECONDS];
    skyplot_strip_pens(pens);
    return hash_bytes(HASH_START, pens, sizeof pens);
}

unsigned skyplot_refresh_changes(void)
{
    const int32_t actual[] = {station.antenna.azimuth_tenths, station.antenna.elevation_tenths};
    const int32_t wanted[] = {station.antenna.wanted_azimuth_tenths, station.antenna.wanted_elevation_tenths};
    const int32_t badge[] = {station.operation.safe_mode};
    // A shown satellite is in at every refresh (below), so its layer changes
    // otherwise only when it appears or goes: what it is drawn from need not
    // be watched.
    const int32_t satellite[] = {station.tracking.satellite_name[0] != '\0'};
    const uint64_t now[SKYPLOT_LAYERS] = {hash_values(actual, 2), hash_values(wanted, 2), hash_values(badge, 1),
                                          hash_values(satellite, 1), skyplot_strip_key()};
    unsigned changed = 0;
    for (int i = 0; i < SKYPLOT_LAYERS; i++)
        if (!S.shown_once || now[i] != S.shown[i])
            changed |= 1u << i;
    if (station.tracking.satellite_name[0])
        changed |= SKYPLOT_CHANGED_SATELLITE;  // its marker blinks on every refresh
    S.shown_once = 1;
    memcpy(S.shown, now, sizeof now);
    return changed;
}

void skyplot_set_size(int client_w, int client_h)
{
    skyplot_geometry *g = &S.geom;
    g->W = client_w > 0 ? client_w : 0;
    g->H = client_h - SKYPLOT_STRIP_HEIGHT > 0 ? client_h - SKYPLOT_STRIP_HEIGHT : 0;
    g->cx = g->W / 2;
    g->cy = g->H / 2;
    g->Rx = g->W * SKYPLOT_HORIZON_PERCENT / 200;
    g->Ry = g->H * SKYPLOT_HORIZON_PERCENT / 200;
}

const skyplot_geometry *skyplot_geom(void)
{
    return &S.geom;
}

// Truncation toward zero that cannot overflow: NaN gives 0, huge values the
// nearest end of the 32-bit range.
static long trunc_safe(double v)
{
    if (!(v == v)) return 0;
    if (v > 2147483647.0) return 2147483647L;
    if (v < -2147483648.0) return -2147483647L - 1;
    return (long)v;
}

int skyplot_round(double x)
{
    long v = trunc_safe(x + 0.5);
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return (int)v;
}

skyplot_point skyplot_to_pixel(double azimuth, double elevation)
{
    const skyplot_geometry *g = &S.geom;
    double t = 360 - azimuth + 90;
    if (t >= 360) t -= 360;
    double phi = -t / 180 * PI_SKY_PLOT;
    double x = g->W / 2 + cos(phi) * (90 - elevation) * g->Rx / 90;
    double y = g->H / 2 + sin(phi) * (90 - elevation) * g->Ry / 90;
    skyplot_point p;
    p.x = (int)(uint16_t)(trunc_safe(x) & 0xFFFF);
    p.y = (int)(uint16_t)(trunc_safe(y) & 0xFFFF);
    return p;
}

void skyplot_from_pixel(int x, int y, double *azimuth, double *elevation, double *raw)
{
    const skyplot_geometry *g = &S.geom;
    double dx = x - g->cx;
    double dy = g->cy - y;
    double alpha = atan2(dy, dx) / PI_SKY_PLOT * 180 - 90;
    if (alpha < 0) alpha += 360;
    double ex = dx == 0 ? 0 : g->Rx > 0 ? dx / g->Rx : INFINITY;
    double ey = dy == 0 ? 0 : g->Ry > 0 ? dy / g->Ry : INFINITY;
    double r = 90 - 90 * sqrt(ex * ex + ey * ey);
    if (azimuth) *azimuth = 360 - alpha;
    if (elevation) *elevation = r < 0 ? 0 : r;
    if (raw) *raw = r;
}

int skyplot_activation_allows(uint32_t now)
{
    return dialog_values.activated &&
           (uint32_t)(now - dialog_values.activate_tick_ms) > (uint32_t)SKYPLOT_ACTIVATION_MS;
}

static void write_edit(int id, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    ui.set_text(id, text);
}

// The rule shared by a press and a drag: outside the horizon the forbidden
// cursor and no target; inside, once the dialog has settled, the target.
static skyplot_mouse aim(int x, int y, uint32_t now)
{
    skyplot_mouse m = {SKYPLOT_CURSOR_KEEP, 0};
    double az, el, raw;
    skyplot_from_pixel(x, y, &az, &el, &raw);
    if (raw < 0) {
        m.cursor = SKYPLOT_CURSOR_FORBIDDEN;
        return m;
    }
    m.repaint = 1;
    if (!skyplot_activation_allows(now)) return m;
    int a = skyplot_round(az);
    station.manual.azimuth_deg = (int16_t)(a == 360 ? 0 : a);
    station.manual.elevation_deg = (int16_t)skyplot_round(el);
    write_edit(UI_EDIT_AZIM, station.manual.azimuth_deg);
    write_edit(UI_EDIT_ELEV, station.manual.elevation_deg);
    station.manual.changed = 1;
    m.cursor = SKYPLOT_CURSOR_TARGET;
    return m;
}

skyplot_mouse skyplot_press(int x, int y, uint32_t now)
{
    skyplot_mouse none = {SKYPLOT_CURSOR_KEEP, 0};
    if (station.operation.automatic) return none;
    S.dragging = 1;
    skyplot_mouse m = aim(x, y, now);
    m.repaint = 0;  // a press repaints with the next refresh
    return m;
}

skyplot_mouse skyplot_move(uint16_t x, uint16_t y, uint32_t now)
{
    skyplot_mouse none = {SKYPLOT_CURSOR_KEEP, 0};
    if (!S.dragging) return none;
    return aim(x, y, now);
}

skyplot_mouse skyplot_release(void)
{
    skyplot_mouse m = {SKYPLOT_CURSOR_KEEP, 0};
    if (!S.dragging) return m;
    S.dragging = 0;
    m.cursor = SKYPLOT_CURSOR_ARROW;
    return m;
}

int skyplot_dragging(void)
{
    return S.dragging;
}

static int limit_steps(int span)
{
    if (span < 0) span = -span;
    for (size_t i = 0; i < sizeof LIMIT_STEPS / sizeof LIMIT_STEPS[0]; i++)
        if (span < LIMIT_STEPS[i].below) return LIMIT_STEPS[i].steps;
    return LIMIT_STEPS_WIDE;
}

struct limit_frame {
    double cx, cy, R;
};

static skyplot_point limit_at(const limit_frame *f, double theta, double r)
{
    skyplot_point p;
    p.x = (int)trunc_safe(f->cx + cos(theta) * r);
    p.y = (int)trunc_safe(f->cy - sin(theta) * r);
    return p;
}

// The region is circular with the vertical horizon radius, centred between the
// horizon's top and bottom points, even where the rings are elliptical.
static limit_frame limit_frame_now(void)
{
    skyplot_point top = skyplot_to_pixel(0, 0);
    skyplot_point bottom = skyplot_to_pixel(180, 0);
    limit_frame f;
    f.R = (bottom.y - top.y) / 2;
    f.cx = top.x;
    f.cy = (top.y + bottom.y) / 2;
    return f;
}

int skyplot_limit_outline(const limit_point *p, skyplot_point *out)
{
    if (!p) return 0;
    int az0 = p->azimuth, el0 = p->elevation;
    int az1 = p->next ? (int)p->next->azimuth : (int)LIMIT_CLOSING_AZIMUTH;
    int el1 = p->next ? p->next->elevation : p->elevation;
    limit_frame f = limit_frame_now();
    double ts = (90.0 - az0) / 180 * PI_PASS_GEOMETRY, rs = (90.0 - el0) * f.R / 90;
    double te = (90.0 - az1) / 180 * PI_PASS_GEOMETRY, re = (90.0 - el1) * f.R / 90;
    if (ts > te) {
        double t = ts; ts = te; te = t;
        t = rs; rs = re; re = t;
    }
    int n = limit_steps(az1 - az0);
    double dt = (te - ts) / n, dr = (re - rs) / n;
    int count = 0;
    out[count++] = limit_at(&f, ts, f.R);
    for (int i = 0; i <= n; i++) {
        double r = rs + i * dr;
        if (r < 0) r = 0;
        if (r > f.R) r = f.R;
        out[count++] = limit_at(&f, i == n ? te : ts + i * dt, r);
    }
    for (int i = 0; i <= n; i++)
        out[count++] = limit_at(&f, i == n ? ts : te - i * dt, f.R);
    out[count++] = limit_at(&f, ts, f.R);
    return count;
}

static int skyplot_up(const track_point &p)
{
    return p.elevation / 1000 >= 0;  // false for NaN too
}

// The points from `first` up to the first one below the horizon.
static int skyplot_track_run(const track_point *track, int first, skyplot_point *out)
{
    int count = 0;
    for (int i = first; i < TRACK_POINTS && skyplot_up(track[i]); i++)
        out[count++] = skyplot_to_pixel(track[i].azimuth / 1000, track[i].elevation / 1000);
    return count;
}

int skyplot_track_line(const track_point *track, skyplot_point *out)
{
    return skyplot_track_run(track, 0, out);
}

int skyplot_coming_track_line(const track_point *track, skyplot_point *out)
{
    int first = 0;
    while (first < TRACK_POINTS && !skyplot_up(track[first]))
        first++;
    return skyplot_track_run(track, first, out);
}

void skyplot_strip_pens(skyplot_strip_pen out[SKYPLOT_STRIP_SECONDS])
{
    skyplot_strip_pen pen = SKYPLOT_PEN_OUTLINE;
    int i = station.history.reception_index % HISTORY_LENGTH;
    for (int k = 0; k < SKYPLOT_STRIP_SECONDS; k++) {
        i = i == 0 ? HISTORY_LENGTH - 1 : i - 1;
        uint8_t v = station.history.reception[i];
        if (v <= SKYPLOT_PEN_USABLE) pen = (skyplot_strip_pen)v;
        out[k] = pen;
    }
}

skyplot_rgb skyplot_strip_colour(skyplot_strip_pen pen)
{
    switch (pen) {
    case SKYPLOT_PEN_NONE: return SKYPLOT_HISTORY_NONE;
    case SKYPLOT_PEN_LOW: return SKYPLOT_HISTORY_LOW;
    case SKYPLOT_PEN_USABLE: return SKYPLOT_HISTORY_USABLE;
    case SKYPLOT_PEN_OUTLINE: break;
    }
    return SKYPLOT_BLACK;
}

void skyplot_position_text(char *out, size_t size, char axis, int16_t tenths, int wanted)
{
    if (wanted && tenths == NO_WANTED_POSITION) {
        snprintf(out, size, "%c: N/A", axis);
        return;
    }
    char text[24];
    tenths_text(text, sizeof text, tenths);
    // A positive angle stands in a column of five; a negative one, which only a
    // broken position gives, does not.
    snprintf(out, size, tenths < 0 ? "%c:%s°" : "%c:%5s°", axis, text);
}

void skyplot_readout_text(char *out, size_t size, int degrees)
{
    snprintf(out, size, "%03d°   ", degrees);
}

void skyplot_readout(int x, int y, int *azimuth, int *elevation)
{
    double az, el;
    skyplot_from_pixel(x, y, &az, &el, nullptr);
    int a = skyplot_round(az);
    *azimuth = a == 360 ? 0 : a;
    *elevation = skyplot_round(el);
}

skyplot_rgb skyplot_colorref(uint32_t colorref)
{
    skyplot_rgb c;
    c.r = (uint8_t)(colorref & 0xFF);
    c.g = (uint8_t)((colorref >> 8) & 0xFF);
    c.b = (uint8_t)((colorref >> 16) & 0xFF);
    return c;
}

skyplot_rgb skyplot_blink_colour(void)
{
    uint32_t c = station.tracking.track_color;
    return skyplot_colorref(S.blink ? c : c ^ SKYPLOT_BLINK_XOR);
}

skyplot_rgb skyplot_blink_next(void)
{
    S.blink = !S.blink;
    return skyplot_blink_colour();
}

int skyplot_elevation_labels(skyplot_label *out)
{
    int count = 0;
    for (size_t row = 0; row < sizeof LABEL_ROWS / sizeof LABEL_ROWS[0]; row++) {
        for (int e = 0; e <= LABEL_ROWS[row].last && count < SKYPLOT_LABELS_MAX;
             e += SKYPLOT_RING_STEP) {
            skyplot_point p = skyplot_to_pixel(LABEL_ROWS[row].azimuth, e);
            out[count].at.x = p.x + LABEL_ROWS[row].dx;
            out[count].at.y = p.y + LABEL_ROWS[row].dy;
            snprintf(out[count].text, sizeof out[count].text, LABEL_ROWS[row].format, e);
            count++;
        }
    }
    return count;
}

void skyplot_ring_box(int elevation, skyplot_point *top_left, skyplot_point *bottom_right)
{
    top_left->x = skyplot_to_pixel(270, elevation).x;
    top_left->y = skyplot_to_pixel(0, elevation).y;
    bottom_right->x = skyplot_to_pixel(90, elevation).x;
    bottom_right->y = skyplot_to_pixel(180, elevation).y;
}

void skyplot_axes(skyplot_point *h_from, skyplot_point *h_to, skyplot_point *v_from,
                  skyplot_point *v_to)
{
    *h_from = skyplot_to_pixel(90, SKYPLOT_AXIS_OVERSHOOT);
    h_to->x = skyplot_to_pixel(270, SKYPLOT_AXIS_OVERSHOOT).x;
    h_to->y = h_from->y;
    *v_from = skyplot_to_pixel(0, SKYPLOT_AXIS_OVERSHOOT);
    v_to->x = v_from->x;
    v_to->y = skyplot_to_pixel(180, SKYPLOT_AXIS_OVERSHOOT).y;
}

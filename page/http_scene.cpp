// The sky plot's display list: every coordinate comes from console/skyplot.h,
// the module the dialog's painter draws from, so the page and the dialog
// share one geometry. What the page cannot show (the mouse readout, which
// follows a cursor the page does not have) is left out.
#include "page/http_scene.h"

#include <string.h>

#include "base/station.h"
#include "config/elevation_limit.h"
#include "console/control_dialog.h"
#include "console/skyplot.h"
#include "page/http_auth.h"

// The letters of the compass rose at north, east, south and west.
static const char *const ROSE_LETTERS[] = {"S", "V", "J", "Z"};

static void scene_colour(json_buf *b, skyplot_rgb c)
{
    json_colour(b, c.r, c.g, c.b);
}

static void scene_member_colour(json_buf *b, const char *name, skyplot_rgb c)
{
    json_key(b, name);
    scene_colour(b, c);
}

// The member `name` with the colour, or null when there is none.
static void scene_optional_colour(json_buf *b, const char *name, const skyplot_rgb *c)
{
    json_key(b, name);
    if (c)
        scene_colour(b, *c);
    else
        json_null(b);
}

// The member `name` with an array of four numbers (a box).
static void scene_four(json_buf *b, const char *name, int v0, int v1, int v2, int v3)
{
    json_key(b, name);
    json_array(b);
    json_int(b, v0);
    json_int(b, v1);
    json_int(b, v2);
    json_int(b, v3);
    json_end(b);
}

// Dialog units to pixels, rounded to the nearest, for an 8-point dialog font.
static int scene_pixels_x(int units)
{
    // A horizontal dialog unit is a quarter of the average character width, here 6 pixels. Adding
    // 2, half the divisor, rounds: 101 units are 151.5 pixels and give 608 / 4 = 152.
    return (units * 6 + 2) / 4;
}

static int scene_pixels_y(int units)
{
    // A vertical unit is an eighth of the character height, here 13 pixels: 100 units are 162.5
    // pixels and give 1304 / 8 = 163.
    return (units * 13 + 4) / 8;
}

void http_scene_ensure_geometry(void)
{
    // A width above 0 means that a size is already set, by a widget or by an earlier call, and it
    // must not be replaced. Both document builders call this first, so either may run before the
    // other.
    if (skyplot_geom()->W > 0)
        return;
    const control_item *plot = control_dialog_item(CD_SKYPLOT);
    if (plot)
        skyplot_set_size(scene_pixels_x(plot->w), scene_pixels_y(plot->h));
}

// Opens the object of one item; the caller writes its members and closes it.
static void scene_item(json_buf *b, const char *kind)
{
    json_object(b);
    json_member_text(b, "k", kind);
}

static void scene_points(json_buf *b, const skyplot_point *p, int n)
{
    json_key(b, "p");
    json_array(b);
    for (int i = 0; i < n; i++) {
        json_int(b, p[i].x);
        json_int(b, p[i].y);
    }
    json_end(b);
}

static void scene_line(json_buf *b, skyplot_rgb c, int width, const skyplot_point *p, int n)
{
    scene_item(b, "line");
    scene_member_colour(b, "c", c);
    json_member_int(b, "w", width);
    scene_points(b, p, n);
    json_end(b);
}

// A null `fill` leaves the outline alone, as the elevation rings need. The box holds two opposite
// corners, unlike the rose's, which holds a corner with a width and height.
static void scene_ellipse(json_buf *b, skyplot_rgb pen, const skyplot_rgb *fill, skyplot_point tl,
                          skyplot_point br)
{
    scene_item(b, "ellipse");
    scene_optional_colour(b, "c", &pen);
    scene_optional_colour(b, "fill", fill);
    scene_four(b, "box", tl.x, tl.y, br.x, br.y);
    json_end(b);
}

static void scene_circle(json_buf *b, skyplot_rgb fill, skyplot_point c, int radius)
{
    // The radius is taken to each side of the centre: (100, 80) with radius 4 gives the box 96,
    // 76, 104, 84.
    skyplot_point tl = {c.x - radius, c.y - radius}, br = {c.x + radius, c.y + radius};
    scene_ellipse(b, SKYPLOT_BLACK, &fill, tl, br);
}

static void scene_text(json_buf *b, skyplot_rgb c, const skyplot_rgb *bg, int px, int x, int y,
                       const char *cp1250)
{
    scene_item(b, "text");
    scene_optional_colour(b, "c", &c);
    scene_optional_colour(b, "bg", bg);
    json_member_int(b, "px", px);
    json_member_int(b, "bold", 0);
    json_member_int(b, "x", x);
    json_member_int(b, "y", y);
    json_member_text(b, "t", cp1250);
    json_end(b);
}

static void scene_grid(json_buf *b)
{
    skyplot_point axis[4];
    // Entries 0 and 1 are the ends of one axis, 2 and 3 those of the other, so each pair is
    // written as its own line.
    skyplot_axes(&axis[0], &axis[1], &axis[2], &axis[3]);
    scene_line(b, SKYPLOT_GRID, 1, axis, 2);
    scene_line(b, SKYPLOT_GRID, 1, axis + 2, 2);
    // The bound is inclusive: SKYPLOT_RING_LAST itself gets a ring when the steps from 0 reach it.
    for (int e = 0; e <= SKYPLOT_RING_LAST; e += SKYPLOT_RING_STEP) {
        skyplot_point tl, br;
        skyplot_ring_box(e, &tl, &br);
        scene_ellipse(b, SKYPLOT_GRID, nullptr, tl, br);
    }
}

static void scene_limit_region(json_buf *b)
{
    // Each point of the limit gives a region of its own; where regions overlap, the page's OR
    // merge makes them one area. An empty list writes nothing.
    for (const limit_point *lp = limit_points; lp; lp = lp->next) {
        skyplot_point pts[SKYPLOT_LIMIT_MAX_POINTS];
        int n = skyplot_limit_outline(lp, pts);
        scene_item(b, "region");
        scene_member_colour(b, "fill", SKYPLOT_LIMIT);
        scene_points(b, pts, n);
        json_end(b);
    }
}

static void scene_labels(json_buf *b)
{
    skyplot_label labels[SKYPLOT_LABELS_MAX];
    int n = skyplot_elevation_labels(labels);
    for (int i = 0; i < n; i++)
        scene_text(b, SKYPLOT_GRID, nullptr, SKYPLOT_LABEL_FONT_PX, labels[i].at.x, labels[i].at.y,
                   labels[i].text);
}

static void scene_rose_and_strip_outline(json_buf *b)
{
    const skyplot_geometry *g = skyplot_geom();
    scene_item(b, "rose");
    // The rose is placed from the lower right corner, so it keeps its distance from that corner at
    // every plot size.
    scene_four(b, "box", g->W - SKYPLOT_ROSE_RIGHT, g->H - SKYPLOT_ROSE_UP, SKYPLOT_ROSE_W, SKYPLOT_ROSE_H);
    scene_member_colour(b, "c", SKYPLOT_GRID);
    json_key(b, "t");
    json_array(b);
    for (int i = 0; i < 4; i++)
        json_text(b, ROSE_LETTERS[i]);
    json_end(b);
    json_end(b);
    const int H = g->H;
    // A polyline does not close itself, so the fifth point repeats the first. The heights are
    // counted from H because the strip is laid out relative to the plot's lower edge.
    const skyplot_point outline[] = {
        {SKYPLOT_STRIP_LEFT, H + SKYPLOT_STRIP_TOP},     {SKYPLOT_STRIP_LEFT, H + SKYPLOT_STRIP_BOTTOM},
        {SKYPLOT_STRIP_RIGHT, H + SKYPLOT_STRIP_BOTTOM}, {SKYPLOT_STRIP_RIGHT, H + SKYPLOT_STRIP_TOP},
        {SKYPLOT_STRIP_LEFT, H + SKYPLOT_STRIP_TOP},
    };
    scene_line(b, SKYPLOT_BLACK, 1, outline, 5);
}

// The captions of the dialog's controls that the page offers, and its two
// questions, so that the page asks in the dialog's own words.
static void scene_controls(json_buf *b)
{
    static const struct {
        const char *name;
        int id;
    } CONTROLS[] = {{"automatic", CD_AUTOMATIC}, {"manual", CD_MANUAL}, {"rhcp", CD_RHCP},
                    {"lhcp", CD_LHCP},           {"reset", CD_RESET},   {"setup", CD_SETUP}};
    json_key(b, "controls");
    json_object(b);
    for (const auto &c : CONTROLS) {
        const control_item *item = control_dialog_item(c.id);
        // A control that the dialog does not have falls back to its key as the caption, so the
        // page finds every key of CONTROLS in the object.
        json_member_text(b, c.name, item ? item->text : c.name);
    }
    json_member_text(b, "reset_question", control_dialog_question(CD_RESET));
    json_member_text(b, "setup_question", control_dialog_question(CD_SETUP));
    json_end(b);
}

void http_scene_static_json(json_buf *b)
{
    // The size must be known before the first item is written, since the coordinates below are
    // derived from it.
    http_scene_ensure_geometry();
    const skyplot_geometry *g = skyplot_geom();
    json_object(b);
    json_member_int(b, "w", g->W);
    // The surface is higher than the plot itself: the reception strip takes SKYPLOT_STRIP_HEIGHT
    // more.
    json_member_int(b, "h", g->H + SKYPLOT_STRIP_HEIGHT);
    // The horizon's centre and radii: a click on the page's plot is read as the dialog reads one.
    scene_four(b, "horizon", g->cx, g->cy, g->Rx, g->Ry);
    scene_member_colour(b, "background", SKYPLOT_BACKGROUND);
    json_member_bool(b, "logins", http_auth_enabled());  // the page offers a login form
    scene_controls(b);
    json_key(b, "items");
    json_array(b);
    // The page draws the items in this order. The limit regions merge into what is already there,
    // so the grid has to precede them, and the labels come after both to stay on top.
    scene_grid(b);
    scene_limit_region(b);
    scene_labels(b);
    scene_rose_and_strip_outline(b);
    json_end(b);
    json_end(b);
}

static skyplot_point scene_track_end(const track_point &t)
{
    // Track points are in thousandths of a degree, so 45000 is 45 degrees. A point below the
    // horizon is drawn at elevation 0.
    return skyplot_to_pixel(t.azimuth / 1000, t.elevation > 0 ? t.elevation / 1000 : 0);
}

static void scene_satellite(json_buf *b)
{
    // An empty name means that no satellite is tracked; the tracks and the marker are then left
    // out together.
    if (!station.tracking.satellite_name[0])
        return;
    const skyplot_rgb colour = skyplot_colorref(station.tracking.track_color);
    // One buffer serves both tracks in turn: the past track is written to the document before the
    // coming one overwrites it.
    skyplot_point pts[TRACK_POINTS];
    int n = skyplot_track_line(station.tracking.past_track, pts);
    // A single point makes no line, so a track needs at least two to be written.
    if (n > 1)
        scene_line(b, colour, SKYPLOT_TRACK_PEN_WIDTH, pts, n);
    // Unlike the dialog, the page shows a coming pass during its lead-in.
    n = skyplot_coming_track_line(station.tracking.future_track, pts);
    if (n > 1)
        scene_line(b, colour, SKYPLOT_TRACK_PEN_WIDTH, pts, n);
    // The two tracks are separate polylines, and this line bridges them from entry 0 of one to
    // entry 0 of the other. It is written even when neither track had enough points for a line.
    skyplot_point join[2] = {scene_track_end(station.tracking.past_track[0]), scene_track_end(station.tracking.future_track[0])};
    scene_line(b, colour, SKYPLOT_TRACK_PEN_WIDTH, join, 2);
    skyplot_point c = skyplot_to_pixel(station.tracking.azimuth_deg, station.tracking.elevation_deg);
    scene_item(b, "blink");
    json_key(b, "c");
    json_array(b);
    scene_colour(b, colour);
    // The second colour is the track colour with the bits of SKYPLOT_BLINK_XOR flipped, so it
    // differs from the first whichever track colour is set.
    scene_colour(b, skyplot_colorref(station.tracking.track_color ^ SKYPLOT_BLINK_XOR));
    json_end(b);
    scene_four(b, "box", c.x - SKYPLOT_SAT_RADIUS, c.y - SKYPLOT_SAT_RADIUS, c.x + SKYPLOT_SAT_RADIUS,
               c.y + SKYPLOT_SAT_RADIUS);
    json_member_int(b, "w", SKYPLOT_TRACK_PEN_WIDTH);
    scene_member_colour(b, "pen", colour);
    json_end(b);
}

// No wanted marker while the RCU2 holds no wanted position, as in the dialog.
static void scene_antenna(json_buf *b)
{
    // Both axes must hold a position, since one missing value would put the marker at a
    // meaningless place. Positions are in tenths of a degree, and dividing by 10.0 keeps the
    // tenth: 1234 is 123.4.
    if (station.antenna.wanted_azimuth_tenths != NO_WANTED_POSITION && station.antenna.wanted_elevation_tenths != NO_WANTED_POSITION)
        scene_circle(b, SKYPLOT_WANTED, skyplot_to_pixel(station.antenna.wanted_azimuth_tenths / 10.0, station.antenna.wanted_elevation_tenths / 10.0),
                     SKYPLOT_WANTED_RADIUS);
    // A reading below the horizon is drawn at elevation 0, like the ends of the tracks.
    double elev = station.antenna.elevation_tenths > 0 ? station.antenna.elevation_tenths / 10.0 : 0;
    // Written after the wanted marker, so the actual position stays visible when the antenna has
    // reached its target.
    scene_circle(b, SKYPLOT_ACTUAL, skyplot_to_pixel(station.antenna.azimuth_tenths / 10.0, elev), SKYPLOT_ACTUAL_RADIUS);
}

static void scene_position_column(json_buf *b, int x, skyplot_rgb c, const char *title,
                                  int16_t azim, int16_t elev, int wanted)
{
    char text[SKYPLOT_TEXT_SIZE];
    const int px = SKYPLOT_POSITION_FONT_PX;
    scene_text(b, c, &SKYPLOT_BACKGROUND, px, x, SKYPLOT_TEXT_TITLE_Y, title);
    // `text` is used for both lines; the azimuth is already in the document when the elevation
    // overwrites it.
    skyplot_position_text(text, sizeof text, 'A', azim, wanted);
    scene_text(b, c, &SKYPLOT_BACKGROUND, px, x, SKYPLOT_TEXT_AZIM_Y, text);
    skyplot_position_text(text, sizeof text, 'E', elev, wanted);
    scene_text(b, c, &SKYPLOT_BACKGROUND, px, x, SKYPLOT_TEXT_ELEV_Y, text);
}

static void scene_positions(json_buf *b)
{
    const skyplot_geometry *g = skyplot_geom();
    // The last argument tells skyplot_position_text which column it formats; it is 1 for the
    // wanted one, whose values can be NO_WANTED_POSITION.
    scene_position_column(b, SKYPLOT_TEXT_LEFT, SKYPLOT_ACTUAL, SKYPLOT_ACTUAL_TITLE, station.antenna.azimuth_tenths,
                          station.antenna.elevation_tenths, 0);
    scene_position_column(b, g->W - SKYPLOT_TEXT_RIGHT_INSET, SKYPLOT_WANTED, SKYPLOT_WANTED_TITLE,
                          station.antenna.wanted_azimuth_tenths, station.antenna.wanted_elevation_tenths, 1);
    if (station.operation.safe_mode)
        scene_text(b, SKYPLOT_BLACK, &SKYPLOT_BADGE, SKYPLOT_POSITION_FONT_PX, SKYPLOT_BADGE_X,
                   SKYPLOT_BADGE_Y, SKYPLOT_PARK_BADGE);
}

static void scene_strip(json_buf *b)
{
    const int H = skyplot_geom()->H;
    skyplot_strip_pen pens[SKYPLOT_STRIP_SECONDS];
    skyplot_strip_pens(pens);
    char digits[SKYPLOT_STRIP_SECONDS + 1];
    // Each second becomes one character, so pens 0, 1, 2 are sent as "012". This holds only while
    // the pen values stay single digits.
    for (int k = 0; k < SKYPLOT_STRIP_SECONDS; k++)
        digits[k] = (char)('0' + pens[k]);
    digits[SKYPLOT_STRIP_SECONDS] = '\0';
    scene_item(b, "strip");
    json_member_int(b, "x", SKYPLOT_STRIP_NEWEST_X);
    json_member_int(b, "step", 2);
    json_member_int(b, "top", H + SKYPLOT_STRIP_COLUMN_TOP);
    // The columns end one pixel above the lower line of the strip's frame, which the static layer
    // draws at SKYPLOT_STRIP_BOTTOM.
    json_member_int(b, "bottom", H + SKYPLOT_STRIP_BOTTOM - 1);
    json_member_text(b, "pens", digits);
    json_key(b, "c");
    json_array(b);
    // The page uses each digit of `pens` as an index into these colours, so the order here must
    // follow the numeric values of the pens. A pen added or moved in the enumeration needs the
    // same change here, or seconds show in the wrong colour.
    const skyplot_strip_pen order[] = {SKYPLOT_PEN_NONE, SKYPLOT_PEN_LOW, SKYPLOT_PEN_USABLE, SKYPLOT_PEN_OUTLINE};
    for (int i = 0; i < 4; i++)
        scene_colour(b, skyplot_strip_colour(order[i]));
    json_end(b);
    json_end(b);
}

void http_scene_live_json(json_buf *b)
{
    http_scene_ensure_geometry();
    json_array(b);
    // Later items cover earlier ones: the antenna's markers lie over the tracks, and the texts
    // over both.
    scene_satellite(b);
    scene_antenna(b);
    scene_positions(b);
    scene_strip(b);
    json_end(b);
}

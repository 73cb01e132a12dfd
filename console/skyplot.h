// The sky plot's decisions without a toolkit: the polar transforms both ways,
// the click rule for the manual target, the outline of the elevation limit
// region, the reception strip, the position texts, the colours and the marker
// blink. The Qt widget (console/skyplot_qt.cpp) only paints what these say.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/station.h"
#include "config/elevation_limit.h"

// An RGB colour.
struct skyplot_rgb {
    uint8_t r, g, b;
};

// The colours of the plot.
extern const skyplot_rgb SKYPLOT_BACKGROUND;     // background brush, opaque text background
extern const skyplot_rgb SKYPLOT_ACTUAL;         // actual-position brush and texts
extern const skyplot_rgb SKYPLOT_WANTED;         // wanted-position brush and texts
extern const skyplot_rgb SKYPLOT_GRID;           // grid pen and label text
extern const skyplot_rgb SKYPLOT_LIMIT;          // elevation limit region brush
extern const skyplot_rgb SKYPLOT_BADGE;          // background of the safe-mode badge
extern const skyplot_rgb SKYPLOT_BLACK;          // marker outlines, badge and readout text
extern const skyplot_rgb SKYPLOT_HISTORY_NONE;   // strip: no record that second
extern const skyplot_rgb SKYPLOT_HISTORY_LOW;    // strip: satellite below -5 degrees
extern const skyplot_rgb SKYPLOT_HISTORY_USABLE; // strip: usable record

// The plot's own texts, Windows-1250.
extern const char SKYPLOT_ACTUAL_TITLE[];  // "Reálná"
extern const char SKYPLOT_WANTED_TITLE[];  // "Žádaná"
extern const char SKYPLOT_PARK_BADGE[];    // " PARK "
extern const char SKYPLOT_READOUT_AZIM[];  // "A:"
extern const char SKYPLOT_READOUT_ELEV[];  // "E:"

// Everything else the painting needs, named once.
enum {
    SKYPLOT_STRIP_HEIGHT = 10,     // client rows below H that hold the reception strip
    SKYPLOT_HORIZON_PERCENT = 92,  // the horizon spans this share of width and height
    SKYPLOT_SURFACE_EXTRA_W = 10,  // off-screen surface: (W + 10) x (H + 30)
    SKYPLOT_SURFACE_EXTRA_H = 30,
    SKYPLOT_AXIS_OVERSHOOT = -3,   // elevation at which the axes end, just past the horizon
    SKYPLOT_RING_STEP = 10,        // degrees between elevation rings
    SKYPLOT_RING_LAST = 90,
    SKYPLOT_TRACK_PEN_WIDTH = 2,
    SKYPLOT_SAT_RADIUS = 5,
    SKYPLOT_WANTED_RADIUS = 7,
    SKYPLOT_ACTUAL_RADIUS = 5,
    SKYPLOT_LABEL_FONT_PX = 8,
    SKYPLOT_POSITION_FONT_PX = 20,
    SKYPLOT_TEXT_LEFT = 8,         // x of the actual-position texts
    SKYPLOT_TEXT_RIGHT_INSET = 90, // the wanted-position texts stand at W - 90
    SKYPLOT_TEXT_TITLE_Y = 10,
    SKYPLOT_TEXT_AZIM_Y = 35,
    SKYPLOT_TEXT_ELEV_Y = 60,
    SKYPLOT_BADGE_X = 120,
    SKYPLOT_BADGE_Y = 10,
    SKYPLOT_READOUT_LABEL_X = 10,
    SKYPLOT_READOUT_VALUE_X = 30,
    SKYPLOT_READOUT_AZIM_UP = 60,  // the readout rows stand at H - 60 and H - 40
    SKYPLOT_READOUT_ELEV_UP = 40,
    SKYPLOT_ROSE_W = 85,
    SKYPLOT_ROSE_H = 86,
    SKYPLOT_ROSE_RIGHT = 87,       // the compass rose stands at (W - 87, H - 110)
    SKYPLOT_ROSE_UP = 110,
    SKYPLOT_STRIP_LEFT = 10,       // strip outline x and y (relative to H)
    SKYPLOT_STRIP_RIGHT = 551,
    SKYPLOT_STRIP_TOP = -7,
    SKYPLOT_STRIP_BOTTOM = 3,
    SKYPLOT_STRIP_COLUMN_TOP = -6,
    SKYPLOT_STRIP_NEWEST_X = 550,  // the two lines of column k stand at 549 - 2k and 550 - 2k
    SKYPLOT_STRIP_SECONDS = 270,
    SKYPLOT_ACTIVATION_MS = 500,   // clicks this soon after an activation change set nothing
    SKYPLOT_TARGET_HOT_X = 16,     // hot spot of target cursor 131
    SKYPLOT_TARGET_HOT_Y = 15,
    SKYPLOT_LIMIT_MAX_POINTS = 2 * 20 + 4,  // one region: 2 x (sub-steps + 1) + 2
    SKYPLOT_TEXT_SIZE = 32,
};

// The track colour XOR this is the satellite marker's other blink colour.
enum { SKYPLOT_BLINK_XOR = 0x808080 };

// One pixel of the off-screen surface.
struct skyplot_point {
    int x, y;
};

// Plot geometry, fixed from the control's client rectangle.
struct skyplot_geometry {
    int W, H;      // client width; client height less the strip
    int cx, cy;    // centre: floor(W / 2), floor(H / 2)
    int Rx, Ry;    // horizon radii
};

// The cursors the mouse handling asks for.
enum skyplot_cursor {
    SKYPLOT_CURSOR_KEEP = 0,  // leave the cursor as it is
    SKYPLOT_CURSOR_TARGET,    // cursor 131
    SKYPLOT_CURSOR_FORBIDDEN, // outside the horizon
    SKYPLOT_CURSOR_ARROW,     // after a drag
};

// What the widget must do after a mouse event.
struct skyplot_mouse {
    skyplot_cursor cursor;
    int repaint;  // nonzero: invalidate the plot so that the readout follows
};

// The strip's pens, in the order the history values name them; the outline
// pen is the one in force before the first column.
enum skyplot_strip_pen {
    SKYPLOT_PEN_NONE = 0,    // history value 0: no record
    SKYPLOT_PEN_LOW = 1,     // 1: satellite below -5 degrees
    SKYPLOT_PEN_USABLE = 2,  // 2: usable record
    SKYPLOT_PEN_OUTLINE = 3, // the black outline pen
};

// Sets the geometry from the client size; negative sizes count as 0.
void skyplot_set_size(int client_w, int client_h);
// The geometry in force.
const skyplot_geometry *skyplot_geom(void);

// Azimuth and elevation in degrees to surface pixels, each kept to 16 bits as
// an unsigned value (so points far outside wrap to large coordinates).
// Non-finite or huge input lands on some pixel; it never fails.
skyplot_point skyplot_to_pixel(double azimuth, double elevation);

// A surface pixel to azimuth (0 to 360) and elevation (raised to 0); `raw`,
// when not null, gets the raw elevation, negative outside the horizon. A
// degenerate geometry (zero radius) puts every point but the centre outside.
void skyplot_from_pixel(int x, int y, double *azimuth, double *elevation, double *raw);

// Rounds as the console rounds (truncating x + 0.5), clamped to the int16 range.
int skyplot_round(double x);

// Mouse in the plot, client pixels. A press acts only in manual operation;
// moves act only while a drag is on; both write the manual target (manual.azimuth_deg,
// manual.elevation_deg, edit boxes 1006/1007, manual.changed) when the point is inside
// the horizon and the dialog has been active for more than 500 ms. Never fail.
skyplot_mouse skyplot_press(int x, int y, uint32_t now);
skyplot_mouse skyplot_move(uint16_t x, uint16_t y, uint32_t now);
skyplot_mouse skyplot_release(void);
// 1 while a drag is on.
int skyplot_dragging(void);
// 1 when a click at `now` may set a target (the dialog has been activated and
// the last activation change is more than 500 ms old).
int skyplot_activation_allows(uint32_t now);

// The outline of the limit region between point `p` and the next one (or, for
// the last point, itself at azimuth 361) into `out`, which holds
// SKYPLOT_LIMIT_MAX_POINTS; answers the number of points (0 for a null point).
int skyplot_limit_outline(const limit_point *p, skyplot_point *out);

// The polyline of a track (thousandths of a degree) into `out` (TRACK_POINTS
// entries): answers 0 when element 0 lies below the horizon, else the points
// up to the first one below it.
int skyplot_track_line(const track_point *track, skyplot_point *out);
// The same from the track's first point above the horizon on: the part of a
// coming pass that will be up, while the satellite is still below (a lead-in).
// Answers 0 when no point is above it.
int skyplot_coming_track_line(const track_point *track, skyplot_point *out);

// The pens of the strip's 270 columns, newest first (column k at x 549 - 2k
// and 550 - 2k), walked back from the entry before history.reception_index; an index out
// of range counts modulo the history length.
void skyplot_strip_pens(skyplot_strip_pen out[SKYPLOT_STRIP_SECONDS]);
// The colour of a strip pen.
skyplot_rgb skyplot_strip_colour(skyplot_strip_pen pen);

// "A:%3d.%1d°" (or the negative form) of a value in tenths with the letter
// `axis` ('A' or 'E'); "A: N/A" for NO_WANTED_POSITION when `wanted` is set.
// The text is Windows-1250.
void skyplot_position_text(char *out, size_t size, char axis, int16_t tenths, int wanted);
// The cursor readout "%03d°   " of a rounded angle.
void skyplot_readout_text(char *out, size_t size, int degrees);
// The cursor readout's two rounded angles at client pixel (x, y).
void skyplot_readout(int x, int y, int *azimuth, int *elevation);

// A COLORREF (0x00BBGGRR) as a colour.
skyplot_rgb skyplot_colorref(uint32_t colorref);
// Inverts the blink toggle and answers the satellite marker's brush for this
// paint: tracking.track_color when the toggle is now set, tracking.track_color XOR 0x808080 when
// it is clear.
skyplot_rgb skyplot_blink_next(void);
// The satellite marker's brush as the last skyplot_blink_next left it.
skyplot_rgb skyplot_blink_colour(void);

// One elevation label: its text (Windows-1250) and its top-left pixel.
struct skyplot_label {
    skyplot_point at;
    char text[8];
};
enum { SKYPLOT_LABELS_MAX = 40 };
// The elevation labels along the four axes into `out` (SKYPLOT_LABELS_MAX
// entries); answers their number.
int skyplot_elevation_labels(skyplot_label *out);

// The bounding box of the elevation ring at `elevation` degrees.
void skyplot_ring_box(int elevation, skyplot_point *top_left, skyplot_point *bottom_right);
// The two axes: from (90°, -3°) to the x of (270°, -3°) and from (0°, -3°) to
// the y of (180°, -3°).
void skyplot_axes(skyplot_point *h_from, skyplot_point *h_to, skyplot_point *v_from,
                  skyplot_point *v_to);

// The layers of the plot that a refresh of the dialog's values may change.
enum skyplot_changed {
    SKYPLOT_CHANGED_ACTUAL = 1,     // the actual position: marker and texts
    SKYPLOT_CHANGED_WANTED = 2,     // the wanted position: marker and texts
    SKYPLOT_CHANGED_BADGE = 4,      // the safe-mode badge
    SKYPLOT_CHANGED_SATELLITE = 8,  // the satellite, its tracks and its marker
    SKYPLOT_CHANGED_STRIP = 16,     // the reception strip
};
// The layers (skyplot_changed bits) whose station values differ from the last
// call; every layer on the first call. While a satellite is shown its layer is
// always in, as its marker blinks at every refresh; otherwise it is in only at
// the refresh that finds the satellite gone. The static layers (grid,
// rings, labels, limit region, rose) are not the core's to watch.
unsigned skyplot_refresh_changes(void);

// Forgets the drag, the blink, the geometry and the last refresh; for tests.
void skyplot_reset(void);

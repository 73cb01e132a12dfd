// Pages of the simulated RCU2's character display and the keys that turn them.
#include "tools/rcu2sim/sim_display.h"

#include <stdio.h>
#include <string.h>

#include "base/station.h"

// Keeps the chosen page and a timed message in one static struct, and turns them and a
// station_state into 80 characters on demand. Keys change only the page and ticks only the
// message; both show at the next simdisp_render. Rendering writes a title row, lets the page's
// function from the pages table fill the next three, lays a pending message over the last, then
// cuts or pads all four. The struct has no lock, so the calls belong on one thread.
enum { MESSAGE_SIZE = SIMDISP_COLUMNS + 1 };

static struct {
    // Stays within 0 to SIMDISP_PAGES - 1; simdisp_render uses it as an index without a check.
    int page;
    char message[MESSAGE_SIZE];
    uint32_t message_steps;
} disp;

// Room beyond the 20 columns keeps snprintf from cutting a long value short;
// put_row cuts every row to 20.
typedef char display_row[SIMDISP_COLUMNS + 24];

void simdisp_reset(void)
{
    memset(&disp, 0, sizeof disp);
}

void simdisp_key(uint8_t code)
{
    switch (code) {
    case KEY_UP:
    case KEY_LEFT:
        // Adding SIMDISP_PAGES - 1 steps back without a negative remainder: page 0 gives (0 + 4 -
        // 1) % 4 = 3, the last page.
        disp.page = (disp.page + SIMDISP_PAGES - 1) % SIMDISP_PAGES;
        break;
    case KEY_DOWN:
    case KEY_RIGHT:
        disp.page = (disp.page + 1) % SIMDISP_PAGES;
        break;
    case KEY_FIRST:
    case KEY_ESC:
    case KEY_A_ESC:
        disp.page = 0;
        break;
    case KEY_LAST:
        disp.page = SIMDISP_PAGES - 1;
        break;
    default:
        break;
    }
}

// Replaces any earlier message and its count, and cuts the text to 20 characters. With `steps` 0
// the message stays until the next one or a reset, because simdisp_tick counts down only from
// above 0.
void simdisp_message(const char *text, uint32_t steps)
{
    snprintf(disp.message, sizeof disp.message, "%s", text);
    disp.message_steps = steps;
}

void simdisp_tick(void)
{
    // Testing before the decrement keeps the unsigned count from wrapping at 0. A message set with
    // 3 steps survives two ticks and goes on the third.
    if (disp.message_steps > 0 && --disp.message_steps == 0)
        disp.message[0] = 0;
}

int simdisp_page(void)
{
    return disp.page;
}

static void angle_text(char *out, size_t size, int16_t tenths)
{
    if (tenths == NO_WANTED_POSITION)
        snprintf(out, size, "  ---");
    else
        snprintf(out, size, "%5.1f", tenths / 10.0);
}

static const char *axis_text(uint8_t state, const char *plus, const char *minus)
{
    // Any other state gives three spaces, as wide as the labels, so the elevation label keeps its
    // column.
    return state == 1 ? plus : state == 2 ? minus : "   ";
}

static void page_antenna(const station_state *v, display_row rows[3])
{
    char az[16], el[16];
    angle_text(az, sizeof az, v->antenna.wanted_azimuth_tenths);
    angle_text(el, sizeof el, v->antenna.wanted_elevation_tenths);
    snprintf(rows[0], sizeof rows[0], "AZ %5.1f -> %s", v->antenna.azimuth_tenths / 10.0, az);
    snprintf(rows[1], sizeof rows[1], "EL %5.1f -> %s", v->antenna.elevation_tenths / 10.0, el);
    snprintf(rows[2], sizeof rows[2], "POL %s %s %s", v->transceiver.polarisation_rhcp ? "RHCP" : "LHCP",
             axis_text(v->antenna.azimuth_state, "AZ+", "AZ-"), axis_text(v->antenna.elevation_state, "EL+", "EL-"));
}

static void page_weather(const station_state *v, display_row rows[3])
{
    snprintf(rows[0], sizeof rows[0], "TEPLOTA %5.1f C", v->sensors.temperature_tenths_c / 10.0);
    snprintf(rows[1], sizeof rows[1], "VITR %4.1f m/s %3d", v->sensors.wind_tenths_mps / 10.0, (int)v->sensors.wind_direction_deg);
    // A ratio of 10.00 or more shows as dashes; 999 still prints as 9.99.
    if (v->transceiver.vswr_x100 > 999)
        snprintf(rows[2], sizeof rows[2], "VLHK %3d%% PSV --", (int)v->sensors.humidity_percent);
    else
        snprintf(rows[2], sizeof rows[2], "VLHK %3d%% PSV %4.2f", (int)v->sensors.humidity_percent,
                 v->transceiver.vswr_x100 / 100.0);
}

static unsigned composed(uint16_t high, uint16_t low)
{
    // The counters come split in base 10000: high 12 and low 3456 give 123456.
    return high * 10000u + low;
}

static void page_link(const station_state *v, display_row rows[3])
{
    snprintf(rows[0], sizeof rows[0], "PRIJATO %10u", composed(v->rcu2.frames_received_high, v->rcu2.frames_received_low));
    snprintf(rows[1], sizeof rows[1], "ODESLANO %9u", composed(v->rcu2.frames_sent_high, v->rcu2.frames_sent_low));
    snprintf(rows[2], sizeof rows[2], "CHYBY %12u", composed(v->rcu2.frame_errors_high, v->rcu2.frame_errors_low));
}

static void page_running(const station_state *v, display_row rows[3])
{
    snprintf(rows[0], sizeof rows[0], "BEH %ud %02u:%02u:%02u", (unsigned)v->rcu2.uptime_days,
             (unsigned)v->rcu2.uptime_hours, (unsigned)v->rcu2.uptime_minutes, (unsigned)(v->rcu2.uptime_tenths_s / 10));
    snprintf(rows[1], sizeof rows[1], "CPU %4.2fV %5.1fC", v->sensors.cpu_voltage_mv / 1000.0, v->sensors.cpu_temperature_tenths_c / 10.0);
    snprintf(rows[2], sizeof rows[2], "UVNITR %5.1fC %3d%%", v->sensors.indoor_temperature_tenths_c / 10.0, (int)v->sensors.humidity_percent);
}

static const struct {
    const char *title;
    // Must write all three rows, because simdisp_render passes them in uninitialised.
    void (*fill)(const station_state *v, display_row rows[3]);
} pages[SIMDISP_PAGES] = {
    {"ANTENA", page_antenna},
    {"POCASI", page_weather},
    {"KOMUNIKACE", page_link},
    {"PROVOZ", page_running},
};

// Each row is cut or padded with spaces to exactly 20 characters.
static void put_row(uint8_t *text, int row, const char *s)
{
    size_t n = strlen(s);
    if (n > SIMDISP_COLUMNS)
        n = SIMDISP_COLUMNS;
    // Blanking first supplies the padding. No terminator is written; row 3 fills bytes 60 to 79,
    // the end of the buffer.
    memset(text + row * SIMDISP_COLUMNS, ' ', SIMDISP_COLUMNS);
    memcpy(text + row * SIMDISP_COLUMNS, s, n);
}

void simdisp_render(const station_state *v, uint8_t text[SIMDISP_SIZE])
{
    display_row rows[SIMDISP_ROWS];
    // The title padded to 17 plus "1/4" makes exactly 20 characters.
    snprintf(rows[0], sizeof rows[0], "%-17s%d/%d", pages[disp.page].title, disp.page + 1,
             SIMDISP_PAGES);
    pages[disp.page].fill(v, rows + 1);
    // Runs after the page's fill, which would otherwise overwrite the message.
    if (disp.message[0])
        snprintf(rows[3], sizeof rows[3], "%s", disp.message);
    for (int r = 0; r < SIMDISP_ROWS; r++)
        put_row(text, r, rows[r]);
}

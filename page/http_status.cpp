// The /api/status document: the dialog's value labels with their captions,
// the five status pages row by row, the positions, mode and link counters as
// numbers, the reception history, the last log lines, the web reports with
// their secrets hidden, and the sky plot's live layers.
#include "page/http_status.h"

#include <string.h>
#include <time.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "config/web_config.h"
#include "console/control_dialog.h"
#include "control/logbook.h"
#include "control/rotator_guard.h"
#include "console/skyplot.h"
#include "console/status_pages.h"
#include "page/http_scene.h"
#include "report/report.h"

// Tenths of a degree as degrees; null for the RCU2's "no wanted position".
static void hs_tenths(json_buf *b, const char *name, int16_t tenths, int wanted)
{
    // The name goes out first and exactly one value follows on either branch, so the member is
    // complete whether the position is known or not.
    json_key(b, name);
    // Only a caller that passes `wanted` gets the null. With 0 the number is written whatever it
    // is: 1234 becomes 123.4.
    if (wanted && tenths == NO_WANTED_POSITION)
        json_null(b);
    else
        json_fixed(b, tenths / 10.0, 1);
}

static void hs_time(json_buf *b)
{
    struct tm t;
    json_key(b, "time");
    // Without a known local time the member stays in the document as null. `tm_year` counts from
    // 1900 and `tm_mon` from 0, hence the two additions.
    if (clock_local(&t))
        json_textf(b, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                   t.tm_min, t.tm_sec);
    else
        json_null(b);
}

// A number with `decimals`, or null (json_fixed writes null for NaN and infinity).
static void hs_double(json_buf *b, const char *name, double v, int decimals, int known)
{
    json_key(b, name);
    if (known)
        json_fixed(b, v, decimals);
    else
        json_null(b);
}

static void hs_positions(json_buf *b)
{
    json_key(b, "satellite");
    json_object(b);
    json_member_text(b, "name", station.tracking.satellite_name, SATNAME_SIZE);
    // An empty name means that no satellite is tracked, the same test the report templates use.
    // The three numbers below then become null, so values left from an earlier pass are not shown
    // as current.
    int tracked = station.tracking.satellite_name[0] != 0;
    hs_double(b, "azimuth", station.tracking.azimuth_deg, 3, tracked);
    hs_double(b, "elevation", station.tracking.elevation_deg, 3, tracked);
    hs_double(b, "distance", station.tracking.distance, 1, tracked);
    json_end(b);
    json_key(b, "antenna");
    json_object(b);
    // Written even when the link has no valid status, so a reader has to look at `status_valid` in
    // the link object to know whether the position is current.
    hs_tenths(b, "azimuth", station.antenna.azimuth_tenths, 0);
    hs_tenths(b, "elevation", station.antenna.elevation_tenths, 0);
    // The last argument turns `NO_WANTED_POSITION` into null; without it the marker would appear
    // as an angle.
    hs_tenths(b, "wanted_azimuth", station.antenna.wanted_azimuth_tenths, 1);
    hs_tenths(b, "wanted_elevation", station.antenna.wanted_elevation_tenths, 1);
    json_end(b);
    json_key(b, "mode");
    json_object(b);
    json_member_bool(b, "automatic", station.operation.automatic);
    json_member_bool(b, "safe", station.operation.safe_mode);
    json_member_bool(b, "automatic_only", settings.headless);  // the page offers no manual operation then
    json_member_int(b, "manual_azimuth", station.manual.azimuth_deg);  // the dialog's A: and E: boxes
    json_member_int(b, "manual_elevation", station.manual.elevation_deg);
    // The mode is named by the caption of the button that shows it pressed.
    const control_item *button = control_dialog_item(station.operation.automatic ? CD_AUTOMATIC : CD_MANUAL);
    // A failed lookup gives an empty text, so the member is there in either case.
    json_member_text(b, "text", button ? button->text : "");
    json_end(b);
}

static void hs_link(json_buf *b)
{
    json_key(b, "link");
    json_object(b);
    json_member_bool(b, "status_valid", station.link.status_valid);
    json_member_uint(b, "requests", station.link.requests_sent);
    json_member_uint(b, "responses", station.link.responses_received);
    json_member_uint(b, "timeouts", station.link.timeouts);
    json_member_uint(b, "resets", station.link.restarts);
    json_member_uint(b, "bytes_sent", station_tx_bytes());
    json_member_uint(b, "bytes_received", station_rx_bytes());
    json_end(b);
}

// Every value label of the dialog with the caption that stands before it.
static void hs_labels(json_buf *b)
{
    json_key(b, "labels");
    json_array(b);
    char text[SATNAME_SIZE + 8];
    // Starts at 1 because the caption is taken from the item just before, and item 0 has none.
    for (int i = 1; i < control_dialog_item_count; i++) {
        const control_item *item = &control_dialog_items[i], *caption = item - 1;
        // A pair is a label with an id directly after an item without one; if the item before has
        // an id too, it is no caption and the label is left out. The text is fetched last, so
        // `text` is filled only for a label that passed the other tests, and a label that yields
        // no text is skipped.
        if (item->kind != CK_LABEL || item->id == CONTROL_NO_ID || caption->id != CONTROL_NO_ID ||
            !control_dialog_label_text(item->id, text, sizeof text))
            continue;
        json_object(b);
        json_member_int(b, "id", item->id);
        json_member_text(b, "caption", caption->text);
        json_member_text(b, "text", text);
        json_end(b);
    }
    json_end(b);
}

// The rows a page uses: everything up to its last row with a name.
static int hs_page_rows(int page)
{
    // Counts back from the end, so only trailing blank rows go. Blank rows in between stay and
    // keep the spacing of the page: names "A", " ", "B", " " at the end of a four-row page would
    // give 3. A blank name is exactly one space; an empty string would count as a name.
    int rows = STATUS_ROWS;
    while (rows > 0 && strcmp(status_row_name(page, rows - 1), " ") == 0)
        rows--;
    return rows;
}

static void hs_pages(json_buf *b)
{
    json_key(b, "pages");
    json_array(b);
    for (int page = 0; page < STATUS_PAGES; page++) {
        // The page buttons' ids follow one another from `CD_PAGE_FIRST` in page order, which is
        // what lets the page number pick the caption.
        const control_item *radio = control_dialog_item(CD_PAGE_FIRST + page);
        json_object(b);
        json_member_text(b, "name", radio ? radio->text : "");
        json_key(b, "rows");
        json_array(b);
        int rows = hs_page_rows(page);
        for (int row = 0; row < rows; row++) {
            // Each row is a two-element array, name then value. This is the deepest point of the
            // function: document, pages, page, rows and row make 5 open levels of the 16 the
            // writer can hold.
            json_array(b);
            json_text(b, status_row_name(page, row));
            json_text(b, status_row_value(page, row));
            json_end(b);
        }
        json_end(b);
        json_end(b);
    }
    json_end(b);
}

static void hs_reception(json_buf *b)
{
    skyplot_strip_pen pens[SKYPLOT_STRIP_SECONDS];
    // The strip becomes one string with a character for each element, in the array's order. A pen
    // of 2 is written as '2', and the outline pen as '0'.
    skyplot_strip_pens(pens);
    char digits[SKYPLOT_STRIP_SECONDS + 1];
    for (int k = 0; k < SKYPLOT_STRIP_SECONDS; k++)
        digits[k] = pens[k] == SKYPLOT_PEN_OUTLINE ? '0' : (char)('0' + pens[k]);
    digits[SKYPLOT_STRIP_SECONDS] = '\0';
    json_member_text(b, "reception", digits);
}

static void hs_log(json_buf *b)
{
    // Static, so the array takes no stack, but every call shares it; this relies on the document
    // being written on one thread. Only the first `n` lines are valid after `log_recent`.
    static char lines[LOG_RECENT_LINES][LOG_LINE_SIZE];
    int n = log_recent(lines);
    json_key(b, "log");
    json_array(b);
    for (int i = 0; i < n; i++)
        json_text(b, lines[i]);
    json_end(b);
}

static void hs_reports(json_buf *b)
{
    static char hidden[REPORT_URL_SIZE];
    json_key(b, "reports");
    json_array(b);
    size_t i = 0;
    // `i` advances with the list because jobs are found by position. Entries added since the
    // latest initialisation have no job and get an empty `last_url`.
    for (const web_config_entry *e = web_config_list; e; e = e->next, i++) {
        json_object(b);
        json_member_uint(b, "period_idle", e->PERIODA_1);
        json_member_uint(b, "period_satellite", e->PERIODA_2);
        // The template is masked as well as the URL, since a password may be typed straight into
        // it. `hidden` serves both, so the first text must be written out before the second call
        // overwrites it.
        report_hide_secrets(e->templ ? e->templ : "", hidden, sizeof hidden);
        json_member_text(b, "template", hidden);
        const report_job *job = report_schedule_job(i);
        report_hide_secrets(job ? job->url : "", hidden, sizeof hidden);
        json_member_text(b, "last_url", hidden);
        json_end(b);
    }
    json_end(b);
}

const char *const HTTP_AXIS_NAMES[2] = {"azimuth", "elevation"};
// Both loops below index the one name table, so raising either count stops the build instead of
// reading past its end.
static_assert(LOGBOOK_AXES == 2 && GUARD_AXES == 2, "one name for each axis");

// The rotator's logbook: the totals by axis and the starts of the last 30 days.
static void hs_logbook(json_buf *b)
{
    const logbook_totals *t = logbook_now();
    json_key(b, "logbook");
    json_object(b);
    json_key(b, "axes");
    json_array(b);
    for (int i = 0; i < LOGBOOK_AXES; i++) {
        json_object(b);
        json_member_text(b, "axis", HTTP_AXIS_NAMES[i]);
        json_member_uint(b, "starts", t->axis[i].starts);
        json_member_uint(b, "reversals", t->axis[i].reversals);
        json_member_fixed(b, "run_s", t->axis[i].run_s, 1);
        json_member_fixed(b, "travel_deg", t->axis[i].travel_deg, 1);
        json_member_uint(b, "interval_starts", t->axis[i].interval_starts);
        json_member_bool(b, "maintenance_due", logbook_maintenance_due(i));
        json_end(b);
    }
    json_end(b);
    logbook_day days[LOGBOOK_DAYS];
    logbook_recent_days(days);
    json_key(b, "days");
    json_array(b);
    for (const logbook_day &d : days) {
        char date[16];
        logbook_date_text(d.day, date);
        json_object(b);
        json_member_text(b, "date", date);
        // Index 0 is azimuth and 1 elevation, the same order as `HTTP_AXIS_NAMES`.
        json_member_uint(b, "azimuth", d.starts[0]);
        json_member_uint(b, "elevation", d.starts[1]);
        json_end(b);
    }
    json_end(b);
    json_end(b);
}

// The rotator guard: each axis, whether it is held, why, and how often it tripped.
static void hs_guard(json_buf *b)
{
    json_key(b, "guard");
    json_array(b);
    for (int i = 0; i < GUARD_AXES; i++) {
        const guard_view *v = guard_axis(i);
        json_object(b);
        json_member_text(b, "axis", HTTP_AXIS_NAMES[i]);
        json_member_bool(b, "held", v->held);
        // Reported only together with `held`, so a flag still set on a released axis does not
        // show.
        json_member_bool(b, "for_good", v->held && v->for_good);
        json_member_text(b, "reason", station_held_text(v->reason));
        json_member_uint(b, "trips", v->trips);
        json_end(b);
    }
    json_end(b);
}

void http_status_json(json_buf *b, uint64_t seq)
{
    // Each helper closes what it opens, so the next one starts at the top level again. Nothing is
    // checked between them: a failure is kept in `failed` and later writes are dropped.
    json_object(b);
    json_member_uint(b, "seq", seq);
    hs_time(b);
    hs_positions(b);
    hs_link(b);
    hs_labels(b);
    hs_pages(b);
    hs_reception(b);
    hs_log(b);
    hs_reports(b);
    hs_logbook(b);
    hs_guard(b);
    // The name must come first, as the scene writer supplies only the value.
    json_key(b, "skyplot");
    http_scene_live_json(b);
    json_end(b);
}

// The /api/status document: the dialog's value labels with their captions,
// the five status pages row by row, the positions, mode and link counters as
// numbers, the reception history, the last log lines, the web reports with
// their secrets hidden, and the sky plot's live layers.
#include "page/http_status.h"

#include <math.h>
#include <string.h>
#include <time.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "config/web_config.h"
#include "console/control_dialog.h"
#include "console/skyplot.h"
#include "console/status_pages.h"
#include "page/http_scene.h"
#include "web/report.h"

static void hs_bool(json_buf *b, const char *name, int value)
{
    json_printf(b, "\"%s\":%s", name, value ? "true" : "false");
}

// Tenths of a degree as degrees; null for the RCU2's "no wanted position".
static void hs_tenths(json_buf *b, const char *name, int16_t tenths, int wanted)
{
    if (wanted && tenths == NO_WANTED_POSITION)
        json_printf(b, "\"%s\":null", name);
    else
        json_printf(b, "\"%s\":%.1f", name, tenths / 10.0);
}

static void hs_time(json_buf *b)
{
    struct tm t;
    if (clock_local(&t))
        json_printf(b, "\"time\":\"%04d-%02d-%02d %02d:%02d:%02d\"", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                    t.tm_hour, t.tm_min, t.tm_sec);
    else
        json_raw(b, "\"time\":null");
}

// A number with `decimals`, or null: JSON has no NaN or infinity, and a
// document with one would not parse at all.
static void hs_double(json_buf *b, const char *name, double v, int decimals, int known)
{
    if (known && isfinite(v))
        json_printf(b, ",\"%s\":%.*f", name, decimals, v);
    else
        json_printf(b, ",\"%s\":null", name);
}

static void hs_positions(json_buf *b)
{
    json_raw(b, ",\"satellite\":{\"name\":");
    json_text(b, station.SATNAME, SATNAME_SIZE);
    int tracked = station.SATNAME[0] != 0;
    hs_double(b, "azimuth", station.SAT_AZIM, 3, tracked);
    hs_double(b, "elevation", station.SAT_ELEV, 3, tracked);
    hs_double(b, "distance", station.SAT_DIST, 1, tracked);
    json_raw(b, "}");
    json_raw(b, ",\"antenna\":{");
    hs_tenths(b, "azimuth", station.AZIM, 0);
    json_raw(b, ",");
    hs_tenths(b, "elevation", station.ELEV, 0);
    json_raw(b, ",");
    hs_tenths(b, "wanted_azimuth", station.ZAD_AZIM, 1);
    json_raw(b, ",");
    hs_tenths(b, "wanted_elevation", station.ZAD_ELEV, 1);
    json_raw(b, "},\"mode\":{");
    hs_bool(b, "automatic", station.AUTO_MODE);
    json_raw(b, ",");
    hs_bool(b, "safe", station.SAFE_ACTIVE);
    // The mode is named by the caption of the button that shows it pressed.
    const control_item *button = control_dialog_item(station.AUTO_MODE ? CD_AUTOMATIC : CD_MANUAL);
    json_raw(b, ",\"text\":");
    json_text(b, button ? button->text : "");
    json_raw(b, "}");
}

static void hs_link(json_buf *b)
{
    json_raw(b, ",\"link\":{");
    hs_bool(b, "status_valid", station.STATUS_VALID);
    json_printf(b,
                ",\"requests\":%u,\"responses\":%u,\"timeouts\":%u,\"resets\":%u,"
                "\"bytes_sent\":%llu,\"bytes_received\":%llu}",
                station.K8PC_TX, station.K8PC_RX, station.K8PC_TO, station.K8PC_RES,
                (unsigned long long)station_tx_bytes(), (unsigned long long)station_rx_bytes());
}

// Every value label of the dialog with the caption that stands before it.
static void hs_labels(json_buf *b)
{
    json_raw(b, ",\"labels\":[");
    int first = 1;
    char text[SATNAME_SIZE + 8];
    for (int i = 1; i < control_dialog_item_count; i++) {
        const control_item *item = &control_dialog_items[i], *caption = item - 1;
        if (item->kind != CK_LABEL || item->id == CONTROL_NO_ID || caption->id != CONTROL_NO_ID ||
            !control_dialog_label_text(item->id, text, sizeof text))
            continue;
        json_printf(b, "%s{\"id\":%d,\"caption\":", first ? "" : ",", item->id);
        json_text(b, caption->text);
        json_raw(b, ",\"text\":");
        json_text(b, text);
        json_raw(b, "}");
        first = 0;
    }
    json_raw(b, "]");
}

// The rows a page uses: everything up to its last row with a name.
static int hs_page_rows(int page)
{
    int rows = STATUS_ROWS;
    while (rows > 0 && strcmp(status_row_name(page, rows - 1), " ") == 0)
        rows--;
    return rows;
}

static void hs_pages(json_buf *b)
{
    json_raw(b, ",\"pages\":[");
    for (int page = 0; page < STATUS_PAGES; page++) {
        const control_item *radio = control_dialog_item(CD_PAGE_FIRST + page);
        json_raw(b, page ? ",{\"name\":" : "{\"name\":");
        json_text(b, radio ? radio->text : "");
        json_raw(b, ",\"rows\":[");
        int rows = hs_page_rows(page);
        for (int row = 0; row < rows; row++) {
            json_raw(b, row ? ",[" : "[");
            json_text(b, status_row_name(page, row));
            json_raw(b, ",");
            json_text(b, status_row_value(page, row));
            json_raw(b, "]");
        }
        json_raw(b, "]}");
    }
    json_raw(b, "]");
}

static void hs_reception(json_buf *b)
{
    skyplot_strip_pen pens[SKYPLOT_STRIP_SECONDS];
    skyplot_strip_pens(pens);
    char digits[SKYPLOT_STRIP_SECONDS + 1];
    for (int k = 0; k < SKYPLOT_STRIP_SECONDS; k++)
        digits[k] = pens[k] == SKYPLOT_PEN_OUTLINE ? '0' : (char)('0' + pens[k]);
    digits[SKYPLOT_STRIP_SECONDS] = '\0';
    json_printf(b, ",\"reception\":\"%s\"", digits);
}

static void hs_log(json_buf *b)
{
    static char lines[LOG_RECENT_LINES][LOG_LINE_SIZE];
    int n = log_recent(lines);
    json_raw(b, ",\"log\":[");
    for (int i = 0; i < n; i++) {
        json_raw(b, i ? "," : "");
        json_text(b, lines[i]);
    }
    json_raw(b, "]");
}

static void hs_reports(json_buf *b)
{
    static char hidden[REPORT_URL_SIZE];
    json_raw(b, ",\"reports\":[");
    size_t i = 0;
    for (const web_config_entry *e = web_config_list; e; e = e->next, i++) {
        json_printf(b, "%s{\"period_idle\":%u,\"period_satellite\":%u,\"template\":", i ? "," : "",
                    e->PERIODA_1, e->PERIODA_2);
        report_hide_secrets(e->templ ? e->templ : "", hidden, sizeof hidden);
        json_text(b, hidden);
        json_raw(b, ",\"last_url\":");
        const report_job *job = report_schedule_job(i);
        report_hide_secrets(job ? job->url : "", hidden, sizeof hidden);
        json_text(b, hidden);
        json_raw(b, "}");
    }
    json_raw(b, "]");
}

void http_status_json(json_buf *b, uint64_t seq)
{
    json_printf(b, "{\"seq\":%llu,", (unsigned long long)seq);
    hs_time(b);
    hs_positions(b);
    hs_link(b);
    hs_labels(b);
    hs_pages(b);
    hs_reception(b);
    hs_log(b);
    hs_reports(b);
    json_raw(b, ",\"skyplot\":");
    scene_live_json(b);
    json_raw(b, "}");
}

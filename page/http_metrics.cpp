// The /metrics document, family by family: a table of counters, a table of
// plain gauges, the two positions by axis, the last finished pass (from the
// pass report), and the build. Each family gets its HELP and TYPE lines; an
// unknown value is NaN, so that a family never disappears from one scrape to
// the next.
#include "page/http_metrics.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <charconv>

#include "base/clock.h"
#include "base/cp1250.h"
#include "base/log.h"
#include "base/station.h"
#include "control/logbook.h"
#include "control/pass_report.h"
#include "control/rotator_guard.h"
#include "journal/journal.h"
#include "page/http_status.h"
#include "report/report.h"
#include "rotctl/rotctl_server.h"
#include "tracking/plan_store.h"

#ifndef ZENDRO_VERSION
// Walks constant tables that pair a family's name and help with a function reading its value, so a
// figure is fetched at the moment its line is written. http_metrics_text sets the order of the
// document; gauge values go through metrics_value, which handles the unknown ones, while counters
// are printed directly as whole numbers. The last pass reaches the text through http_metrics_pass,
// which works from the figures it is handed and does not touch the station. The buffer is used
// just for its growth and its failure flag. Station fields are read here without a lock, which
// ties the caller to the thread that changes them.
#define ZENDRO_VERSION "0"
#endif

const char HTTP_METRICS_TYPE[] = "text/plain; version=0.0.4; charset=utf-8";

// The value is an integer, so large totals are printed digit for digit; there is no way for a
// counter to report an unknown value.
struct metrics_counter {
    const char *name;
    const char *help;
    uint64_t (*value)(void);
};

// The value is a double so that a reader can answer NaN for a figure that is not known at the
// moment.
struct metrics_gauge {
    const char *name;
    const char *help;
    double (*value)(void);
};

// The link's counters start again with the control cycle (its initialisation
// clears the timeouts and restarts); the others count from program start.
static const metrics_counter COUNTERS[] = {
    {"zendro_link_requests_total", "Requests sent to the RCU2.", [] { return (uint64_t)station.link.requests_sent; }},
    {"zendro_link_responses_total", "Complete responses received from the RCU2.",
     [] { return (uint64_t)station.link.responses_received; }},
    {"zendro_link_timeouts_total", "Requests the RCU2 left unanswered for 500 ms since the control cycle started.",
     [] { return (uint64_t)station.link.timeouts; }},
    {"zendro_link_restarts_total",
     "Restarts of the serial link after 5 s without a response since the control cycle started.",
     [] { return (uint64_t)station.link.restarts; }},
    {"zendro_link_sent_bytes_total", "Bytes written to the RCU2's serial line.", [] { return station_tx_bytes(); }},
    {"zendro_link_received_bytes_total", "Bytes read from the RCU2's serial line.",
     [] { return station_rx_bytes(); }},
    {"zendro_web_reports_sent_total", "Web reports handed to the web worker.", [] { return report_sent_total(); }},
    {"zendro_web_reports_failed_total",
     "Web reports that did not arrive: refused, failed or given up (an HTTP error status counts as arrived).",
     [] { return report_failed_total(); }},
    {"zendro_journal_records_lost_total", "Minute records of the journal that could not be written.",
     [] { return (uint64_t)journal_minutes_lost(); }},
    {"zendro_log_messages_lost_total", "Messages of Zendro.log lost to failed writes.",
     [] { return (uint64_t)log_lost_total(); }},
    {"zendro_plan_messages_refused_total", "Day plan messages of the tracking program refused as malformed.",
     [] { return plan_store_refused(); }},
};

// The start of the next part the day plan flies.
static double metrics_next_pass_start(void)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return plan_store_next_start((double)now.tv_sec + now.tv_nsec * 1e-9);
}

// The pass report's error now, while a satellite is tracked and the RCU2's
// position is current.
static double metrics_pointing_error(void)
{
    if (!station.link.status_valid || !station.tracking.satellite_name[0] || !isfinite(station.tracking.azimuth_deg) || !isfinite(station.tracking.elevation_deg))
        return NAN;
    return passrep_error_now();
}

static const metrics_gauge GAUGES[] = {
    {"zendro_link_status_valid", "1 while the RCU2's last status block is at most 5 s old, else 0.",
     [] { return (double)station.link.status_valid; }},
    {"zendro_pointing_error_degrees",
     "Angle between the antenna and the tracked satellite, degrees; NaN while no satellite is above the horizon "
     "and the elevation limit or the RCU2's position is older than 5 s.",
     metrics_pointing_error},
    {"zendro_tracking_record_age_seconds",
     "Seconds since the last tracking record or network rotator position (since the control cycle started when "
     "none came).",
     [] { return (uint32_t)(clock_tick() - station.tracking.last_record_tick_ms) / 1000.0; }},
    {"zendro_safe_mode", "1 while the antenna is parked at the zenith for want of tracking records, else 0.",
     [] { return (double)station.operation.safe_mode; }},
    {"zendro_network_rotator_clients", "Network rotator clients connected now.",
     [] { return (double)rotctl_server_clients(); }},
    {"zendro_next_pass_start_timestamp_seconds",
     "Unix time at which the next pass chosen by the tracking program's day plan begins; NaN before a plan has "
     "come and when no chosen pass is still to begin.",
     metrics_next_pass_start},
};

// Text as it is: the document is no JSON, so nothing of the writer's
// bookkeeping applies.
static void metrics_raw(json_buf *b, const char *text)
{
    // The text is passed as an argument and not as the format, so a percent sign in it is copied
    // and not read as a conversion.
    json_printf(b, "%s", text);
}

static void metrics_family(json_buf *b, const char *name, const char *type, const char *help)
{
    // The help text goes out unescaped, so the texts in the tables must hold no line break and no
    // backslash. These two lines have to come before the family's samples.
    json_printf(b, "# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

// A value as the format writes it: the shortest text that reads back as the
// same double (715.6, never 715.599999999999), NaN for an unknown one and
// +Inf or -Inf for an infinite one.
static void metrics_value(json_buf *b, double v)
{
    char text[32];
    if (isnan(v)) {
        metrics_raw(b, " NaN\n");
    } else if (isinf(v)) {
        metrics_raw(b, v > 0 ? " +Inf\n" : " -Inf\n");
    } else {
        std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, v);
        *r.ptr = '\0';
        json_printf(b, " %s\n", text);
    }
}

// The measured position and the wanted one, each as one family by axis.
static void metrics_positions(json_buf *b)
{
    metrics_family(b, "zendro_antenna_position_degrees", "gauge",
                   "Antenna position the RCU2 measured last, degrees (azimuth from north, elevation).");
    metrics_raw(b, "zendro_antenna_position_degrees{axis=\"azimuth\"}");
    metrics_value(b, station.antenna.azimuth_tenths / 10.0);
    metrics_raw(b, "zendro_antenna_position_degrees{axis=\"elevation\"}");
    metrics_value(b, station.antenna.elevation_tenths / 10.0);
    metrics_family(b, "zendro_antenna_target_degrees", "gauge",
                   "Wanted position the RCU2 holds, degrees (azimuth from north, elevation); NaN while it holds none.");
    int none = station.antenna.wanted_azimuth_tenths == NO_WANTED_POSITION || station.antenna.wanted_elevation_tenths == NO_WANTED_POSITION;
    metrics_raw(b, "zendro_antenna_target_degrees{axis=\"azimuth\"}");
    metrics_value(b, none ? NAN : station.antenna.wanted_azimuth_tenths / 10.0);
    metrics_raw(b, "zendro_antenna_target_degrees{axis=\"elevation\"}");
    metrics_value(b, none ? NAN : station.antenna.wanted_elevation_tenths / 10.0);
}

// A label value: UTF-8 with backslash, quote and line end escaped, other
// control characters made spaces.
static void metrics_label(json_buf *b, const char *cp1250, size_t max)
{
    // One Windows-1250 character takes at most three bytes in UTF-8, so the second array has room
    // for a full name and its terminator.
    char name[SATNAME_SIZE], utf8[3 * SATNAME_SIZE];
    size_t n = max < sizeof name ? max : sizeof name - 1;
    // The source may lack a terminator, so the name is copied by length and ended here; a longer
    // one is cut to SATNAME_SIZE - 1 bytes. The copy does not stop at a NUL, so `n` bytes must be
    // readable.
    memcpy(name, cp1250, n);
    name[n] = '\0';
    cp1250_to_utf8(name, utf8, sizeof utf8);
    metrics_raw(b, "\"");
    // Works byte by byte: the parts of a multi-byte character are above 0x7F and pass unchanged,
    // which needs the unsigned cast where char is signed. The line end is tested before the other
    // control characters, as it would otherwise become a space.
    for (const char *c = utf8; *c; c++) {
        char one[2] = {*c, '\0'};
        metrics_raw(b, *c == '\\' ? "\\\\" : *c == '"' ? "\\\"" : *c == '\n' ? "\\n" :
                    (unsigned char)*c < 0x20 || *c == 0x7F ? " " : one);
    }
    metrics_raw(b, "\"");
}

// "YYYY-MM-DD hh:mm:ss" of local time as Unix time; NaN for anything else.
// Only for a pass read back from its file: in the hour that the end of summer
// time repeats, the text may name either of two times.
static double metrics_unix_time(const char *local)
{
    struct tm t = {};
    char end;
    // The last conversion catches trailing text: "2026-12-22 10:15:30" fills six fields and is
    // accepted, while the same text with a "Z" behind it fills seven and is refused. An empty or
    // shortened text fills fewer than six.
    if (sscanf(local, "%4d-%2d-%2d %2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
               &t.tm_sec, &end) != 6)
        return NAN;
    // struct tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and
    // 11.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // Leaves it to the C library to find out whether daylight saving time applied at that local
    // time.
    t.tm_isdst = -1;
    time_t unix_time = mktime(&t);
    return unix_time == (time_t)-1 ? NAN : (double)unix_time;
}

static double metrics_count(int32_t count)
{
    // PASS_UNKNOWN is a marker and must not appear as a count.
    return count == PASS_UNKNOWN ? NAN : (double)count;
}

struct metrics_pass_figure {
    const char *name;
    const char *help;
    double (*value)(const pass_figures *f);
};

static const metrics_pass_figure PASS_FIGURES[] = {
    {"zendro_last_pass_end_timestamp_seconds", "Unix time of the last finished pass's set, its last record above the horizon.",
     [](const pass_figures *f) { return f->los_unix_s ? (double)f->los_unix_s : metrics_unix_time(f->los); }},
    {"zendro_last_pass_duration_seconds", "Time from the first to the last record of the last finished pass.",
     [](const pass_figures *f) { return f->duration_s; }},
    {"zendro_last_pass_mean_error_degrees",
     "Mean pointing error of the last finished pass, degrees; NaN when no status block came while the satellite "
     "was above the horizon and the limit.",
     [](const pass_figures *f) { return f->mean_error; }},
    {"zendro_last_pass_max_error_degrees",
     "Largest pointing error of the last finished pass, degrees; NaN as for the mean.",
     [](const pass_figures *f) { return f->max_error; }},
    {"zendro_last_pass_travel_degrees",
     "Degrees the antenna travelled during the last finished pass, both axes added; NaN without a status block.",
     [](const pass_figures *f) { return f->travelled; }},
    {"zendro_last_pass_records_missed", "Tracking records missed during the last finished pass.",
     [](const pass_figures *f) { return (double)f->records_missed; }},
};

// A family of the last pass with two samples by one label.
static void metrics_pass_pair(json_buf *b, const char *name, const char *help, const char *label, const char *one,
                              double v1, const char *two, double v2)
{
    // The header is written once for both samples, because the format wants a family's samples
    // together under a single HELP and TYPE.
    metrics_family(b, name, "gauge", help);
    json_printf(b, "%s{%s=\"%s\"}", name, label, one);
    metrics_value(b, v1);
    json_printf(b, "%s{%s=\"%s\"}", name, label, two);
    metrics_value(b, v2);
}

void http_metrics_pass(json_buf *b, const pass_figures *f)
{
    metrics_family(b, "zendro_last_pass_info", "gauge", "The satellite of the last finished pass; the value is 1.");
    // Without a pass there is no satellite to put in the label, so the sample is left out while
    // the family's header stays.
    if (f) {
        metrics_raw(b, "zendro_last_pass_info{satellite=");
        metrics_label(b, f->satellite, sizeof f->satellite);
        metrics_raw(b, "} 1\n");
    }
    for (const metrics_pass_figure &p : PASS_FIGURES) {
        metrics_family(b, p.name, "gauge", p.help);
        metrics_raw(b, p.name);
        // The table's functions dereference the figures without a check, so they are not called
        // when `f` is null.
        metrics_value(b, f ? p.value(f) : NAN);
    }
    metrics_pass_pair(b, "zendro_last_pass_within_ratio",
                      "Share of the last finished pass's status blocks above the horizon and the limit with the "
                      "pointing error within the half width, by half width in degrees; NaN as for the mean.",
                      "half_width_degrees", "3", f ? f->within_3 : NAN, "10", f ? f->within_10 : NAN);
    metrics_pass_pair(b, "zendro_last_pass_motor_starts",
                      "Motor starts (a rotator output switching on) during the last finished pass, by axis; NaN "
                      "without a status block.",
                      "axis", "azimuth", f ? metrics_count(f->starts_azim) : NAN, "elevation",
                      f ? metrics_count(f->starts_elev) : NAN);
}

struct metrics_axis_family {
    const char *name;
    const char *type;
    const char *help;
    double (*value)(int axis);
};

// The rotator's logbook, by axis: lifetime counts from its state file on.
static const metrics_axis_family AXIS_FAMILIES[] = {
    {"zendro_motor_starts_total", "counter",
     "Motor starts (a rotator output switching on) over the station's life, by axis.",
     [](int axis) { return (double)logbook_now()->axis[axis].starts; }},
    {"zendro_motor_reversals_total", "counter", "Motor starts the other way than the axis ran last, by axis.",
     [](int axis) { return (double)logbook_now()->axis[axis].reversals; }},
    {"zendro_motor_run_seconds_total", "counter", "Seconds with a rotator output of the axis on, by axis.",
     [](int axis) { return logbook_now()->axis[axis].run_s; }},
    {"zendro_axis_travel_degrees_total", "counter", "Degrees the axis travelled under power, by axis.",
     [](int axis) { return logbook_now()->axis[axis].travel_deg; }},
    {"zendro_maintenance_due", "gauge",
     "1 once the axis has made more motor starts since its last service than the service interval (/M) allows, "
     "else 0.",
     [](int axis) { return (double)logbook_maintenance_due(axis); }},
    {"zendro_axis_held", "gauge",
     "1 while the rotator guard holds the axis (stalled or against an end of its range with its output on), else 0.",
     [](int axis) { return (double)guard_held(axis); }},
};

static void metrics_axes(json_buf *b)
{
    for (const metrics_axis_family &f : AXIS_FAMILIES) {
        metrics_family(b, f.name, f.type, f.help);
        for (int axis = 0; axis < LOGBOOK_AXES; axis++) {
            json_printf(b, "%s{axis=\"%s\"}", f.name, HTTP_AXIS_NAMES[axis]);
            metrics_value(b, f.value(axis));
        }
    }
}

// The families of the last finished pass, from the pass report.
static void metrics_last_pass(json_buf *b)
{
    pass_figures f;
    // `f` is uninitialised until passrep_last fills it; when that answers 0, null is passed on and
    // the structure is not read.
    http_metrics_pass(b, passrep_last(&f) ? &f : nullptr);
}

void http_metrics_text(json_buf *b)
{
    for (const metrics_counter &c : COUNTERS) {
        metrics_family(b, c.name, "counter", c.help);
        json_printf(b, "%s %llu\n", c.name, (unsigned long long)c.value());
    }
    for (const metrics_gauge &g : GAUGES) {
        metrics_family(b, g.name, "gauge", g.help);
        metrics_raw(b, g.name);
        metrics_value(b, g.value());
    }
    metrics_positions(b);
    metrics_axes(b);
    metrics_last_pass(b);
    metrics_family(b, "zendro_build_info", "gauge", "The console's version; the value is always 1.");
    metrics_raw(b, "zendro_build_info{version=\"" ZENDRO_VERSION "\"} 1\n");
}

// trackfeed's tracking from element sets: which satellite to follow, pass
// after pass, its record at a moment, and the table of coming passes.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "orbit/topo.h"
#include "tracking/record.h"

struct orbit_feed_options {
    const char *tle_path;   // NULL: the URLs only
    const char *const *urls;  // --tle-url, fetched into `cache_dir`
    size_t url_count;
    const char *cache_dir;
    double max_age_days;    // elements older than this are warned of and marked
    const char *sat;        // name or catalogue number; NULL: the next satellite of the file to rise
    topo_station station;
    double min_elev;        // degrees
    double step_s;          // seconds between track points
    double max_wait_s;      // > 0: a wait for the next pass longer than this is skipped down to it
    double lead_in_s;       // the coming pass's satellite is sent from this long before its AOS
    double start_unix;      // the clock's start, seconds since 1970-01-01 UTC
    uint32_t color;
    // The day plan (without `sat`).
    const char *schedule_path;  // NULL: every satellite at priority 1
    const char *limit_path;     // the console's ElevationLimit.cfg; NULL: looked up where the console looks
    double horizon_h;           // hours planned ahead
    double first_horizon_s;     // the plan made at once, for the first records; the rest beside them
    double az_speed, el_speed;  // the rotator's, degrees a second
};

// Fetches the URLs of which nothing is cached, reads the element sets (a bad line is
// reported on stderr with its number and left out) and picks the satellite.
// Answers 0, with the reason on stderr, when nothing can be tracked.
int orbit_feed_open(const orbit_feed_options *o);
void orbit_feed_close(void);

// The record `elapsed_s` seconds after the clock's start: the satellite of the
// pass under way or within its lead-in, or "no satellite" between passes. The
// first call starts fetching the URLs again at their period; new elements are
// taken up between passes, never during one.
void orbit_feed_record(double elapsed_s, tracking_record *rec);

// The day plan for the console, `elapsed_s` after the clock's start: answers 1
// and fills `out` when a plan has been made since it was last sent, or when it
// was sent 30 s ago; 0 otherwise (and with --sat, which flies no plan).
int orbit_feed_plan_due(double elapsed_s, plan_message *out);

// Fetches the URLs that are due, then prints the passes of the next `hours`
// hours from the clock's start, in the order they rise.
void orbit_feed_print_passes(double hours, FILE *out);

// Prints the day plan of the next `hours` from the clock's start, as a table
// or as one JSON document.
void orbit_feed_print_plan(double hours, int json, FILE *out);

// SIGHUP: reads the schedule file again; a bad file keeps the plan as it was
// (the error on stderr). The plan is made again from now, the part under way
// kept whole.
void orbit_feed_reload_schedule(void);

// Seconds since 1970-01-01 of "YYYY-MM-DD HH:MM:SS" (UTC, a 'T' allowed
// between date and time); answers 0 for anything else.
int orbit_feed_parse_time(const char *text, double *unix_s);

// The /metrics document: the station's figures in the Prometheus text
// exposition format 0.0.4, for a monitoring system that scrapes the station
// page's server. Names start with zendro_, values are in base units (seconds,
// bytes; angles in degrees), counters end in _total.
//
// Threads: built on the user-interface thread with every snapshot
// (page/http_snapshot.h) from the station state and the counters of the link,
// the web reports, the journal, the log and the network rotator server; the
// server's threads only copy the finished text.
#pragma once

#include <stdint.h>

#include "base/station.h"
#include "page/json.h"

// The media type of the document.
extern const char HTTP_METRICS_TYPE[];

// Appends the whole document to `b` (left failed when memory runs out). UI thread.
void http_metrics_text(json_buf *b);

// The figures of the last finished pass as /metrics gives them; NaN for a
// figure that is not known (the errors of a pass without a status block).
struct metrics_pass {
    char satellite[SATNAME_SIZE];  // Windows-1250, as the tracking record has it
    double aos, los;               // Unix time, seconds
    double within_3_deg, within_10_deg;  // shares of the time, 0 to 1
    double mean_error_deg, max_error_deg;
    double motor_starts, degrees_travelled, records_missed;
};

// Appends the families of the last pass: `p`, or null before the first one
// (every value NaN and no info sample).
void http_metrics_pass(json_buf *b, const metrics_pass *p);

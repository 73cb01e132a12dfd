// The /metrics document: the station's figures in the Prometheus text
// exposition format 0.0.4, for a monitoring system that scrapes the station
// page's server. Names start with zendro_, values are in base units (seconds,
// bytes; angles in degrees), counters end in _total.
//
// Threads: built on the user-interface thread with every snapshot
// (page/http_snapshot.h) from the station state, the counters of the link,
// the web reports, the journal, the log and the network rotator server, and
// the pass report's last pass; the server's threads only copy the finished
// text.
#pragma once

#include "journal/pass_file.h"
#include "page/json.h"

// The media type of the document.
extern const char HTTP_METRICS_TYPE[];

// Appends the whole document to `b` (left failed when memory runs out). UI thread.
void http_metrics_text(json_buf *b);

// Appends the families of the last finished pass: `f`, or null before the
// first one (every value NaN and no info sample). What the pass could not
// measure is NaN.
void http_metrics_pass(json_buf *b, const pass_figures *f);

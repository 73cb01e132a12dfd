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

#include "page/http_json.h"

// The media type of the document.
extern const char HTTP_METRICS_TYPE[];

// Appends the whole document to `b` (left failed when memory runs out). UI thread.
void http_metrics_text(json_buf *b);

// The tracking reports of the passes as JSON for the station page: the list
// of the last passes (/api/passes) and one pass with its samples
// (/api/passes/<id>, /api/passes/current). The fields are described in
// docs/pass-reports.md.
//
// Threads: any; the passes are copied from the pass report under its lock.
#pragma once

#include <stdint.h>

#include <string>

#include "page/json.h"

// {"passes": [...]}: the finished passes, newest first, without samples.
void http_passes_list_json(json_buf *b);

// One pass with its samples: `which` is its id in decimal digits, or
// "current" for the pass under way (the document is null when none is).
// Answers 0 (nothing written) when `which` names no pass that is held.
int http_passes_one_json(json_buf *b, const char *which);

// What one client of the event stream has of the pass under way.
struct http_pass_stream {
    int known;         // it has been told something
    uint32_t serial;   // of the pass it has, 0 for none
    uint32_t samples;  // how many of its samples it has
    uint32_t blocks;   // the status blocks its figures count
    uint32_t records;  // the records they count
};

// Appends the "pass" event of the event stream when the pass under way has
// changed since the client was last told: its figures with the samples the
// client lacks, {"serial":S,"from":K,"pass":{...,"samples":[...]}} (from 0:
// the client starts its samples again), or {"pass":null} once it has ended.
// Appends nothing when nothing changed.
void http_passes_event(http_pass_stream *s, std::string *out);

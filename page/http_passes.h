// The tracking reports of the passes as JSON for the station page: the list
// of the last passes (/api/passes) and one pass with its samples
// (/api/passes/<id>, /api/passes/current). The fields are described in the
// README ("The station page").
//
// Threads: any; the passes are copied from the pass report under its lock.
#pragma once

#include "page/http_json.h"

// {"passes": [...]}: the finished passes, newest first, without samples.
void http_passes_list_json(json_buf *b);

// One pass with its samples: `which` is its id in decimal digits, or
// "current" for the pass under way (the document is null when none is).
// Answers 0 (nothing written) when `which` names no pass that is held.
int http_passes_one_json(json_buf *b, const char *which);

// The tracking program's day plan as JSON for the station page
// (/api/schedule): the same document as `trackfeed --plan HOURS --json`, for
// the plan it sent last. The fields are described in the README ("Scheduling").
//
// Threads: any; the plan is copied from the plan store under its lock.
#pragma once

#include "page/json.h"

// {"passes": [...]}: every pass of the plan, by AOS; no passes before a
// plan has come.
void http_schedule_json(json_buf *b);

// The day plan as the console receives it: the passes of trackfeed's plan that
// have not ended, in the plan message's bounded layout (tracking/record.h).
#pragma once

#include "orbit/tle.h"
#include "tools/trackfeed/day_plan.h"
#include "tracking/record.h"

// Fills `out` with the passes of `plan` that end after `now` (seconds since
// 1970), by AOS. Beyond PLAN_PASSES_MAX of them the chosen ones are kept
// first, then the dropped ones that rise soonest; `out->total` counts all.
void plan_send_fill(const day_plan *plan, const tle_file *file, double now, plan_message *out);

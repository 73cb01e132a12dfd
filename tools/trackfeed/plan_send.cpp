// The plan message's passes from the day plan: names and reasons in the
// console's Windows-1250, cut to their fields; a plan too long for one
// message keeps what the station flies.
#include "tools/trackfeed/plan_send.h"

#include <string.h>

#include "base/cp1250.h"

// A UTF-8 text as a field of `size` bytes: Windows-1250, cut to fit with its terminator.
static void field_text(const char *utf8, char *out, size_t size)
{
    char text[4 * PLAN_REASON_SIZE];
    size_t n = cp1250_from_utf8(utf8, text, sizeof text);
    if (n > size - 1)
        n = size - 1;
    memset(out, 0, size);
    memcpy(out, text, n);
}

static void fill_entry(const day_plan_row *r, const tle_file *file, plan_entry *e)
{
    const tle_entry *t = &file->entries[r->sat];
    field_text(t->name[0] ? t->name : "NORAD", e->name, sizeof e->name);
    e->norad = (int32_t)t->catalog;
    e->priority = r->priority;
    e->aos = r->aos;
    e->los = r->los;
    e->chosen = r->chosen;
    e->start = r->chosen ? r->start : 0;
    e->end = r->chosen ? r->end : 0;
    e->max_elevation = r->pass.max_elev;
    field_text(r->chosen ? "" : r->reason, e->reason, sizeof e->reason);
}

static double row_end(const day_plan_row *r) { return r->chosen ? r->end : r->los; }

void plan_send_fill(const day_plan *plan, const tle_file *file, double now, plan_message *out)
{
    memset(out, 0, offsetof(plan_message, entries));
    out->from = plan->from;
    out->to = plan->to;
    size_t chosen = 0, total = 0;
    for (size_t i = 0; i < plan->count; i++) {
        const day_plan_row *r = &plan->rows[i];
        total += row_end(r) > now;
        chosen += row_end(r) > now && r->chosen;
    }
    // The dropped passes that fit beside the chosen ones; the rows run by AOS.
    size_t dropped_room = chosen < PLAN_PASSES_MAX ? PLAN_PASSES_MAX - chosen : 0;
    for (size_t i = 0; i < plan->count && out->count < PLAN_PASSES_MAX; i++) {
        const day_plan_row *r = &plan->rows[i];
        if (!(row_end(r) > now) || (!r->chosen && !dropped_room))
            continue;
        dropped_room -= !r->chosen;
        fill_entry(r, file, &out->entries[out->count++]);
    }
    out->total = (uint32_t)(total < (size_t)PLAN_TOTAL_MAX ? total : (size_t)PLAN_TOTAL_MAX);
}

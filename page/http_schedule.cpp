// The day plan's document: each pass with its times in UTC as ISO 8601 texts
// ("2027-01-04T15:56:27Z", to the second), its chosen part, or null for both
// ends and the reason it was dropped.
#include "page/http_schedule.h"

#include <math.h>
#include <time.h>

#include <new>

#include "tracking/plan_store.h"

// Copies the last stored plan to the heap and writes it as JSON from that copy, one object for
// each pass in the plan's own order. Chosen and dropped passes carry the same keys, so a reader
// tells them apart by "chosen" and never has to test whether a key is there.
static void schedule_time(json_buf *b, const char *name, double unix_s)
{
    // Adding a half before floor rounds to the nearest second: 1000.4 gives 1000 and 1000.5 gives
    // 1001.
    time_t t = (time_t)floor(unix_s + 0.5);
    struct tm tm;
    char text[32];
    json_key(b, name);
    // gmtime_r fills the caller's own struct, so connection threads that build the document at
    // once do not share a result.
    if (gmtime_r(&t, &tm) && strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm))
        json_text(b, text);
    else
        json_null(b);
}

static void schedule_pass(json_buf *b, const plan_entry *e)
{
    json_object(b);
    json_member_text(b, "satellite", e->name, sizeof e->name);
    json_member_int(b, "norad", e->norad);
    schedule_time(b, "aos", e->aos);
    schedule_time(b, "los", e->los);
    json_member_fixed(b, "max_elevation", e->max_elevation, 1);
    json_member_int(b, "priority", e->priority);
    json_member_bool(b, "chosen", e->chosen);
    if (e->chosen) {
        schedule_time(b, "start", e->start);
        schedule_time(b, "end", e->end);
        json_member_text(b, "reason", "");
    } else {
        json_key(b, "start");
        json_null(b);
        json_key(b, "end");
        json_null(b);
        json_member_text(b, "reason", e->reason, sizeof e->reason);
    }
    json_end(b);
}

static void schedule_plan(json_buf *b, const plan_message *plan)
{
    json_object(b);
    json_key(b, "passes");
    json_array(b);
    for (uint32_t i = 0; i < plan->count; i++)
        schedule_pass(b, &plan->entries[i]);
    json_end(b);
    json_end(b);
}

void http_schedule_json(json_buf *b)
{
    plan_message *plan = new (std::nothrow) plan_message;
    if (!plan) {
        // The failed mark is the only sign the caller gets; the server turns it into a 503.
        b->failed = 1;
        return;
    }
    plan_store_copy(plan);
    schedule_plan(b, plan);
    delete plan;
}

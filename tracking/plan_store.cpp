// The day plan last received, under one lock, with the count of the plan
// messages that were refused.
#include "tracking/plan_store.h"

#include <math.h>
#include <string.h>

#include <mutex>

static struct {
    std::mutex lock;
    int have;               // guarded by lock
    plan_message plan;      // guarded by lock
    plan_message incoming;  // the reader's alone: decoded outside the lock
    uint64_t refused;       // guarded by lock
} store;

int plan_store_take(const uint8_t *data, size_t size)
{
    int good = data && record_plan_decode(data, size, &store.incoming);
    std::lock_guard<std::mutex> hold(store.lock);
    if (!good) {
        store.refused++;
        return 0;
    }
    store.plan = store.incoming;
    store.have = 1;
    return 1;
}

int plan_store_copy(plan_message *out)
{
    std::lock_guard<std::mutex> hold(store.lock);
    if (!store.have) {
        memset(out, 0, offsetof(plan_message, entries));
        return 0;
    }
    memcpy(out, &store.plan, offsetof(plan_message, entries) + store.plan.count * sizeof *out->entries);
    return 1;
}

double plan_store_next_start(double now_unix)
{
    std::lock_guard<std::mutex> hold(store.lock);
    double next = NAN;
    for (uint32_t i = 0; store.have && i < store.plan.count; i++) {
        const plan_entry *e = &store.plan.entries[i];
        if (e->chosen && e->start > now_unix && !(e->start >= next))
            next = e->start;
    }
    return next;
}

uint64_t plan_store_refused(void)
{
    std::lock_guard<std::mutex> hold(store.lock);
    return store.refused;
}

void plan_store_reset(void)
{
    std::lock_guard<std::mutex> hold(store.lock);
    store.have = 0;
    store.refused = 0;
    memset(&store.plan, 0, sizeof store.plan);
}

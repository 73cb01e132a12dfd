// A day plan of three passes for the tests of the plan message, the plan
// store and the documents made from it: one under way, one to come, one
// dropped with its reason; its bytes and the datagram that carries them.
#pragma once

#include <stdio.h>
#include <string.h>

#include <vector>

#include "tracking/record.h"

static const double PLAN_SAMPLE_T0 = 1798243200.0;  // 2026-12-26T00:00:00Z

inline void plan_sample_entry(plan_message *p, const char *name, int norad, double aos, double los, int chosen,
                              const char *reason)
{
    plan_entry *e = &p->entries[p->count++];
    memset(e, 0, sizeof *e);
    snprintf(e->name, sizeof e->name, "%s", name);
    snprintf(e->reason, sizeof e->reason, "%s", reason);
    e->norad = norad;
    e->priority = 1 + 10 * (int)p->count % 100;
    e->aos = aos;
    e->los = los;
    e->chosen = chosen;
    e->start = chosen ? aos + 5 : 0;
    e->end = chosen ? los : 0;
    e->max_elevation = 12.25 * (p->count % 7);
    p->total = p->count;
}

// The plan, with its times from `t0` on.
inline plan_message plan_sample(double t0 = PLAN_SAMPLE_T0)
{
    plan_message p;
    memset(&p, 0, sizeof p);
    p.from = t0;
    p.to = t0 + 86400;
    plan_sample_entry(&p, "NOAA \"19\"", 33591, t0 - 100, t0 + 500, 1, "");
    plan_sample_entry(&p, "METEOR-M2 3", 57166, t0 + 3600, t0 + 4200, 1, "");
    plan_sample_entry(&p, "D\xe1l\\SAT", 7, t0 + 3700, t0 + 4000, 0, "overlaps METEOR-M2 3 #57166");
    return p;
}

inline std::vector<uint8_t> plan_bytes(const plan_message &p)
{
    std::vector<uint8_t> data(PLAN_DATA_MAX);
    data.resize(record_plan_encode(&p, data.data()));
    return data;
}

inline std::vector<uint8_t> plan_datagram(const std::vector<uint8_t> &data, const char *cls = TRACKING_SENDER_CLASS)
{
    std::vector<uint8_t> m(MESSAGE_HEADER_SIZE + data.size());
    m.resize(record_message_encode(cls, PLAN_KIND_TAG, data.data(), (uint32_t)data.size(), m.data(), m.size()));
    return m;
}

// WebReport.cfg: the list of web reports, each a URL template with two periods.
#pragma once

#include <stdint.h>

#include "web/web.h"

enum { REPORT_URL_SIZE = 2004 };

enum report_state {
    REPORT_IDLE = 0,
    REPORT_DUE = 1,
    REPORT_WAITING = 2,
};

struct report_entry {
    uint32_t PERIODA_1;  // seconds, while no satellite is tracked
    uint32_t PERIODA_2;  // seconds, while a satellite is tracked
    char *templ;         // the URL template as quoted in the file
    char url[REPORT_URL_SIZE];  // the latest expanded URL
    uint32_t slot;       // period slot last reported
    uint8_t state;       // enum report_state
    uint32_t sent_at;    // tick when the request was handed over
    web_handle request;
    report_entry *next;
};

// The reports in file order; null when there are none.
extern report_entry *report_list;

// Reads WebReport.cfg from the program folder; 1 when the whole file was read,
// 0 otherwise (the entries before the first bad line stay in force).
int web_config_load(void);

// Forgets every entry; for tests.
void web_config_reset(void);

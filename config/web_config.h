// WebReport.cfg: the list of web reports, each a URL template with two periods.
// The reader gives what the file says; the schedule keeps its own state.
#pragma once

#include <stdint.h>

// One URL statement of the file.
struct web_config_entry {
    uint32_t PERIODA_1;  // seconds, while no satellite is tracked
    uint32_t PERIODA_2;  // seconds, while a satellite is tracked
    char *templ;         // the URL template as quoted in the file
    web_config_entry *next;
};

// The reports in file order; null when there are none.
extern web_config_entry *web_config_list;

// Reads WebReport.cfg from the program folder; 1 when the whole file was read,
// 0 otherwise (the entries before the first bad line stay in force).
int web_config_load(void);

// Forgets every entry; for tests.
void web_config_reset(void);

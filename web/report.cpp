// Stand-in until this module is built.
#include "web/report.h"

void report_expand(report_entry *) {}
void report_schedule_tick(uint32_t) {}
void report_schedule_init(void) {}

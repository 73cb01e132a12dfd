// Stand-in until this module is built.
#include "config/web_config.h"

report_entry *report_list;
int web_config_load(void) { return 0; }
void web_config_reset(void) { report_list = nullptr; }

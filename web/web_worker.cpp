// Stand-in until this module is built.
#include "web/web.h"

// Keeps no queue and starts no thread; every submission yields the invalid handle.
int web_start(void) { return 0; }
void web_set_agent(const char *) {}
void web_connect(void) {}
web_handle web_submit(const char *) { return WEB_INVALID_HANDLE; }
int web_last_result(void) { return 1; }
// Stays 0 for any handle, so a wait on this alone never ends.
int web_is_done(web_handle) { return 0; }
int web_result(web_handle) { return 1; }
void web_remove(web_handle) {}
const char *web_result_name(int) { return ""; }

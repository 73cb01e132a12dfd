// Stand-in until this module is built.
#include "app/startup.h"

static int destroy_request;

void startup_request_destroy(void) { destroy_request = 1; }
int startup_destroy_requested(void) { return destroy_request; }

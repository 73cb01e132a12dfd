// Stand-in until this module is built.
#include "link/kom8b.h"

void kom8b_set_port(uint8_t) {}
void kom8b_set_device(const char *) {}
int kom8b_start(void) { return 0; }
void kom8b_stop(void) {}

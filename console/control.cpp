// Stand-in until this module is built.
#include "console/control.h"

void control_init(uint32_t) {}
void control_tick(void) {}

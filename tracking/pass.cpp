// Stand-in until this module is built.
#include "tracking/pass.h"

void pass_lead_target(int16_t *, int16_t *, int *moved) { *moved = 0; }
void pass_step(uint32_t) {}
void pass_reset(void) {}

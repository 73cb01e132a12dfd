// The control cycle: the console's main loop, run by the control dialog's
// 10 ms timer on the user-interface thread.
#pragma once

#include <stdint.h>

// The values the control dialog's initialisation sets, with now = the tick count.
void control_init(uint32_t now);

// One tick of the cycle.
void control_tick(void);

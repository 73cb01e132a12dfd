// The control cycle's 10 ms driver on a QtCore timer, shared by the windowed
// console (the control dialog starts and stops it) and the headless one.
#pragma once

// Starts the control cycle on the calling thread's event loop: control_init
// with the tick count now, then control_tick every 10 ms on a precise timer.
// Starting it while it runs begins it anew.
void cycle_start(void);
// Stops the cycle's timer: no tick follows. Harmless when it is not running.
void cycle_stop(void);

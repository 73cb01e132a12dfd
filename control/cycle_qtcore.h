// The control cycle's 10 ms driver on a QtCore timer, shared by the windowed
// console (the control dialog starts and stops it) and the headless one.
#pragma once

#include <stdint.h>

// Starts the control cycle on the calling thread's event loop: control_init
// with the tick count now, then control_tick on the ticks of a 10 ms grid
// from now at which something can happen (control_next_due), the others
// skipped. Starting it while it runs begins it anew.
void cycle_start(void);
// Stops the cycle's timer: no tick follows. Harmless when it is not running.
void cycle_stop(void);
// Called after every tick run with its tick of the grid and the tick count
// it read (null: nothing); for the benchmarks.
void cycle_set_probe(void (*probe)(uint32_t grid, uint32_t now));

// The control cycle's wake-up call: the cycle sleeps until its next due tick,
// and work that finishes on another thread (an answer from the RCU2, a web
// request done, a message queued for the log) asks through here for the next
// tick of its grid to run. The cycle's driver installs the call; without one
// (tests, tools) asking does nothing.
#pragma once

// Installs the driver's call (null: none). It must be safe on any thread.
void wake_install(void (*wake)(void));
// Asks for the next tick; any thread, never blocks.
void wake_cycle(void);

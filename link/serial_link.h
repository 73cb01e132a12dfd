// The serial link: the port the RCU2 is on, and the link thread that feeds the
// codec from it. Its one pass over the port is exposed so that tests can drive
// it step by step; link_start/link_stop run it on the thread.
#pragma once

#include <stdint.h>

enum {
    LINK_READ_SIZE = 512,  // at most this many bytes are read per pass
    LINK_STOP_WAIT_MS = 500,
    LINK_BACKOFF_MS = 50,  // pause per pass while the device reports a hang-up
    LINK_IDLE_WAIT_MS = 500,  // longest sleep between passes when no time rule is due
};

// COM port n is /dev/ttyS<n-1>.
void link_set_port(uint8_t port);
// A device path that overrides the port number (empty: use the port number).
void link_set_device(const char *path);
// Opens the port and starts the link thread with the codec at rest; 1 on
// success, 0 when already started, when the device is missing, is not a
// terminal, is held by another program or refuses the line settings, or while
// a thread left behind by an earlier stop still runs (nothing is left open).
int link_start(void);
// Stops the link thread and closes the port, returning within about 500 ms
// even if the thread hangs (it is then left to close its port itself). Does
// nothing when not started. The byte counters and the frame buffer stay.
void link_stop(void);

// One pass of the link thread on the open port `fd`, with `now` the tick
// sampled at its top: reads what waits (at most LINK_READ_SIZE bytes into
// `buffer`) and feeds it to the codec, pumps the send states, applies the
// silence rule. Answers 1, or 0 when the device no longer answers (the caller
// backs off); the codec is left in a valid state either way.
int link_pass(int fd, uint32_t now, uint8_t buffer[LINK_READ_SIZE]);
// The same pass with the queue sizes given (`in` bytes waiting to be read,
// `out` bytes still in the output queue, -1 for a device that does not
// answer), so that a test can show the one-byte-per-pass sending of a busy
// output queue, which a pseudo-terminal never reports.
int link_step(int fd, uint32_t now, uint8_t buffer[LINK_READ_SIZE], int in, int out);

// How long the link thread may sleep after a pass at `now` before a time rule
// (the 20 ms send delay, the 100 ms silence) can fire: 1 to LINK_IDLE_WAIT_MS.
// Arriving bytes, the timer a new request arms for the end of its send
// delay, and link_stop wake it earlier.
int link_wait_ms(uint32_t now);

// 1 while the link thread runs and its device reports a hang-up or errors.
int link_device_lost(void);

// For tests: `step_hook` (null: none) runs at the top of every link_step,
// where the thread has sampled the pass's `now` but not yet looked at the
// codec.
void link_set_test_seam(void (*step_hook)(void));

// The service manager's notify protocol: when the console runs as a service
// of type notify, the manager names a datagram socket in NOTIFY_SOCKET, and
// each state is one datagram of newline-separated assignments to it: READY=1
// once start-up is done, WATCHDOG=1 while the control cycle runs (at least
// every half of WATCHDOG_USEC; a console whose cycle hangs stops sending and
// is restarted), STATUS= a one-line state, STOPPING=1 as shutdown begins.
// Without NOTIFY_SOCKET every function here does nothing.
//
// Threads: the user-interface thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    NOTIFY_STATUS_MS = 1000,   // the state line is looked at this often
    NOTIFY_STATUS_SIZE = 256,  // bytes of the state line, its end included
};

// Reads NOTIFY_SOCKET ("/path", or "@name" in the abstract namespace),
// WATCHDOG_USEC and WATCHDOG_PID (a watchdog meant for another process is not
// fed) and opens the socket. Answers 1 when there is a manager to tell; 0
// without NOTIFY_SOCKET, and 0 with a "MAIN:" line when its address cannot be
// used or no socket can be made.
int notify_open(void);

// The control cycle's part, with the tick count the tick read: READY=1 and
// the state line at the first call, sent again with each ping (or once a
// second without a watchdog) until a send of it is taken; WATCHDOG=1 when half of WATCHDOG_USEC has
// passed since the last ping (by the tick counts, so at most once per half
// interval, and never while the cycle stands still); STATUS= once a second
// when the state line has changed.
void notify_tick(uint32_t now);

// How long after `now` notify_tick would send nothing, in ms (0: it may send
// on the next tick): the next ping and the next look at the state line; a
// cycle that sleeps wakes no later.
uint32_t notify_quiet_ms(uint32_t now);

// STOPPING=1 with the state "ukonceni programu": the first thing of shutdown.
void notify_stopping(void);

// The ping period: half of WATCHDOG_USEC in milliseconds (at least 1); 0
// without a watchdog for this process.
uint32_t notify_watchdog_ms(void);

// The state line as the manager shows it, UTF-8 in `out` (`size` bytes):
// whether the RCU2 answers, the mode, what is tracked. Control characters of
// a satellite's name become spaces, so the line stays one assignment.
void notify_status_line(char *out, size_t size);

// Sends `text` as one datagram; 1 when it went out. Never blocks. The first
// send that fails is logged ("MAIN:"), none after it.
int notify_send(const char *text);

// Closes the socket and forgets the manager; for tests.
void notify_reset(void);

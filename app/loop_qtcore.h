// The console's event-loop glue on QtCore alone, shared by the windowed and the
// headless console: the tracking socket and the signal pipe read on the
// user-interface thread (the cycle's driver is console/cycle_qtcore.h).
#pragma once

// Binds the tracking socket and watches it, the signal pipe and the network
// rotator server that start-up opened: a record is read as it arrives, a
// client is served as it sends, SIGTERM or SIGINT calls `on_end`, SIGHUP
// reopens the log.
// A socket that cannot be bound leaves the console without tracking (the
// tracking module has logged why); without the pipe signals are not watched.
void loop_watch(void (*on_end)(void));
// Stops reading the tracking socket (it stays bound); safe inside a handler.
void loop_pause(void);
// Stops watching and closes the tracking socket (shutdown closes the server);
// after the loop has ended.
void loop_unwatch(void);

// The console without a window: the control cycle, the tracking socket and the
// signals on an event loop of QtCore alone, with no display connection.
#pragma once

// Runs the rest of start-up without a window (the core application, the
// watchers, the cycle in automatic operation) and the event loop until SIGTERM
// or SIGINT; then stops the cycle and closes the tracking socket, in the order
// the windowed console ends. Answers the loop's exit code (startup_end follows).
int headless_run(void);

// The program's frame: start-up in order, the destroy request, and shutdown.
#pragma once

// Asks the main window to be destroyed before the next message is dispatched,
// which ends the message loop and the program. The control dialog calls it when
// it closes.
void startup_request_destroy(void);

// 1 while a destroy request is pending.
int startup_destroy_requested(void);

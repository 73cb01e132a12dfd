// The windowed console lives in a module of its own (zendro-window.so), loaded
// only when the console runs with a window, so that a headless console never
// loads the widget toolkit or a display library.
#pragma once

// The module's entry point: the rest of start-up on the toolkit and the
// event loop (main_window_run); answers the loop's exit code.
#define WINDOW_MODULE_ENTRY "zendro_window_run"
#define WINDOW_MODULE_FILE "zendro-window.so"

// Loads the module from the program folder, or else from the installed module
// folder beside it (../lib/zendro), and runs its entry point. When it cannot be loaded, says why on
// standard error, logs that the window could not be created and answers 0.
int window_module_run(void);

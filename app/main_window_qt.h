// The main window: minimised, it owns the control dialog, carries the File and
// Help menu, and receives the tracking records on the tracking socket.
#pragma once

class QMainWindow;
class QWidget;

enum {
    MAIN_ICON = 107,
    MAIN_SMALL_ICON = 108,
    MAIN_COMMAND_ABOUT = 104,  // opens the control dialog
    MAIN_COMMAND_EXIT = 105,   // destroys the main window
};

// Runs the rest of start-up on the toolkit: the application, the main window
// shown minimised, command 104 queued, then the event loop until the window
// is destroyed. Answers the loop's exit code; when the toolkit or the window
// cannot be set up it logs that failure and answers 0 (startup_end follows).
int main_window_run(void);

// Makes the main window (a QApplication must exist): title, icons, menu and
// keyboard shortcuts, the tracking socket and the signal pipe watched (loop_watch;
// SIGTERM and SIGINT give command 105), and the
// destroy request checked before every event. Null when it cannot be made.
QMainWindow *main_window_create(void);

// Shows `w` minimised, queues command 104 to it and runs the event loop until
// the window is destroyed; answers the loop's exit code.
int main_window_exec(QMainWindow *w);

// One command as the window's menu gives it: 104 runs the control dialog
// (ignored while it is already running), 105 destroys the window and ends the
// event loop with exit code 0; any other number does nothing.
void main_window_command(int id);

// 1 once the main window has been destroyed (or never made).
int main_window_destroyed(void);

// Replaces what command 104 runs (null: control_dialog_run); for tests.
void main_window_set_dialog(int (*run)(QWidget *owner));

// Closes the tracking socket and deletes the window; after the loop, and by tests.
void main_window_close(void);

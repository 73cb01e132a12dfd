// The program's frame: start-up in order, and shutdown. Part of app/'s roof,
// which may include every module; nothing below the roof includes it.
// main() runs startup_begin, then builds the window and runs the event loop,
// then startup_end; every failure of start-up ends the program with exit code 0.
#pragma once

#include <stdio.h>

// Joins argv[1..] with single spaces into a new heap text the caller frees;
// null when there is no memory for it.
char *startup_command_line(int argc, char **argv);

// `zendro [/P<folder>] --reset-logbook az|el`: asks for a new service interval
// of the axis in the rotator's logbook of that journal folder (the lifetime
// totals stay) and says so on `out`. Answers -1 when argv holds no
// --reset-logbook (nothing done), else the exit code: 0 done, 2 refused.
int startup_reset_logbook(int argc, char **argv, FILE *out);

// Start-up in order: the log, the service manager's socket when one is named,
// the command line, both configuration files, the
// link, the web worker, and the station page and rotator server when asked
// for. Answers 1 when the link runs and the main window
// is to be made; 0 when start-up has ended (a bad command line or a port that
// cannot be opened), its log lines written and the log closed.
int startup_begin(const char *line);

// The main window cannot be created: logs it; startup_end follows.
void startup_window_failed(void);

// Shutdown: tells the service manager (STOPPING=1), stops the rotator server and the station page, stops the link
// (when it was started), logs the end, closes the log. Answers `exit_code`.
int startup_end(int exit_code);

// Turns SIGTERM and SIGINT (end the program as File > Exit does) and SIGHUP
// (reopen the log) into bytes on a pipe that the event loop watches; ignores
// SIGXFSZ and SIGPIPE, so that a file size limit or a peer gone away fails one
// write instead of killing the console. 0 when the pipe or the handlers cannot
// be set up (the signals then keep their default action).
int startup_catch_signals(void);
// The pipe's read end, or -1.
int startup_signal_fd(void);
enum { STARTUP_SIGNAL_END = 1, STARTUP_SIGNAL_HANGUP = 2 };
// Empties the pipe; answers the STARTUP_SIGNAL_ bits of the signals that had
// arrived (0 for none).
int startup_take_signals(void);

// SIGHUP: reopens the log and loads the station page's renewed TLS files (/K).
void startup_hangup(void);

// Forgets the destroy request and whether the link was started; for tests.
void startup_reset(void);

// The program's text log, Zendro.log in the working directory. Callers format a
// message printf-style into a queue and return at once; the control cycle's tick
// and shutdown write the queue to the file. Every message brings its own tag and
// its own line end; the log adds nothing.
#pragma once

enum { LOG_MESSAGE_MAX = 499 };  // characters of one formatted message

// Makes the queue empty. Call once before anything is logged.
void log_init(void);
// Empties the log file; if it cannot be opened the old file stays as it was.
void log_truncate(void);
// Queues one message. A message longer than LOG_MESSAGE_MAX is cut (see log.cpp);
// a message that cannot be queued for lack of memory is dropped.
void log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes every queued message to the file in order; a message whose write fails
// is lost (a write cut short is taken back, so no part of it stays), later ones
// are tried again one by one, and the first that succeeds is preceded by a
// "LOG:" line with the number lost.
void log_flush(void);
// 1 while messages wait for log_flush; any thread.
int log_pending(void);
// Messages lost to failed writes since log_init (the sum of every "LOG:" count
// and of the run still uncounted). Read it where log_flush runs: the UI thread.
unsigned long log_lost_total(void);
// Flushes a last time.
void log_close(void);
// SIGHUP: the next message goes to a file of the log's name, created anew when
// the old one was moved away; logs that it happened.
void log_reopen(void);

// The last LOG_RECENT_LINES lines of the log as they reach the file (without
// their line ends, each cut at LOG_MESSAGE_MAX characters), kept under a lock
// of their own so that any thread may read them. A message without its own
// line end runs on into the next one, as in the file.
enum { LOG_RECENT_LINES = 50, LOG_LINE_SIZE = LOG_MESSAGE_MAX + 1 };
// Copies them, oldest first, into `lines`; the line still being written
// counts once it holds a character. Answers the number copied.
int log_recent(char lines[LOG_RECENT_LINES][LOG_LINE_SIZE]);

// The file the log writes; "Zendro.log" unless a test points it elsewhere.
void log_set_path(const char *path);

// The record of the station page's commands beside the journal: one file a
// month ("<YYYY>/<YYYY>_<MM>_commands.csv" under the journal folder, by UTC),
// a line a command taken or refused, in the CSV of journal/csv_file.h.
//
// Threads: any; each line is one write to a file opened for appending.
#pragma once

#include <stddef.h>
#include <time.h>

// The header line, without its line end.
extern const char commandfile_header[];

// One command as it is recorded.
struct command_entry {
    time_t when;          // UTC
    const char *user;     // empty when the request had no session
    const char *address;  // the peer's address, no port
    const char *command;  // as the request named it ("" when it named none)
    const char *values;   // "A E", "RHCP", ... or ""
    const char *result;   // "ok", or the status and reason of the refusal
};

// The entry's line, without its line end, in `out`; answers its length, 0 when
// it does not fit.
size_t commandfile_line(const command_entry *e, char *out, size_t size);

// Appends the entry's line to its month file; 0 with errno set when it was not written.
int commandfile_append(const command_entry *e);

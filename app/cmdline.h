// The command line: one table of options (letter or word, value kind, range,
// setting, help text) that parsing, the defaults and --help all read.
#pragma once

#include <stdio.h>

// Parses `line` (the options separated by spaces) into the start-up settings,
// logging one MAIN: line per fault. First puts every setting of the table where
// it starts: a number that has a default note at 0 (not given), any other number
// at its default, a text empty, a switch and an address off. Answers 0 at the
// first option whose value is not a number, is out of range or is longer than
// its setting holds (the settings read so far stay); an invalid character is
// logged, skipped and does not fail. A null line is empty.
int cmdline_parse(const char *line);

// After a successful parse: every number still not given gets its default, with
// its note in the log (the hysteresis, then the safe-mode timeout).
void cmdline_defaults(void);

// For a command line that is exactly one information word ("--help",
// "--version"): prints its text to `out` and answers 1; 0 for any other line
// (null included), printing nothing.
int cmdline_info(const char *line, FILE *out);

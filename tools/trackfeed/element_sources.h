// Where trackfeed's element sets come from: the --tle file and the cached
// copy of each --tle-url, read into one set of satellites, with a line per
// source that says how old its elements are.
#pragma once

#include <stddef.h>

#include "orbit/tle.h"

// Reads the sources into `out` (release with tle_file_free): bad records are
// reported on stderr with their line and left out, and so are sets whose
// elements do not propagate; a satellite whose only new set was so refused
// keeps its set of `previous` (the sets read last time; may be empty). A
// satellite that two sources carry is kept once, with the newer elements,
// where it first stood. `now` (seconds since 1970, UTC) dates the ages.
// Answers 0, with the reason on stderr, when no source gave a set.
int sources_load(const char *tle_path, size_t url_count, double now, const tle_file *previous, tle_file *out);

// How old a set's elements are at `unix_s`, in days (negative before its epoch).
double sources_age_days(const tle_entry *e, double unix_s);

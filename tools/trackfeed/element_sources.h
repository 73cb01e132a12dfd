// Where trackfeed's element sets come from: the --tle file and the cached
// copy of each --tle-url, read into one set of satellites.
#pragma once

#include <stddef.h>

#include "orbit/tle.h"

// Reads the sources into `out` (release with tle_file_free): bad records are
// reported on stderr with their line and left out; a satellite that two
// sources carry is kept once, with the newer elements, where it first stood.
// Answers 0, with the reason on stderr, when no source gave a set.
int sources_load(const char *tle_path, size_t url_count, tle_file *out);

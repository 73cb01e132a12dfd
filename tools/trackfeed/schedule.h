// The station's schedule file: which satellites the day plan flies and how
// much each is worth, one line per satellite.
//
//     # name or catalogue number, priority 1-100, optional minimum culmination (deg)
//     "ISS (ZARYA)"  80  20
//     NOAA-19        50
//     33591          10
//
// A name with blanks is written in double quotes; '#' starts a comment.
#pragma once

#include <stddef.h>

#include "orbit/tle.h"

enum { SCHEDULE_ERROR_SIZE = 256 };

struct schedule_entry {
    char sat[TLE_NAME_SIZE];      // name or catalogue number, as written
    int priority;                 // 1 to 100
    double min_culmination_deg;   // a pass culminating lower is dropped; 0 when not given
    int line;                     // where it stands in the file, from 1
};

struct schedule {
    schedule_entry *entries;
    size_t count;
};

// Parses the text of a schedule file into `out` (release with schedule_free).
// Answers 0, `out` empty and "line L, column C: what" in `error`, when any
// line is bad: the file is taken whole or not at all.
int schedule_parse(const char *text, size_t size, schedule *out, char *error, size_t error_size);

// Reads and parses the file; answers 0 with the reason ("PATH: line ...") in
// `error` when it cannot be read or a line is bad.
int schedule_read(const char *path, schedule *out, char *error, size_t error_size);

void schedule_free(schedule *s);

// The entry that names `e` by its name or its catalogue number; null when none.
const schedule_entry *schedule_find(const schedule *s, const tle_entry *e);

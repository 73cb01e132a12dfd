// The daily DBF journal: one record of the station state per minute.
#pragma once

#include <time.h>

// Writes the record of the minute `local` into that day's file, creating the
// file (and its year folder) first when needed. Reports nothing: a record that
// cannot be written is lost.
void journal_write_minute(const struct tm *local);

// The one rule for a satellite name wherever it enters (the tracking
// program's options and element sets, the console's tracking records): a
// control character would move a terminal's cursor, split a line of a file or
// colour what follows, so each becomes a blank.
#pragma once

#include <stddef.h>

// Turns every control character of the first `size` bytes of `name` (the C0
// bytes 1 to 31 and DEL; the text ends at its first NUL) into a blank, in
// place. Bytes from 128 up are left alone: they are letters in UTF-8 and in
// Windows-1250 alike.
void satellite_name_blank_controls(char *name, size_t size);

// Values kept in tenths (angles, temperatures, wind) written as text with one
// decimal place, by hand so that the decimal point stays a point whatever
// locale the toolkit has set.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Writes `tenths` as "[-]whole.tenth" into `out` (`size` bytes, always
// terminated when size > 0); answers what snprintf answers.
int tenths_text(char *out, size_t size, int64_t tenths);

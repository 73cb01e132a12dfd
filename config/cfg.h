// The line tokenizer under both configuration readers: statement lines with a
// line counter for messages, and token operations at a cursor in the line.
#pragma once

#include <stdint.h>

// Opens `path` as a new source on top of the stack; 0 when it cannot be opened.
int cfg_open(const char *path);
// Closes and pops the current source.
void cfg_close(void);
// Reads lines until one holds a statement; 0 at the end, on a read error, or
// without an open source.
int cfg_next_line(void);
// The current source's count of lines read.
int cfg_line_number(void);
void cfg_skip_blanks(void);
// Matches `keyword` in any letter case, not followed by a letter or '_'.
int cfg_keyword(const char *keyword);
int cfg_equals(void);
int cfg_comma(void);
// Reads a signed decimal integer; 0 when none can be read or it does not fit 64 bits.
int cfg_integer(int64_t *value);
// Reads a double-quoted text into a new heap string the caller frees; null on failure.
char *cfg_quoted(void);

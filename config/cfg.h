// The line tokenizer under both configuration readers: statement lines with a
// line counter for messages, and token operations at a cursor in the line.
#pragma once

#include <stdint.h>

// Opens `path` as a new source on top of the stack (16 deep); 0 when it cannot
// be opened, is longer than 999 characters or the stack is full, the stack
// then as it was.
int cfg_open(const char *path);
// Closes and pops the current source; nothing without one.
void cfg_close(void);
// Closes every open source; for tests.
void cfg_reset(void);
// Reads lines until one holds a statement; 0 at the end, on a read error, or
// without an open source.
int cfg_next_line(void);
// The current source's count of lines read (0 without a source).
int cfg_line_number(void);
// Moves the cursor over white space, never past the end of the line.
void cfg_skip_blanks(void);
// Matches `keyword` in any letter case, not followed by a letter or '_'; on 0
// the cursor stays at the first non-blank character.
int cfg_keyword(const char *keyword);
// Consumes '=' (',') and the blanks around it; on 0 the cursor is at the
// offending character.
int cfg_equals(void);
int cfg_comma(void);
// Reads a signed decimal integer (at most 98 characters, a leading '+' not
// counted); 0 without a digit, on a misplaced sign, when too long, or when it
// does not fit 64 bits; `value` is written only on 1.
int cfg_integer(int64_t *value);
// Reads a double-quoted text, backslashes kept verbatim, into a new heap string
// the caller frees; null when the cursor is not at '"', the line ends before
// the closing quote, or memory runs out (the cursor then stays where it was).
char *cfg_quoted(void);

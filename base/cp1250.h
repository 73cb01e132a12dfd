// Windows-1250, the code page of every text inside the console, and its
// conversion to and from UTF-8 for the windows and the tools.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The Unicode code point of one Windows-1250 byte (U+FFFD for the five unused bytes).
uint32_t cp1250_to_unicode(unsigned char byte);

// The Windows-1250 byte of a code point, or 0 when the code page has none.
unsigned char cp1250_from_unicode(uint32_t code_point);

// One Windows-1250 byte as UTF-8 in `out` (room for 3 bytes: the code page
// holds nothing beyond the Basic Multilingual Plane); answers its length.
size_t cp1250_char_to_utf8(unsigned char byte, char *out);

// Converts a NUL-terminated Windows-1250 text to UTF-8 in `out` (of `size`
// bytes, size > 0), cutting at a whole character; answers the bytes written.
size_t cp1250_to_utf8(const char *text, char *out, size_t size);

// Converts UTF-8 to Windows-1250; characters the code page lacks become '?'.
// Answers the bytes written, without the terminator.
size_t cp1250_from_utf8(const char *utf8, char *out, size_t size);

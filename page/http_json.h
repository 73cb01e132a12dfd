// A growing text buffer that JSON documents are written into: numbers,
// Windows-1250 texts turned into escaped UTF-8 strings, and raw punctuation.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct json_buf {
    char *data;       // NUL-terminated while not failed
    size_t length;
    size_t capacity;
    int failed;       // set once memory ran out; everything after is dropped
};

// An empty buffer; json_free releases it.
void json_init(json_buf *b);
void json_free(json_buf *b);
// Empties it, keeping its memory.
void json_clear(json_buf *b);

// Appends text as it is.
void json_raw(json_buf *b, const char *text);
// Appends printf-style text.
void json_printf(json_buf *b, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Appends a quoted JSON string of a Windows-1250 text: UTF-8, with quotes,
// backslashes and control characters escaped. At most `max` bytes of the text
// are read (it may be unterminated there).
void json_text(json_buf *b, const char *cp1250, size_t max = (size_t)-1);
// Appends "#rrggbb" in quotes.
void json_colour(json_buf *b, uint8_t r, uint8_t g, uint8_t blue);

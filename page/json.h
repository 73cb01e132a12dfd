// The JSON writer of the station page: a growing text buffer that documents
// are written into value by value. The writer knows the objects and arrays
// that are open and puts the comma before every member or element but the
// first, so no caller places a separator; texts are the console's
// Windows-1250 strings, written as escaped UTF-8.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { JSON_DEPTH_MAX = 16 };

struct json_buf {
    char *data;       // NUL-terminated while not failed
    size_t length;
    size_t capacity;
    int failed;       // set once memory ran out or nesting went too deep; everything after is dropped
    int depth;        // objects and arrays open
    int keyed;        // a member's name is written and its value is due
    uint8_t has_items[JSON_DEPTH_MAX];  // per open level: a member or element was written
    char closer[JSON_DEPTH_MAX];        // per open level: the bracket that closes it
};

// An empty buffer; json_free releases it.
void json_init(json_buf *b);
void json_free(json_buf *b);
// Empties it, keeping its memory, and forgets what was open.
void json_clear(json_buf *b);

// Opens an object or an array as the next value; json_end closes the
// innermost one ('}' or ']' as it was opened).
void json_object(json_buf *b);
void json_array(json_buf *b);
void json_end(json_buf *b);
// The name of the next member of the open object.
void json_key(json_buf *b, const char *name);

// Values, each in the next place: an element of the open array, the value of
// the member just named, or a document of its own at the top.
void json_null(json_buf *b);
void json_bool(json_buf *b, int value);
void json_int(json_buf *b, long long value);
void json_uint(json_buf *b, unsigned long long value);
// A number with `decimals` after the point; null when it is not finite (JSON
// has no NaN or infinity, and a document with one would not parse at all).
void json_fixed(json_buf *b, double value, int decimals);
// A quoted JSON string of a Windows-1250 text: UTF-8, with quotes,
// backslashes and control characters escaped. At most `max` bytes of the text
// are read (it may be unterminated there).
void json_text(json_buf *b, const char *cp1250, size_t max = (size_t)-1);
// A string of printf-style text, escaped as json_text.
void json_textf(json_buf *b, const char *format, ...) __attribute__((format(printf, 2, 3)));
// "#rrggbb".
void json_colour(json_buf *b, uint8_t r, uint8_t g, uint8_t blue);

// Appends printf-style text as it is, outside the writer's bookkeeping: for
// text that is not a value (nothing of the station's documents uses it).
void json_printf(json_buf *b, const char *format, ...) __attribute__((format(printf, 2, 3)));

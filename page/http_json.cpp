// JSON text building for the station page: one buffer that grows by doubling,
// and the escaping of the console's Windows-1250 texts into UTF-8 strings.
#include "page/http_json.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/cp1250.h"

// Appends grow one heap block and keep it NUL-terminated, and json_reserve is the gate that makes
// room before bytes are written. A failed growth sets a flag that turns later appends into no-ops,
// so callers can write a whole document and test `failed` once at the end. json_init has to run
// before anything else, since the other calls read the fields it sets.
enum { JSON_FIRST_CAPACITY = 4096 };

void json_init(json_buf *b)
{
    b->data = nullptr;
    b->length = b->capacity = 0;
    b->failed = 0;
}

void json_free(json_buf *b)
{
    free(b->data);
    json_init(b);
}

void json_clear(json_buf *b)
{
    b->length = 0;
    b->failed = 0;
    if (b->data)
        b->data[0] = '\0';
}

// Room for `more` bytes and the terminator; 0 (and the buffer failed) when
// memory runs out.
static int json_reserve(json_buf *b, size_t more)
{
    if (b->failed)
        return 0;
    if (b->length + more + 1 <= b->capacity)
        return 1;
    size_t want = b->capacity ? b->capacity : (size_t)JSON_FIRST_CAPACITY;
    // The 1 is for the terminator: a first append of 5000 bytes needs 5001, so 4096 doubles once
    // to 8192.
    while (want < b->length + more + 1)
        want *= 2;
    char *grown = (char *)realloc(b->data, want);
    // A failed realloc leaves the old block allocated and still held in `data`, so json_free can
    // release it.
    if (!grown) {
        b->failed = 1;
        return 0;
    }
    b->data = grown;
    b->capacity = want;
    return 1;
}

static void json_append(json_buf *b, const char *text, size_t n)
{
    if (!json_reserve(b, n))
        return;
    memcpy(b->data + b->length, text, n);
    b->length += n;
    b->data[b->length] = '\0';
}

void json_raw(json_buf *b, const char *text)
{
    json_append(b, text, strlen(text));
}

void json_printf(json_buf *b, const char *format, ...)
{
    char small[256];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    if ((size_t)n < sizeof small) {
        json_append(b, small, (size_t)n);
        return;
    }
    if (!json_reserve(b, (size_t)n))
        return;
    // The first vsnprintf used up the argument list, so it is started again for the second pass.
    va_start(ap, format);
    vsnprintf(b->data + b->length, (size_t)n + 1, format, ap);
    va_end(ap);
    b->length += (size_t)n;
}

void json_text(json_buf *b, const char *cp1250, size_t max)
{
    json_append(b, "\"", 1);
    // A null text is written as the empty string "".
    for (size_t i = 0; cp1250 && i < max && cp1250[i]; i++) {
        unsigned char c = (unsigned char)cp1250[i];
        if (c == '"' || c == '\\') {
            char esc[2] = {'\\', (char)c};
            json_append(b, esc, 2);
        } else if (c < 0x20 || c == 0x7F) {
            json_printf(b, "\\u%04x", c);
        } else {
            char utf8[3];
            json_append(b, utf8, cp1250_char_to_utf8(c, utf8));
        }
    }
    json_append(b, "\"", 1);
}

void json_colour(json_buf *b, uint8_t r, uint8_t g, uint8_t blue)
{
    json_printf(b, "\"#%02x%02x%02x\"", r, g, blue);
}

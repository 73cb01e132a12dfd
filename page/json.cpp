// The station page's JSON writer: one buffer that grows by doubling, a stack
// of the open objects and arrays that decides where a comma is due, and the
// escaping of the console's Windows-1250 texts into UTF-8 strings.
#include "page/json.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/cp1250.h"

// Builds JSON text in memory without a document tree. A value first passes json_value_due, which
// settles the comma, and its bytes then go through json_append or json_printf, both of which ask
// json_reserve for room. json_key takes the comma for the whole member and sets `keyed`, so that
// the value after it adds none. Failure is sticky: later writes are dropped until json_clear or
// json_init, so a caller can write a whole document and test `failed` once at the end.
enum { JSON_FIRST_CAPACITY = 4096 };

void json_init(json_buf *b)
{
    // Overwrites the pointer without freeing it, so a buffer that already holds memory needs
    // json_free, which also leaves it ready for use again.
    b->data = nullptr;
    b->length = b->capacity = 0;
    b->failed = 0;
    b->depth = 0;
    b->keyed = 0;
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
    b->depth = 0;
    b->keyed = 0;
    // Before the first append there is no memory, and `data` stays null.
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
    // Doubles until the text and its NUL fit: 4000 bytes held and 5000 more need 9001, so 4096
    // grows to 8192 and then 16384.
    while (want < b->length + more + 1)
        want *= 2;
    char *grown = (char *)realloc(b->data, want);
    // A failed realloc leaves the old block valid and still owned by `b`, so `data` is replaced
    // only on success.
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

static void json_raw(json_buf *b, const char *text)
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
    // Texts of 256 bytes or more are formatted a second time, straight into the buffer. The first
    // pass used up `ap`, so it is started again; the n + 1 counts the NUL that json_reserve allows
    // for.
    if (!json_reserve(b, (size_t)n))
        return;
    va_start(ap, format);
    vsnprintf(b->data + b->length, (size_t)n + 1, format, ap);
    va_end(ap);
    b->length += (size_t)n;
}

// Before every value: the comma when the open level has had one already,
// nothing after a member's name or at the top.
static void json_value_due(json_buf *b)
{
    if (b->keyed) {
        b->keyed = 0;
        return;
    }
    if (b->depth == 0)
        return;
    if (b->has_items[b->depth - 1])
        json_append(b, ",", 1);
    b->has_items[b->depth - 1] = 1;
}

static void json_open(json_buf *b, char bracket, char closer)
{
    // Must come before the push: the comma belongs to the enclosing level, while the new level
    // starts with no items.
    json_value_due(b);
    if (b->depth == JSON_DEPTH_MAX) {
        b->failed = 1;
        return;
    }
    b->has_items[b->depth] = 0;
    b->closer[b->depth++] = closer;
    json_append(b, &bracket, 1);
}

void json_object(json_buf *b)
{
    json_open(b, '{', '}');
}

void json_array(json_buf *b)
{
    json_open(b, '[', ']');
}

void json_end(json_buf *b)
{
    if (b->depth == 0) {
        b->failed = 1;
        return;
    }
    b->depth--;
    // The level is already popped, but its closer is still in the array. The enclosing level was
    // marked as having an item when this one was opened.
    json_append(b, &b->closer[b->depth], 1);
}

static int json_plain(unsigned char c)
{
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
}

// The string's body: UTF-8, escaped. Runs of plain ASCII go in whole.
static void json_text_body(json_buf *b, const char *cp1250, size_t max)
{
    // The `max` test comes before the byte is read, so an unterminated text is not read past it. A
    // null text gives an empty body.
    for (size_t i = 0; cp1250 && i < max && cp1250[i]; i++) {
        unsigned char c = (unsigned char)cp1250[i];
        if (json_plain(c)) {
            size_t run = 1;
            // The NUL is not plain, so it ends a run too. The loop's own i++ accounts for the last
            // byte, hence run - 1 below.
            while (i + run < max && json_plain((unsigned char)cp1250[i + run]))
                run++;
            json_append(b, cp1250 + i, run);
            i += run - 1;
        } else if (c == '"' || c == '\\') {
            char esc[2] = {'\\', (char)c};
            json_append(b, esc, 2);
        } else if (c < 0x20 || c == 0x7F) {
            json_printf(b, "\\u%04x", c);
        } else {
            char utf8[3];
            json_append(b, utf8, cp1250_char_to_utf8(c, utf8));
        }
    }
}

void json_key(json_buf *b, const char *name)
{
    json_value_due(b);
    json_append(b, "\"", 1);
    json_text_body(b, name, (size_t)-1);
    json_append(b, "\":", 2);
    b->keyed = 1;
}

void json_null(json_buf *b)
{
    json_value_due(b);
    json_raw(b, "null");
}

void json_bool(json_buf *b, int value)
{
    json_value_due(b);
    json_raw(b, value ? "true" : "false");
}

// Decimal digits of `magnitude` after an optional minus, as "%llu" writes them.
static void json_digits(json_buf *b, int negative, unsigned long long magnitude)
{
    // The largest 64-bit value has 20 digits, so 24 bytes also hold a minus. Digits are filled in
    // from the end, and the do loop writes "0" for zero.
    char text[24];
    char *p = text + sizeof text;
    do {
        *--p = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        *--p = '-';
    json_append(b, p, (size_t)(text + sizeof text - p));
}

void json_int(json_buf *b, long long value)
{
    json_value_due(b);
    // Negating as unsigned avoids signed overflow: the lowest 64-bit value gives
    // 9223372036854775808.
    unsigned long long magnitude = value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value;
    json_digits(b, value < 0, magnitude);
}

void json_uint(json_buf *b, unsigned long long value)
{
    json_value_due(b);
    json_digits(b, 0, value);
}

void json_fixed(json_buf *b, double value, int decimals)
{
    // Tested before json_value_due because json_null calls it itself; a second call would add a
    // stray comma.
    if (!isfinite(value)) {
        json_null(b);
        return;
    }
    json_value_due(b);
    json_printf(b, "%.*f", decimals, value);
}

void json_text(json_buf *b, const char *cp1250, size_t max)
{
    json_value_due(b);
    json_append(b, "\"", 1);
    json_text_body(b, cp1250, max);
    json_append(b, "\"", 1);
}

void json_textf(json_buf *b, const char *format, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, format);
    // Text beyond 255 bytes is cut off, and a formatting error gives an empty string.
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    json_text(b, n < 0 ? "" : text);
}

void json_colour(json_buf *b, uint8_t r, uint8_t g, uint8_t blue)
{
    static const char HEX[] = "0123456789abcdef";
    // Each byte gives two hex digits: 26 is 1 and 10, so "1a". The array has no NUL, so sizeof is
    // exactly the 9 characters to append.
    const char text[] = {'"', '#', HEX[r >> 4], HEX[r & 15], HEX[g >> 4], HEX[g & 15], HEX[blue >> 4],
                         HEX[blue & 15], '"'};
    json_value_due(b);
    json_append(b, text, sizeof text);
}

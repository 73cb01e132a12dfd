// The schedule file's parser: one satellite per line with its priority and an
// optional minimum culmination; a bad line refuses the whole file with its
// line and column, so a typo never silently changes what the station flies.
#include "tools/trackfeed/schedule.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/satellite_name.h"

// A file of exactly 1048576 bytes is still read; one byte more refuses it.
static const long SCHEDULE_SIZE_MAX = 1 << 20;
static const int PRIORITY_MIN = 1, PRIORITY_MAX = 100;

// The cursor of the line being parsed.
struct line_cursor {
    // `end` is one past the line's last character, at its newline or at the end of the text. The
    // text has no terminator, so `at` must be tested against `end` before it is read.
    const char *start, *at, *end;
    int line;
};

// The carriage return counts as a blank so that lines ending in CR LF parse like those ending in
// LF.
static int is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

static void skip_blanks(line_cursor *c)
{
    while (c->at < c->end && is_blank(*c->at))
        c->at++;
}

static int at_line_end(const line_cursor *c) { return c->at >= c->end || *c->at == '#'; }

static int fail(const line_cursor *c, const char *what, char *error, size_t size)
{
    // The column counts from 1 at `at`, so the readers leave the cursor on the field they refuse.
    snprintf(error, size, "line %d, column %d: %s", c->line, (int)(c->at - c->start) + 1, what);
    return 0;
}

// A word up to the next blank or comment, or a quoted name; into `out`.
static int read_word(line_cursor *c, char *out, size_t size, const char **what)
{
    size_t n = 0;
    // Reads a character without a test, so the caller must have ruled out the line's end. `quoted`
    // is 0 or 1 and also serves as the number of quote characters to step over, here and past the
    // closing one.
    int quoted = *c->at == '"';
    const char *p = c->at + quoted;
    while (p < c->end && (quoted ? *p != '"' : !is_blank(*p) && *p != '#')) {
        // Keeps one byte free for the terminator: a field of `size` bytes takes at most `size` - 1
        // characters.
        if (n + 1 >= size) {
            *what = "the name is too long";
            return 0;
        }
        out[n++] = *p++;
    }
    out[n] = 0;
    // The same rule as the element sets' names: a name matches them, and an
    // error text that quotes it reaches a terminal.
    satellite_name_blank_controls(out, n);
    if (quoted && p >= c->end) {
        *what = "the name's closing quote is missing";
        return 0;
    }
    if (!n) {
        *what = "a name or catalogue number is expected";
        return 0;
    }
    c->at = p + quoted;
    return 1;
}

// A number ending at a blank, a comment or the line's end, within [lo, hi].
static int read_number(line_cursor *c, double lo, double hi, int whole, double *out)
{
    char buf[32];
    size_t n = 0;
    while (c->at + n < c->end && !is_blank(c->at[n]) && c->at[n] != '#' && n + 1 < sizeof buf) {
        buf[n] = c->at[n];
        n++;
    }
    buf[n] = 0;
    char *stop;
    errno = 0;
    double v = strtod(buf, &stop);
    // `*stop` refuses trailing characters, as in "50x", and the negated range test also refuses
    // NaN. The range is checked before the cast to long, so the cast cannot overflow; with
    // `whole`, 2.5 becomes 2, differs and is refused.
    if (!n || *stop || errno || !(v >= lo && v <= hi) || (whole && v != (double)(long)v))
        return 0;
    c->at += n;
    *out = v;
    return 1;
}

static int parse_line(line_cursor *c, const schedule *s, schedule_entry *e, char *error, size_t size)
{
    const char *what = nullptr;
    memset(e, 0, sizeof *e);
    e->line = c->line;
    if (!read_word(c, e->sat, sizeof e->sat, &what))
        return fail(c, what, error, size);
    // Compares the names as stored, after their control characters were blanked. The cursor is
    // already past the name here, so the message gives column 1 itself instead of going through
    // `fail`.
    for (size_t i = 0; i < s->count; i++)
        if (!strcmp(s->entries[i].sat, e->sat)) {
            snprintf(error, size, "line %d, column 1: %s is listed already on line %d", c->line, e->sat,
                     s->entries[i].line);
            return 0;
        }
    skip_blanks(c);
    double priority = 0;
    if (at_line_end(c) || !read_number(c, PRIORITY_MIN, PRIORITY_MAX, 1, &priority))
        return fail(c, "a priority, a whole number from 1 to 100, is expected", error, size);
    e->priority = (int)priority;
    skip_blanks(c);
    // Without this field the minimum stays at the 0 set by the memset.
    if (!at_line_end(c) && !read_number(c, 0, 90, 0, &e->min_culmination_deg))
        return fail(c, "a minimum culmination in degrees, 0 to 90, is expected", error, size);
    skip_blanks(c);
    if (!at_line_end(c))
        return fail(c, "the line should end here", error, size);
    return 1;
}

static int append(schedule *s, const schedule_entry *e)
{
    // When this fails the old array still belongs to `s`, and `schedule_parse` frees it.
    schedule_entry *grown = (schedule_entry *)realloc(s->entries, (s->count + 1) * sizeof *grown);
    if (!grown)
        return 0;
    s->entries = grown;
    s->entries[s->count++] = *e;
    return 1;
}

int schedule_parse(const char *text, size_t size, schedule *out, char *error, size_t error_size)
{
    memset(out, 0, sizeof *out);
    const char *p = text, *end = text + size;
    for (int line = 1; p < end; line++) {
        const char *eol = (const char *)memchr(p, '\n', (size_t)(end - p));
        line_cursor c = {p, p, eol ? eol : end, line};
        p = eol ? eol + 1 : end;
        skip_blanks(&c);
        if (at_line_end(&c))
            continue;
        schedule_entry e;
        // The fields are handled as C strings, which a NUL would cut short unnoticed. Blank and
        // comment-only lines have been skipped before this test.
        if (memchr(c.start, 0, (size_t)(c.end - c.start))) {
            c.at = c.start;
            fail(&c, "the line holds a NUL byte", error, error_size);
        } else if (parse_line(&c, out, &e, error, error_size) && append(out, &e)) {
            continue;
        }
        // Drops the entries of the earlier good lines too, so a refused file leaves `out` empty.
        schedule_free(out);
        return 0;
    }
    return 1;
}

int schedule_read(const char *path, schedule *out, char *error, size_t error_size)
{
    memset(out, 0, sizeof *out);
    FILE *f = fopen(path, "rb");
    if (!f) {
        snprintf(error, error_size, "%s: %s", path, strerror(errno));
        return 0;
    }
    char *text = (char *)malloc((size_t)SCHEDULE_SIZE_MAX + 1);
    // Asks for one byte more than allowed, which tells a file that is too large from one that just
    // fits.
    size_t n = text ? fread(text, 1, (size_t)SCHEDULE_SIZE_MAX + 1, f) : 0;
    fclose(f);
    int ok = 0;
    char why[SCHEDULE_ERROR_SIZE];
    if (!text)
        snprintf(why, sizeof why, "out of memory");
    else if (n > (size_t)SCHEDULE_SIZE_MAX)
        snprintf(why, sizeof why, "larger than %ld bytes", SCHEDULE_SIZE_MAX);
    else
        ok = schedule_parse(text, n, out, why, sizeof why);
    if (!ok)
        snprintf(error, error_size, "%s: %s", path, why);
    free(text);
    return ok;
}

void schedule_free(schedule *s)
{
    free(s->entries);
    // The zeroed schedule can be freed again or searched as an empty one.
    memset(s, 0, sizeof *s);
}

const schedule_entry *schedule_find(const schedule *s, const tle_entry *e)
{
    char number[24];
    // The number is compared as text: catalogue number 900 matches the key "900" but not "00900".
    // The first entry in file order that matches either way wins.
    snprintf(number, sizeof number, "%ld", e->catalog);
    for (size_t i = 0; i < s->count; i++) {
        const char *key = s->entries[i].sat;
        if ((e->name[0] && !strcmp(key, e->name)) || !strcmp(key, number))
            return &s->entries[i];
    }
    return nullptr;
}

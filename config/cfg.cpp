// The configuration tokenizer: a stack of open files read one statement line at
// a time, with token operations at a cursor in the current line.
//
// Lines are kept as NUL-terminated text, so every operation stops at the end of
// the line (or at a stray NUL byte) and the cursor never leaves the buffer.
#include "config/cfg.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

enum {
    CFG_STACK_DEPTH = 16,
    CFG_PATH_SIZE = 1000,
    CFG_LINE_SIZE = 504,
    CFG_LINE_MAX = 496,    // characters of one line, its line end included
    CFG_SCRATCH_SIZE = 100,
    CFG_SCRATCH_MAX = 98,  // characters of a number, its minus sign included
};

struct cfg_source {
    char path[CFG_PATH_SIZE];
    FILE *stream;
    char line[CFG_LINE_SIZE];
    int cursor;  // index into line
    int line_number;
};

static struct {
    cfg_source sources[CFG_STACK_DEPTH];
    int depth;
} cfg;

static cfg_source *cfg_top(void)
{
    return cfg.depth > 0 ? &cfg.sources[cfg.depth - 1] : nullptr;
}

// The character at the cursor; NUL without a source or at the end of the line.
static char cfg_peek(int ahead)
{
    cfg_source *s = cfg_top();
    if (!s)
        return '\0';
    for (int i = 0; i < ahead; i++)
        if (s->line[s->cursor + i] == '\0')
            return '\0';
    return s->line[s->cursor + ahead];
}

static void cfg_advance(void)
{
    cfg_source *s = cfg_top();
    if (s && s->line[s->cursor] != '\0')
        s->cursor++;
}

static int cfg_is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

static int cfg_is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

static int cfg_is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static char cfg_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

int cfg_open(const char *path)
{
    // A path cut to fit would name another file.
    if (!path || strlen(path) >= CFG_PATH_SIZE || cfg.depth >= CFG_STACK_DEPTH)
        return 0;
    cfg_source *s = &cfg.sources[cfg.depth++];
    memset(s, 0, sizeof *s);
    snprintf(s->path, sizeof s->path, "%s", path);
    s->stream = fopen(s->path, "r");
    struct stat st;
    // A folder opens for reading here but can never be read.
    if (s->stream && (fstat(fileno(s->stream), &st) != 0 || S_ISDIR(st.st_mode))) {
        fclose(s->stream);
        s->stream = nullptr;
    }
    if (!s->stream) {
        cfg.depth--;
        return 0;
    }
    return 1;
}

void cfg_close(void)
{
    cfg_source *s = cfg_top();
    if (!s)
        return;
    if (s->stream)
        fclose(s->stream);
    s->stream = nullptr;
    cfg.depth--;
}

void cfg_reset(void)
{
    while (cfg.depth > 0)
        cfg_close();
}

// Reads one physical line (or the next CFG_LINE_MAX characters of a longer one)
// into the buffer. CR LF becomes one "\n", so both line ends count as one
// character. 0 at the end of the file or on a read error.
static int cfg_read_line(cfg_source *s)
{
    int n = 0;
    while (n < CFG_LINE_MAX) {
        int c = getc(s->stream);
        if (c == EOF)
            break;
        if (c == '\r') {
            int next = getc(s->stream);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                ungetc(next, s->stream);
        }
        s->line[n++] = (char)c;
        if (c == '\n')
            break;
    }
    s->line[n] = '\0';
    if (ferror(s->stream))
        return 0;
    return n > 0;
}

int cfg_next_line(void)
{
    cfg_source *s = cfg_top();
    if (!s || !s->stream)
        return 0;
    for (;;) {
        if (!cfg_read_line(s))
            return 0;
        s->cursor = 0;
        s->line_number++;
        cfg_skip_blanks();
        char c = cfg_peek(0);
        if (c == '\0' || c == ';' || (c == '/' && cfg_peek(1) == '/'))
            continue;
        return 1;
    }
}

int cfg_line_number(void)
{
    cfg_source *s = cfg_top();
    return s ? s->line_number : 0;
}

void cfg_skip_blanks(void)
{
    while (cfg_is_blank(cfg_peek(0)))
        cfg_advance();
}

int cfg_keyword(const char *keyword)
{
    cfg_skip_blanks();
    cfg_source *s = cfg_top();
    if (!s || !keyword)
        return 0;
    size_t n = strlen(keyword);
    const char *text = s->line + s->cursor;
    for (size_t i = 0; i < n; i++)
        if (text[i] == '\0' || cfg_lower(text[i]) != cfg_lower(keyword[i]))
            return 0;
    if (cfg_is_letter(text[n]) || text[n] == '_')
        return 0;
    s->cursor += (int)n;
    return 1;
}

static int cfg_punctuation(char mark)
{
    cfg_skip_blanks();
    if (cfg_peek(0) != mark)
        return 0;
    cfg_advance();
    cfg_skip_blanks();
    return 1;
}

int cfg_equals(void)
{
    return cfg_punctuation('=');
}

int cfg_comma(void)
{
    return cfg_punctuation(',');
}

// Converts the scratch text; a value outside 64 bits is refused like any other
// value a reader cannot use.
static int cfg_convert(const char *scratch, int digits, int64_t *value)
{
    if (digits == 0)
        return 0;
    errno = 0;
    long long v = strtoll(scratch, nullptr, 10);
    if (errno == ERANGE)
        return 0;
    *value = (int64_t)v;
    return 1;
}

int cfg_integer(int64_t *value)
{
    char scratch[CFG_SCRATCH_SIZE];
    int length = 0, digits = 0, first = 1;
    cfg_skip_blanks();
    for (;; first = 0) {
        char c = cfg_peek(0);
        if (c == '+' || c == '-') {
            if (!first)
                return 0;
            cfg_advance();
            if (c == '-')
                scratch[length++] = c;
        } else if (cfg_is_digit(c)) {
            if (length >= CFG_SCRATCH_MAX)
                return 0;
            cfg_advance();
            scratch[length++] = c;
            digits++;
        } else {
            break;
        }
    }
    scratch[length] = '\0';
    return value ? cfg_convert(scratch, digits, value) : 0;
}

// A line that ends before the closing quote fails, so that the reader reports
// its message for a missing quoted text; the cursor then stays at the opening
// quote.
char *cfg_quoted(void)
{
    cfg_skip_blanks();
    cfg_source *s = cfg_top();
    if (!s || cfg_peek(0) != '"')
        return nullptr;
    const char *start = s->line + s->cursor + 1;
    const char *p = start;
    while (*p != '"') {
        if (*p == '\0' || *p == '\n')
            return nullptr;
        if (*p == '\\') {
            if (p[1] == '\0' || p[1] == '\n')
                return nullptr;
            p++;
        }
        p++;
    }
    size_t length = (size_t)(p - start);
    char *text = (char *)malloc(length + 3);
    if (!text)
        return nullptr;
    memcpy(text, start, length);
    text[length] = '\0';
    s->cursor = (int)(p + 1 - s->line);
    return text;
}

// The rotator protocol of Hamlib's NET rotctl model, line by line: one command
// a line, as a letter ("P 180 45") or a long name ("\set_pos 180 45"), with an
// optional leading '+', ';' or '|' that asks for the extended reply (each item
// named, the items separated by a newline, ';' or '|', always ended by RPRT).
// One table holds every command; the replies are built here, the effects are
// the handlers'.
#include "rotctl/rotctl_proto.h"

#include <locale.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    ARGS_MAX = 2,
    ITEMS_MAX = 9,        // dump_state has the most
    ITEM_VALUE_SIZE = 64,
    NUMBER_TEXT_MAX = 64,  // longer than any angle anyone writes
};

// The protocol version and model number a server of this protocol reports.
static const char PROTOCOL_VERSION[] = "1";
static const char ROTOR_MODEL[] = "2";
static const char INFO_TEXT[] = "Zendro ground station console, RCU2 rotator";
// The limits of this station's rotator, as the clients are told them.
static const double LIMIT_MIN_AZ = 0.0, LIMIT_MAX_AZ = 360.0;
static const double LIMIT_MIN_EL = 0.0, LIMIT_MAX_EL = 90.0;

// One item of a reply: the plain form is `key=value` or just the value, the
// extended form `label: value` or the plain form when there is no label.
struct reply_line {
    const char *label;
    const char *key;
    char value[ITEM_VALUE_SIZE];
};

struct call {
    int client;
    int argc;
    const char *arg[ARGS_MAX];
    size_t arg_len[ARGS_MAX];
    int items;
    reply_line item[ITEMS_MAX];
};

enum row_kind {
    ROW_SET,     // plain reply: RPRT
    ROW_GET,     // plain reply: the items, or RPRT when it failed
    ROW_LACKS,   // a command this rotator does not have
    ROW_CLOSE,   // ends the connection without a reply
};

struct row {
    char letter;  // 0: only the long name
    const char *name;
    int args;
    row_kind kind;
    int (*run)(call *c);
};

// ---- Handlers that nobody installed ----

static int no_set_pos(int, double, double) { return ROTCTL_EIO; }
static int no_get_pos(int, double *, double *) { return ROTCTL_EIO; }
static int no_command(int) { return ROTCTL_EIO; }
static void no_line_seen(int) {}

static constexpr rotctl_handlers NO_HANDLERS = {no_set_pos, no_get_pos, no_command, no_command, no_line_seen};
static rotctl_handlers handlers = NO_HANDLERS;

void rotctl_set_handlers(const rotctl_handlers *h)
{
    handlers = NO_HANDLERS;
    if (!h)
        return;
    if (h->set_pos) handlers.set_pos = h->set_pos;
    if (h->get_pos) handlers.get_pos = h->get_pos;
    if (h->stop) handlers.stop = h->stop;
    if (h->park) handlers.park = h->park;
    if (h->line_seen) handlers.line_seen = h->line_seen;
}

// ---- Arguments ----

static int is_digit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// Digits at *p; answers how many were skipped.
static size_t skip_digits(const char *s, size_t n, size_t *p)
{
    size_t start = *p;
    while (*p < n && is_digit(s[*p]))
        (*p)++;
    return *p - start;
}

// A plain decimal number: sign, digits with an optional fraction, an optional
// exponent. No "nan", "inf", hexadecimal or doubled signs. The fraction may
// follow a decimal comma, as a client formatting under a Czech locale writes it.
static int number_shape(const char *s, size_t n)
{
    size_t p = 0;
    if (p < n && (s[p] == '+' || s[p] == '-'))
        p++;
    size_t digits = skip_digits(s, n, &p);
    if (p < n && (s[p] == '.' || s[p] == ',')) {
        p++;
        digits += skip_digits(s, n, &p);
    }
    if (!digits)
        return 0;
    if (p < n && (s[p] == 'e' || s[p] == 'E')) {
        p++;
        if (p < n && (s[p] == '+' || s[p] == '-'))
            p++;
        if (!skip_digits(s, n, &p))
            return 0;
    }
    return p == n;
}

// The number in an argument, read the same under every locale; 0 for anything
// that is not a finite decimal number.
static int parse_number(const char *s, size_t n, double *out)
{
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    if (n == 0 || n >= NUMBER_TEXT_MAX || !number_shape(s, n) || !c_locale)
        return 0;
    char text[NUMBER_TEXT_MAX];
    memcpy(text, s, n);
    text[n] = 0;
    char *comma = strchr(text, ',');
    if (comma)
        *comma = '.';
    double v = strtod_l(text, nullptr, c_locale);
    if (!isfinite(v))
        return 0;
    *out = v;
    return 1;
}

// ---- The commands ----

static void add_item(call *c, const char *label, const char *key, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

static void add_item(call *c, const char *label, const char *key, const char *format, ...)
{
    if (c->items >= ITEMS_MAX)
        return;
    reply_line *it = &c->item[c->items++];
    it->label = label;
    it->key = key;
    va_list ap;
    va_start(ap, format);
    vsnprintf(it->value, sizeof it->value, format, ap);
    va_end(ap);
}

static int run_set_pos(call *c)
{
    double az, el;
    if (!parse_number(c->arg[0], c->arg_len[0], &az) || !parse_number(c->arg[1], c->arg_len[1], &el))
        return ROTCTL_EINVAL;
    return handlers.set_pos(c->client, az, el);
}

static int run_get_pos(call *c)
{
    double az = 0, el = 0;
    int rc = handlers.get_pos(c->client, &az, &el);
    if (rc == ROTCTL_OK) {
        add_item(c, "Azimuth", nullptr, "%.2f", az);
        add_item(c, "Elevation", nullptr, "%.2f", el);
    }
    return rc;
}

static int run_stop(call *c)
{
    return handlers.stop(c->client);
}

static int run_park(call *c)
{
    return handlers.park(c->client);
}

static int run_get_info(call *c)
{
    add_item(c, "Info", nullptr, "%s", INFO_TEXT);
    return ROTCTL_OK;
}

static int run_dump_state(call *c)
{
    add_item(c, "rotctld Protocol Ver", nullptr, "%s", PROTOCOL_VERSION);
    add_item(c, "Rotor Model", nullptr, "%s", ROTOR_MODEL);
    add_item(c, "Minimum Azimuth", "min_az", "%f", LIMIT_MIN_AZ);
    add_item(c, "Maximum Azimuth", "max_az", "%f", LIMIT_MAX_AZ);
    add_item(c, "Minimum Elevation", "min_el", "%f", LIMIT_MIN_EL);
    add_item(c, "Maximum Elevation", "max_el", "%f", LIMIT_MAX_EL);
    add_item(c, "South Zero", "south_zero", "0");
    add_item(c, nullptr, "rot_type", "AzEl");
    add_item(c, nullptr, nullptr, "done");
    return ROTCTL_OK;
}

static const row rows[] = {
    {'P', "set_pos", 2, ROW_SET, run_set_pos},
    {'p', "get_pos", 0, ROW_GET, run_get_pos},
    {'S', "stop", 0, ROW_SET, run_stop},
    {'K', "park", 0, ROW_SET, run_park},
    {'_', "get_info", 0, ROW_GET, run_get_info},
    {0, "dump_state", 0, ROW_GET, run_dump_state},
    {'M', "move", 2, ROW_LACKS, nullptr},
    {'R', "reset", 1, ROW_LACKS, nullptr},
    {'C', "set_conf", 2, ROW_LACKS, nullptr},
    {'q', nullptr, 0, ROW_CLOSE, nullptr},
    {'Q', nullptr, 0, ROW_CLOSE, nullptr},
};

static const row *find_letter(char letter)
{
    for (const row &r : rows)
        if (r.letter == letter)
            return &r;
    return nullptr;
}

static const row *find_name(const char *name, size_t n)
{
    for (const row &r : rows)
        if (r.name && strlen(r.name) == n && memcmp(r.name, name, n) == 0)
            return &r;
    return nullptr;
}

// ---- Replies ----

// A reply under construction. The longest there is (the extended echo of a
// whole line, or dump_state) is far below ROTCTL_REPLY_MAX; a longer one would
// be cut short here, never written past the end.
struct reply {
    char text[ROTCTL_REPLY_MAX];
    size_t len;
};

static void reply_add(reply *r, const char *format, ...) __attribute__((format(printf, 2, 3)));

static void reply_add(reply *r, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(r->text + r->len, sizeof r->text - r->len, format, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= sizeof r->text - r->len) {
        r->len = sizeof r->text - 1;
        return;
    }
    r->len += (size_t)n;
}

static void reply_item(reply *r, const reply_line *it, char sep)
{
    if (sep && it->label)
        reply_add(r, "%s: %s%c", it->label, it->value, sep);
    else if (it->key)
        reply_add(r, "%s=%s%c", it->key, it->value, sep ? sep : '\n');
    else
        reply_add(r, "%s%c", it->value, sep ? sep : '\n');
}

// `sep` is 0 for the plain reply, else the extended reply's separator.
static void reply_build(reply *r, const row *w, const call *c, int rc, char sep)
{
    if (sep) {
        reply_add(r, "%s:", w->name);
        for (int i = 0; i < c->argc; i++)
            reply_add(r, " %.*s", (int)c->arg_len[i], c->arg[i]);
        reply_add(r, "%c", sep);
    }
    for (int i = 0; rc == ROTCTL_OK && i < c->items; i++)
        reply_item(r, &c->item[i], sep);
    if (sep || w->kind != ROW_GET || rc != ROTCTL_OK)
        reply_add(r, "RPRT %d\n", rc ? -rc : 0);
}

// Appends a text to `out` whole, or sets overflow.
static void rotctl_put(rotctl_out *out, const char *text)
{
    size_t n = strlen(text);
    if (out->overflow || out->size - out->len < n) {
        out->overflow = 1;
        return;
    }
    memcpy(out->buf + out->len, text, n);
    out->len += n;
}

static int put_error(rotctl_out *out, int rc)
{
    char text[16];
    snprintf(text, sizeof text, "RPRT %d\n", -rc);
    rotctl_put(out, text);
    return !out->overflow;
}

// ---- Lines ----

static int is_blank(char ch)
{
    return ch == ' ' || ch == '\t';
}

static int is_text(const char *line, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        unsigned char ch = (unsigned char)line[i];
        if ((ch < 0x20 && ch != '\t') || ch >= 0x7f)
            return 0;
    }
    return 1;
}

// The command at *p (a letter, or '\' and a long name) and its row; the
// cursor moves behind it. Null for an unknown command.
static const row *read_command(const char *line, size_t len, size_t *p)
{
    if (line[*p] != '\\') {
        const row *w = find_letter(line[*p]);
        (*p)++;
        return w;
    }
    size_t start = ++(*p);
    while (*p < len && !is_blank(line[*p]))
        (*p)++;
    return find_name(line + start, *p - start);
}

// The arguments behind the command; 0 when there are more than ARGS_MAX or a
// command letter runs into its first argument ("p5").
static int read_args(const char *line, size_t len, size_t p, call *c)
{
    if (p < len && !is_blank(line[p]))
        return 0;
    for (;;) {
        while (p < len && is_blank(line[p]))
            p++;
        if (p == len)
            return 1;
        if (c->argc == ARGS_MAX)
            return 0;
        size_t start = p;
        while (p < len && !is_blank(line[p]))
            p++;
        c->arg[c->argc] = line + start;
        c->arg_len[c->argc++] = p - start;
    }
}

static char extended_separator(char ch)
{
    return ch == '+' ? '\n' : (ch == ';' || ch == '|') ? ch : 0;
}

// One line without its line end: answers it into `out` (nothing for an empty
// line) and answers 1, or 0 when the connection is to be closed.
static int rotctl_line(int client, const char *line, size_t len, rotctl_out *out)
{
    size_t p = 0;
    while (p < len && is_blank(line[p]))
        p++;
    if (p == len)
        return 1;
    handlers.line_seen(client);
    if (!is_text(line, len))
        return put_error(out, ROTCTL_EPROTO);
    char sep = extended_separator(line[p]);
    if (sep && ++p == len)
        return put_error(out, ROTCTL_EPROTO);
    const row *w = read_command(line, len, &p);
    if (!w)
        return put_error(out, ROTCTL_EPROTO);
    if (w->kind == ROW_CLOSE)
        return 0;

    call c;
    memset(&c, 0, sizeof c);
    c.client = client;
    int rc;
    if (!read_args(line, len, p, &c) || c.argc != w->args)
        rc = ROTCTL_EINVAL;
    else if (w->kind == ROW_LACKS)
        rc = ROTCTL_ENAVAIL;
    else
        rc = w->run(&c);
    reply r;
    r.len = 0;
    r.text[0] = 0;
    reply_build(&r, w, &c, rc, sep);
    rotctl_put(out, r.text);
    return !out->overflow;
}

// ---- The byte stream ----

void rotctl_conn_init(rotctl_conn *c, int client)
{
    c->client = client;
    c->len = 0;
    c->discarding = 0;
}

// One byte of an unfinished line; a line that outgrows its buffer is answered
// at once and skipped to its end.
static int feed_byte(rotctl_conn *c, uint8_t byte, rotctl_out *out)
{
    if (c->discarding)
        return 1;
    if (c->len == sizeof c->line) {
        c->discarding = 1;
        c->len = 0;
        handlers.line_seen(c->client);
        return put_error(out, ROTCTL_EPROTO);
    }
    c->line[c->len++] = (char)byte;
    return 1;
}

static int end_line(rotctl_conn *c, rotctl_out *out)
{
    size_t n = c->len;
    int was_discarding = c->discarding;
    c->len = 0;
    c->discarding = 0;
    if (was_discarding)
        return 1;
    if (n && c->line[n - 1] == '\r')
        n--;
    if (n > ROTCTL_LINE_MAX) {
        handlers.line_seen(c->client);
        return put_error(out, ROTCTL_EPROTO);
    }
    return rotctl_line(c->client, c->line, n, out);
}

int rotctl_feed(rotctl_conn *c, const uint8_t *data, size_t n, rotctl_out *out)
{
    for (size_t i = 0; i < n; i++) {
        int open = data[i] == '\n' ? end_line(c, out) : feed_byte(c, data[i], out);
        if (!open)
            return 0;
    }
    return 1;
}

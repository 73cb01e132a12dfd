// Orbit mean-elements messages. Each of the three readers finds the records
// of its layout and hands every field it knows, as text or (JSON) as a
// number, to one record in progress; the record is then checked against the
// field table (the fields a set needs, the kind and range of each) and turned
// into a tle_entry with the TLE reader's own conversion, so an OMM set and
// the TLE it was made from propagate alike.
//
// JSON is read one array element at a time with libjansson (a plain C
// reader that reports where a document breaks), so a catalogue never stands
// in memory as one tree and each record knows its line; XML with libexpat,
// whose callbacks see the records go by. The CSV layout is simple enough to
// read here, quoted values included.
#include "orbit/omm.h"

#include <ctype.h>
#include <expat.h>
#include <float.h>
#include <jansson.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/satellite_name.h"

// ---- The fields ----

enum omm_field_id {
    F_OBJECT_NAME,
    F_OBJECT_ID,
    F_EPOCH,
    F_MEAN_MOTION,
    F_ECCENTRICITY,
    F_INCLINATION,
    F_RA_OF_ASC_NODE,
    F_ARG_OF_PERICENTER,
    F_MEAN_ANOMALY,
    F_EPHEMERIS_TYPE,
    F_CLASSIFICATION_TYPE,
    F_NORAD_CAT_ID,
    F_ELEMENT_SET_NO,
    F_REV_AT_EPOCH,
    F_BSTAR,
    F_MEAN_MOTION_DOT,
    F_MEAN_MOTION_DDOT,
    F_COUNT
};

enum omm_kind { KIND_NAME, KIND_DESIGNATOR, KIND_EPOCH, KIND_CLASS, KIND_REAL, KIND_INTEGER };

struct omm_field {
    const char *name;
    enum omm_kind kind;
    int required;
    double lo, hi;  // a number's range, both ends included
};

static const double BELOW_ONE = 1.0 - 0x1p-53;

// The ranges are those the TLE's columns can hold, so that a set is refused
// in either layout alike; the drag terms are any finite number.
static const omm_field FIELDS[F_COUNT] = {
    {"OBJECT_NAME", KIND_NAME, 0, 0, 0},
    {"OBJECT_ID", KIND_DESIGNATOR, 0, 0, 0},
    {"EPOCH", KIND_EPOCH, 1, 0, 0},
    {"MEAN_MOTION", KIND_REAL, 1, DBL_MIN, 100.0},
    {"ECCENTRICITY", KIND_REAL, 1, 0.0, BELOW_ONE},
    {"INCLINATION", KIND_REAL, 1, 0.0, 180.0},
    {"RA_OF_ASC_NODE", KIND_REAL, 1, 0.0, 360.0},
    {"ARG_OF_PERICENTER", KIND_REAL, 1, 0.0, 360.0},
    {"MEAN_ANOMALY", KIND_REAL, 1, 0.0, 360.0},
    {"EPHEMERIS_TYPE", KIND_INTEGER, 0, 0.0, 9.0},
    {"CLASSIFICATION_TYPE", KIND_CLASS, 0, 0, 0},
    {"NORAD_CAT_ID", KIND_INTEGER, 1, 0.0, (double)OMM_CATALOG_MAX},
    {"ELEMENT_SET_NO", KIND_INTEGER, 0, 0.0, 9999.0},
    {"REV_AT_EPOCH", KIND_INTEGER, 0, 0.0, (double)OMM_CATALOG_MAX},
    {"BSTAR", KIND_REAL, 1, -DBL_MAX, DBL_MAX},
    {"MEAN_MOTION_DOT", KIND_REAL, 0, -DBL_MAX, DBL_MAX},
    {"MEAN_MOTION_DDOT", KIND_REAL, 0, -DBL_MAX, DBL_MAX},
};

// The longest value a field may have; any longer is bad.
static const size_t VALUE_MAX = 128;

static int field_of(const char *name, size_t n)
{
    for (int i = 0; i < F_COUNT; i++)
        if (strlen(FIELDS[i].name) == n && !memcmp(FIELDS[i].name, name, n))
            return i;
    return -1;
}

// ---- A record in progress ----

struct omm_record {
    unsigned given;  // bit per field: a value was seen
    double number[F_COUNT];
    char name[TLE_NAME_SIZE];
    char designator[9];
    char classification;
    int epoch_year, epoch_doy;
    double epoch_seconds;  // of the day
    int bad;               // the first field with a bad value, or -1
    char bad_value[28];    // that value, cut short
};

static void record_start(omm_record *r)
{
    memset(r, 0, sizeof *r);
    r->classification = 'U';
    r->bad = -1;
}

static void record_bad(omm_record *r, int id, const char *text, size_t n)
{
    r->given |= 1u << id;
    if (r->bad >= 0)
        return;
    r->bad = id;
    size_t keep = n < 20 ? n : 20;
    for (size_t i = 0; i < keep; i++)
        r->bad_value[i] = (unsigned char)text[i] < ' ' || text[i] == 127 ? '?' : text[i];
    snprintf(r->bad_value + keep, sizeof r->bad_value - keep, "%s", n > keep ? "..." : "");
}

// A number, with the text it was read from (NULL: a JSON number).
static void record_number(omm_record *r, int id, double v, int integral, const char *text, size_t n)
{
    const omm_field *f = &FIELDS[id];
    if ((f->kind != KIND_REAL && f->kind != KIND_INTEGER) || (f->kind == KIND_INTEGER && !integral) ||
        !(v >= f->lo && v <= f->hi)) {
        char number[32];
        if (!text) {
            snprintf(number, sizeof number, "%.17g", v);
            text = number;
            n = strlen(number);
        }
        record_bad(r, id, text, n);
        return;
    }
    r->given |= 1u << id;
    r->number[id] = v;
}

// A decimal number, the whole text: sign, digits, point, exponent; no
// "inf", "nan" or hexadecimal that strtod would also take.
static int read_real(const char *text, size_t n, double *out)
{
    char buf[VALUE_MAX + 1];
    int digits = 0;
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        if (isdigit((unsigned char)c))
            digits++;
        else if (!strchr("+-.eE", c) || c == 0)
            return 0;
    }
    if (!digits || n > VALUE_MAX)
        return 0;
    memcpy(buf, text, n);
    buf[n] = 0;
    char *end;
    *out = strtod(buf, &end);
    return *end == 0 && isfinite(*out);
}

// Digits with an optional sign, the whole text.
static int read_integer(const char *text, size_t n, double *out)
{
    size_t i = n > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == n || n - i > 15)
        return 0;
    double v = 0;
    for (size_t k = i; k < n; k++) {
        if (!isdigit((unsigned char)text[k]))
            return 0;
        v = v * 10 + (text[k] - '0');
    }
    *out = text[0] == '-' ? -v : v;
    return 1;
}

static int read_digits(const char *s, int count, int *out)
{
    *out = 0;
    for (int i = 0; i < count; i++) {
        if (!isdigit((unsigned char)s[i]))
            return 0;
        *out = *out * 10 + (s[i] - '0');
    }
    return 1;
}

static int leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The seconds of "ss[.f...]", the whole text.
static int read_seconds(const char *t, size_t n, double *out)
{
    int whole;
    if (n < 2 || !read_digits(t, 2, &whole) || (n > 2 && (t[2] != '.' || n == 3)))
        return 0;
    for (size_t i = 3; i < n; i++)
        if (!isdigit((unsigned char)t[i]))
            return 0;
    return read_real(t, n, out) && *out < 61.0;  // 60.x in a leap second
}

// "YYYY-MM-DDThh:mm:ss[.f...][Z]" or "YYYY-DDDThh:mm:ss[.f...][Z]" (UTC;
// a blank in place of the T too), for years 1901-2099, which the epoch's
// Julian date covers.
static int read_epoch(const char *t, size_t n, omm_record *r)
{
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (n > 0 && t[n - 1] == 'Z')
        n--;
    size_t at = n > 8 && (t[8] == 'T' || t[8] == ' ') ? 8 : 10;  // where the time begins
    int y, a, b = 0, h, mi;
    if (n < at + 9 || n > 48 || !read_digits(t, 4, &y) || t[4] != '-' || y < 1901 || y > 2099)
        return 0;
    if (at == 8 ? !read_digits(t + 5, 3, &a) : !read_digits(t + 5, 2, &a) || t[7] != '-' || !read_digits(t + 8, 2, &b))
        return 0;
    if ((t[at] != 'T' && t[at] != ' ') || !read_digits(t + at + 1, 2, &h) || t[at + 3] != ':' ||
        !read_digits(t + at + 4, 2, &mi) || t[at + 6] != ':' || h > 23 || mi > 59)
        return 0;
    int leap = leap_year(y), doy = a;
    if (at == 10) {  // month and day
        if (a < 1 || a > 12 || b < 1 || b > month_days[a - 1] + (a == 2 && leap))
            return 0;
        doy = b;
        for (int m = 1; m < a; m++)
            doy += month_days[m - 1] + (m == 2 && leap);
    }
    double s;
    if (doy < 1 || doy > 365 + leap || !read_seconds(t + at + 7, n - at - 7, &s))
        return 0;
    r->epoch_year = y;
    r->epoch_doy = doy;
    r->epoch_seconds = h * 3600.0 + mi * 60.0 + s;
    return 1;
}

// "1998-067A" is the TLE's "98067A"; any other text is kept as it is, cut to fit.
static void read_designator(const char *t, size_t n, char *out)
{
    int launch;
    if (n >= 9 && n <= 11 && t[4] == '-' && read_digits(t, 4, &launch) && read_digits(t + 5, 3, &launch)) {
        memcpy(out, t + 2, 2);
        memcpy(out + 2, t + 5, n - 5);
        out[n - 3] = 0;
        return;
    }
    size_t keep = n < 8 ? n : 8;
    memcpy(out, t, keep);
    out[keep] = 0;
}

// A field's value as text; blanks around it do not count, and an empty one
// is no value at all.
static void record_text(omm_record *r, int id, const char *text, size_t n)
{
    while (n > 0 && isspace((unsigned char)*text))
        text++, n--;
    while (n > 0 && isspace((unsigned char)text[n - 1]))
        n--;
    if (n == 0)
        return;
    r->given |= 1u << id;
    double v;
    switch (FIELDS[id].kind) {
    case KIND_NAME:
        n = n < TLE_NAME_SIZE ? n : TLE_NAME_SIZE - 1;
        memcpy(r->name, text, n);
        r->name[n] = 0;
        satellite_name_blank_controls(r->name, n);
        return;
    case KIND_DESIGNATOR:
        read_designator(text, n, r->designator);
        return;
    case KIND_EPOCH:
        if (!read_epoch(text, n, r))
            record_bad(r, id, text, n);
        return;
    case KIND_CLASS:
        if (n == 1 && isalpha((unsigned char)text[0]))
            r->classification = text[0];
        else
            record_bad(r, id, text, n);
        return;
    case KIND_REAL:
    case KIND_INTEGER:
        if (FIELDS[id].kind == KIND_REAL ? read_real(text, n, &v) : read_integer(text, n, &v))
            record_number(r, id, v, 1, text, n);
        else
            record_bad(r, id, text, n);
        return;
    }
}

// A value as the CSV and XML readers keep it, at most VALUE_MAX bytes; one
// that was longer (`cut`) is bad whatever its field.
static void record_cut_text(omm_record *r, int id, const char *text, size_t n, int cut)
{
    if (cut)
        record_bad(r, id, text, n);
    else
        record_text(r, id, text, n);
}

// Answers 0 with the reason in `why` when the record cannot be a set.
static int record_entry(const omm_record *r, tle_entry *e, int *status, char *why, size_t size)
{
    for (int i = 0; i < F_COUNT; i++) {
        if (FIELDS[i].required && !(r->given & (1u << i))) {
            *status = OMM_ERR_NO_FIELD;
            snprintf(why, size, "no %s", FIELDS[i].name);
            return 0;
        }
    }
    if (r->bad >= 0) {
        *status = TLE_ERR_FIELD;
        snprintf(why, size, "bad %s \"%s\"", FIELDS[r->bad].name, r->bad_value);
        return 0;
    }
    const double *v = r->number;
    memset(e, 0, sizeof *e);
    memcpy(e->name, r->name, sizeof e->name);
    memcpy(e->designator, r->designator, sizeof e->designator);
    e->catalog = (long)v[F_NORAD_CAT_ID];
    e->classification = r->classification;
    e->epoch_year = r->epoch_year;
    e->epoch_day = r->epoch_doy + r->epoch_seconds / 86400.0;
    e->ndot = v[F_MEAN_MOTION_DOT];
    e->nddot = v[F_MEAN_MOTION_DDOT];
    e->ephemeris_type = (int)v[F_EPHEMERIS_TYPE];
    e->element_number = (long)v[F_ELEMENT_SET_NO];
    e->revolution = (long)v[F_REV_AT_EPOCH];
    e->inclination_deg = v[F_INCLINATION];
    e->raan_deg = v[F_RA_OF_ASC_NODE];
    e->eccentricity = v[F_ECCENTRICITY];
    e->arg_perigee_deg = v[F_ARG_OF_PERICENTER];
    e->mean_anomaly_deg = v[F_MEAN_ANOMALY];
    e->mean_motion = v[F_MEAN_MOTION];
    e->elements.bstar = v[F_BSTAR];
    tle_fill_elements(e);
    return 1;
}

// ---- What every reader shares: the file being filled ----

struct omm_reader {
    tle_file *file;
    size_t records;  // records met so far
    int stopped;
};

static void reader_start(omm_reader *rd, tle_file *file)
{
    memset(file, 0, sizeof *file);
    memset(rd, 0, sizeof *rd);
    rd->file = file;
}

// A problem at `line`; one that stops the reading takes the last slot when
// the others are full, so that a caller always sees it.
static int stops(int status) { return status == OMM_ERR_STOPPED || status == TLE_ERR_MEMORY; }

static void reader_problem(omm_reader *rd, long line, int status, const char *format, ...)
{
    tle_file *f = rd->file;
    size_t slot = f->problem_count;
    if (stops(status))
        rd->stopped = 1;
    if (slot >= TLE_PROBLEMS_KEPT && !stops(status)) {
        f->problem_count++;
        return;
    }
    if (slot >= TLE_PROBLEMS_KEPT)
        slot = TLE_PROBLEMS_KEPT - 1;
    tle_problem *p = &f->problems[slot];
    p->line = line;
    p->status = status;
    p->column = 0;
    va_list ap;
    va_start(ap, format);
    vsnprintf(p->text, sizeof p->text, format, ap);
    va_end(ap);
    // The JSON reader's message quotes the text near its fault, and it is printed.
    satellite_name_blank_controls(p->text, sizeof p->text);
    f->problem_count++;
}

// The record that started at `line`: kept as a set, or reported.
static void reader_take(omm_reader *rd, const omm_record *r, long line)
{
    rd->records++;
    tle_entry e;
    int status;
    char why[64];
    if (!record_entry(r, &e, &status, why, sizeof why)) {
        if ((r->given & (1u << F_NORAD_CAT_ID)) && r->bad != F_NORAD_CAT_ID)
            reader_problem(rd, line, status, "record %zu (NORAD %ld): %s", rd->records,
                           (long)r->number[F_NORAD_CAT_ID], why);
        else
            reader_problem(rd, line, status, "record %zu: %s", rd->records, why);
        return;
    }
    tle_file *f = rd->file;
    if (f->count == f->capacity) {
        size_t cap = f->capacity ? f->capacity * 2 : 64;
        tle_entry *grown = (tle_entry *)realloc(f->entries, cap * sizeof *grown);
        if (!grown) {
            reader_problem(rd, line, TLE_ERR_MEMORY, "out of memory");
            return;
        }
        f->entries = grown;
        f->capacity = cap;
    }
    f->entries[f->count++] = e;
}

static int reader_end(const omm_reader *rd) { return rd->file->problem_count == 0; }

// A reader that cannot start: `file` holds only that problem.
static int reader_no_memory(tle_file *file)
{
    omm_reader rd;
    reader_start(&rd, file);
    reader_problem(&rd, 0, TLE_ERR_MEMORY, "out of memory");
    return 0;
}

int omm_stopped(const tle_file *file)
{
    size_t n = file->problem_count < TLE_PROBLEMS_KEPT ? file->problem_count : TLE_PROBLEMS_KEPT;
    return n > 0 && stops(file->problems[n - 1].status);
}

// ---- JSON ----

static const char *skip_space(const char *p, const char *end, long *line)
{
    for (; p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'); p++)
        *line += *p == '\n';
    return p;
}

static const char *skip_bom(const char *p, const char *end)
{
    return end - p >= 3 && !memcmp(p, "\xEF\xBB\xBF", 3) ? p + 3 : p;
}

static void json_field(omm_record *r, int id, const json_t *value)
{
    switch (json_typeof(value)) {
    case JSON_NULL:
        return;
    case JSON_STRING:
        record_text(r, id, json_string_value(value), json_string_length(value));
        return;
    case JSON_INTEGER:
        record_number(r, id, (double)json_integer_value(value), 1, nullptr, 0);
        return;
    case JSON_REAL:
        record_number(r, id, json_real_value(value), 0, nullptr, 0);
        return;
    default:
        record_bad(r, id, "(not a value)", 13);
        return;
    }
}

static void json_record(omm_reader *rd, json_t *value, long line)
{
    if (!json_is_object(value)) {
        rd->records++;
        reader_problem(rd, line, TLE_ERR_FIELD, "record %zu is not an object", rd->records);
        return;
    }
    omm_record r;
    record_start(&r);
    const char *key;
    json_t *field;
    json_object_foreach(value, key, field) {
        int id = field_of(key, strlen(key));
        if (id >= 0)
            json_field(&r, id, field);
    }
    reader_take(rd, &r, line);
}

// The end of the JSON value at `p` (its brackets balanced, its strings
// closed); NULL when the text ends first.
static const char *json_value_end(const char *p, const char *end)
{
    int depth = 0, in_string = 0;
    for (; p < end; p++) {
        if (in_string) {
            if (*p == '\\' && p + 1 < end)
                p++;
            else if (*p == '"')
                in_string = 0;
        } else if (*p == '"') {
            in_string = 1;
        } else if (*p == '{' || *p == '[') {
            depth++;
        } else if (*p == '}' || *p == ']') {
            if (depth == 0)
                return p;  // the bracket of the array around a plain value
            if (--depth == 0)
                return p + 1;
        } else if (depth == 0 && strchr(", \t\r\n", *p)) {
            return p;
        }
    }
    return nullptr;
}

// A value that is whole but holds a number no double or integer can take
// (a 20-digit NORAD_CAT_ID, 1e400) is one bad record: it is passed over and
// the reading goes on. Answers 0 when the value cannot be passed over.
static int json_skip_out_of_range(omm_reader *rd, const char **p, const char *end, long *line)
{
    long at = *line;
    const char *after = json_value_end(*p, end);
    if (!after)
        return 0;
    for (const char *q = *p; q < after; q++)
        *line += *q == '\n';
    *p = after;
    rd->records++;
    reader_problem(rd, at, TLE_ERR_FIELD, "record %zu has a number out of range", rd->records);
    return 1;
}

// Reads one value at `*p` and moves past it; answers 0 (reported) when it is
// not JSON.
static int json_next(omm_reader *rd, const char **p, const char *end, long *line)
{
    json_error_t err;
    json_t *value = json_loadb(*p, (size_t)(end - *p), JSON_DISABLE_EOF_CHECK | JSON_DECODE_ANY, &err);
    if (!value && json_error_code(&err) == json_error_numeric_overflow && json_skip_out_of_range(rd, p, end, line))
        return 1;
    if (!value) {
        reader_problem(rd, err.line > 0 ? *line + err.line - 1 : *line, OMM_ERR_STOPPED, "JSON: %s", err.text);
        return 0;
    }
    long at = *line;
    for (const char *q = *p; q < *p + err.position; q++)
        *line += *q == '\n';
    *p += err.position;
    json_record(rd, value, at);
    json_decref(value);
    return 1;
}

// An array of records, each parsed on its own; or one record alone.
int omm_parse_json(const char *text, size_t length, tle_file *file)
{
    omm_reader rd;
    reader_start(&rd, file);
    const char *end = text + length;
    long line = 1;
    const char *p = skip_space(skip_bom(text, end), end, &line);
    if (p == end || *p != '[') {
        if (json_next(&rd, &p, end, &line) && skip_space(p, end, &line) != end)
            reader_problem(&rd, line, OMM_ERR_STOPPED, "JSON: text after the record");
        return reader_end(&rd);
    }
    p = skip_space(p + 1, end, &line);
    int first = 1;
    while (!rd.stopped) {
        if (p < end && *p == ']') {
            if (skip_space(p + 1, end, &line) != end)
                reader_problem(&rd, line, OMM_ERR_STOPPED, "JSON: text after the array");
            break;
        }
        if (!first) {
            if (p == end || *p != ',') {
                reader_problem(&rd, line, OMM_ERR_STOPPED, "JSON: ',' or ']' expected after record %zu",
                               rd.records);
                break;
            }
            p = skip_space(p + 1, end, &line);
        }
        first = 0;
        if (json_next(&rd, &p, end, &line))
            p = skip_space(p, end, &line);
    }
    return reader_end(&rd);
}

// ---- CSV ----

enum csv_state { CSV_CELL_START, CSV_PLAIN, CSV_QUOTED, CSV_QUOTE_IN_QUOTED };

static const int CSV_COLUMNS_MAX = 256;

struct csv_reader {
    omm_reader rd;
    enum csv_state state;
    char cell[VALUE_MAX];
    size_t cell_length;
    int cell_long;            // the cell has more than VALUE_MAX bytes
    int columns;              // of the header; 0 until it is read
    int column_field[CSV_COLUMNS_MAX];
    int cells;                // of the row so far
    int row_started;
    size_t row_content;       // bytes of the row other than its line end
    long line, row_line;
    omm_record record;
};

// The header's cell `column`: which field that column holds.
static void csv_header_cell(csv_reader *c, int column)
{
    int id = c->cell_long ? -1 : field_of(c->cell, c->cell_length);
    if (column < CSV_COLUMNS_MAX)
        c->column_field[column] = id;
    for (int i = 0; id >= 0 && i < column && i < CSV_COLUMNS_MAX; i++)
        if (c->column_field[i] == id)
            reader_problem(&c->rd, c->row_line, OMM_ERR_STOPPED, "CSV: the header names %s twice", FIELDS[id].name);
}

static void csv_end_cell(csv_reader *c)
{
    int column = c->cells++;
    if (!c->columns) {
        csv_header_cell(c, column);
    } else if (column < c->columns && column < CSV_COLUMNS_MAX && c->column_field[column] >= 0) {
        record_cut_text(&c->record, c->column_field[column], c->cell, c->cell_length, c->cell_long);
    }
    c->cell_length = 0;
    c->cell_long = 0;
    c->state = CSV_CELL_START;
}

static void csv_end_header(csv_reader *c)
{
    unsigned named = 0;
    for (int i = 0; i < c->cells && i < CSV_COLUMNS_MAX; i++)
        if (c->column_field[i] >= 0)
            named |= 1u << c->column_field[i];
    for (int id = 0; id < F_COUNT && !c->rd.stopped; id++)
        if (FIELDS[id].required && !(named & (1u << id)))
            reader_problem(&c->rd, c->row_line, OMM_ERR_STOPPED, "CSV: the header has no %s column", FIELDS[id].name);
    c->columns = c->cells;
}

// The end of a row; a blank line is no row.
static void csv_end_row(csv_reader *c)
{
    if (c->row_content > 0 || c->cells > 0) {
        csv_end_cell(c);
        if (!c->columns) {
            csv_end_header(c);
        } else if (c->cells != c->columns) {
            c->rd.file->last_incomplete = 1;
            c->rd.records++;
            reader_problem(&c->rd, c->row_line, TLE_ERR_FIELD, "record %zu: %d values, the header names %d",
                           c->rd.records, c->cells, c->columns);
        } else {
            c->rd.file->last_incomplete = 0;
            reader_take(&c->rd, &c->record, c->row_line);
        }
    }
    record_start(&c->record);
    c->cells = 0;
    c->row_started = 0;
    c->row_content = 0;
    c->state = CSV_CELL_START;
}

static void csv_add(csv_reader *c, char ch)
{
    if (c->cell_length < VALUE_MAX)
        c->cell[c->cell_length++] = ch;
    else
        c->cell_long = 1;
}

// One byte of the text: RFC 4180's quoting ("a ""b""", a line end inside
// quotes), CR LF or LF between rows.
static void csv_byte(csv_reader *c, char ch)
{
    if (!c->row_started) {
        c->row_started = 1;
        c->row_line = c->line;
    }
    c->line += ch == '\n';
    if (c->state == CSV_QUOTED || (ch != '\r' && ch != '\n'))
        c->row_content++;
    switch (c->state) {
    case CSV_QUOTED:
        if (ch == '"')
            c->state = CSV_QUOTE_IN_QUOTED;
        else
            csv_add(c, ch);
        return;
    case CSV_QUOTE_IN_QUOTED:
        if (ch == '"') {
            csv_add(c, '"');
            c->state = CSV_QUOTED;
            return;
        }
        break;  // the quotes are closed; the byte is read as one outside them
    case CSV_CELL_START:
        if (ch == '"') {
            c->state = CSV_QUOTED;
            return;
        }
        break;
    case CSV_PLAIN:
        break;
    }
    if (ch == ',') {
        csv_end_cell(c);
    } else if (ch == '\n') {
        csv_end_row(c);
    } else if (ch != '\r') {
        csv_add(c, ch);
        c->state = CSV_PLAIN;
    }
}

int omm_parse_csv(const char *text, size_t length, tle_file *file)
{
    csv_reader *c = (csv_reader *)calloc(1, sizeof *c);
    if (!c)
        return reader_no_memory(file);
    reader_start(&c->rd, file);
    record_start(&c->record);
    c->line = 1;
    const char *end = text + length;
    for (const char *p = skip_bom(text, end); p < end && !c->rd.stopped; p++)
        csv_byte(c, *p);
    if (!c->rd.stopped && c->state == CSV_QUOTED)
        reader_problem(&c->rd, c->row_line, OMM_ERR_STOPPED, "CSV: a quoted value is not closed");
    else if (!c->rd.stopped && (c->row_content > 0 || c->cells > 0)) {
        csv_end_row(c);
        file->last_incomplete = 1;  // a last value without its line end may be cut inside
    }
    int ok = reader_end(&c->rd);
    free(c);
    return ok;
}

// ---- XML ----

// Expat joins a namespace and a local name with this; names are compared
// without their namespace, so both plain and qualified documents are read.
static const char XML_NAMESPACE_SEPARATOR = ' ';
static const size_t XML_CHUNK = 1u << 20;

struct xml_reader {
    omm_reader rd;
    XML_Parser parser;
    int in_segment;
    long segment_line;
    int field;  // the field whose element is open, or -1
    char text[VALUE_MAX];
    size_t length;
    int too_long;
    omm_record record;
};

static const char *local_name(const XML_Char *name)
{
    const char *sep = strrchr(name, XML_NAMESPACE_SEPARATOR);
    return sep ? sep + 1 : name;
}

// One segment (metadata and data) of an OMM is one set.
static void XMLCALL xml_start(void *data, const XML_Char *name, const XML_Char **)
{
    xml_reader *x = (xml_reader *)data;
    const char *local = local_name(name);
    x->field = -1;
    if (!strcmp(local, "segment")) {
        x->in_segment = 1;
        x->segment_line = (long)XML_GetCurrentLineNumber(x->parser);
        record_start(&x->record);
    } else if (x->in_segment) {
        x->field = field_of(local, strlen(local));
        x->length = 0;
        x->too_long = 0;
    }
}

static void XMLCALL xml_end(void *data, const XML_Char *name)
{
    xml_reader *x = (xml_reader *)data;
    const char *local = local_name(name);
    if (x->field >= 0 && !strcmp(local, FIELDS[x->field].name)) {
        record_cut_text(&x->record, x->field, x->text, x->length, x->too_long);
    } else if (x->in_segment && !strcmp(local, "segment")) {
        x->in_segment = 0;
        reader_take(&x->rd, &x->record, x->segment_line);
        if (x->rd.stopped)
            XML_StopParser(x->parser, XML_FALSE);
    }
    x->field = -1;
}

static void XMLCALL xml_text(void *data, const XML_Char *s, int len)
{
    xml_reader *x = (xml_reader *)data;
    if (x->field < 0)
        return;
    size_t room = VALUE_MAX - x->length, n = (size_t)len;
    if (n > room) {
        n = room;
        x->too_long = 1;
    }
    memcpy(x->text + x->length, s, n);
    x->length += n;
}

int omm_parse_xml(const char *text, size_t length, tle_file *file)
{
    xml_reader *x = (xml_reader *)calloc(1, sizeof *x);
    XML_Parser parser = x ? XML_ParserCreateNS(nullptr, XML_NAMESPACE_SEPARATOR) : nullptr;
    if (!parser) {
        free(x);
        return reader_no_memory(file);
    }
    reader_start(&x->rd, file);
    x->parser = parser;
    x->field = -1;
    XML_SetUserData(parser, x);
    XML_SetElementHandler(parser, xml_start, xml_end);
    XML_SetCharacterDataHandler(parser, xml_text);
    size_t at = 0;
    do {
        size_t n = length - at < XML_CHUNK ? length - at : XML_CHUNK;
        int last = at + n == length;
        if (XML_Parse(parser, text + at, (int)n, last) != XML_STATUS_OK) {
            if (!x->rd.stopped)
                reader_problem(&x->rd, (long)XML_GetCurrentLineNumber(parser), OMM_ERR_STOPPED, "XML: %s",
                               XML_ErrorString(XML_GetErrorCode(parser)));
            break;
        }
        at += n;
    } while (at < length);
    XML_ParserFree(parser);
    int ok = reader_end(&x->rd);
    free(x);
    return ok;
}

// ---- Any layout ----

enum omm_layout omm_layout_of(const char *text, size_t length)
{
    const char *end = text + length;
    long line = 1;
    const char *p = skip_space(skip_bom(text, end), end, &line);
    if (p == end)
        return OMM_LAYOUT_TLE;
    if (*p == '[' || *p == '{')
        return OMM_LAYOUT_JSON;
    if (*p == '<')
        return OMM_LAYOUT_XML;
    const char *eol = (const char *)memchr(p, '\n', (size_t)(end - p));
    size_t n = (size_t)((eol ? eol : end) - p);
    if (memchr(p, ',', n) && memmem(p, n, "NORAD_CAT_ID", 12))
        return OMM_LAYOUT_CSV;
    return OMM_LAYOUT_TLE;
}

int omm_parse_text(const char *text, size_t length, tle_file *file)
{
    switch (omm_layout_of(text, length)) {
    case OMM_LAYOUT_JSON: return omm_parse_json(text, length, file);
    case OMM_LAYOUT_CSV: return omm_parse_csv(text, length, file);
    case OMM_LAYOUT_XML: return omm_parse_xml(text, length, file);
    case OMM_LAYOUT_TLE: break;
    }
    return tle_parse_text(text, length, file);
}

int omm_load_file(const char *path, tle_file *file) { return tle_load_file_with(path, file, omm_parse_text); }

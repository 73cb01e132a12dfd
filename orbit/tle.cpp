// Two-line element sets: reads the fixed columns of both lines, checks every
// field's format and range and both checksums, and turns the fields into the
// propagator's mean elements. A file reader pairs the lines, takes an optional
// name line before each pair, and reports each bad line with its number.
#include "orbit/tle.h"

#include <ctype.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/satellite_name.h"

static const double DEG = M_PI / 180.0;
static const double MINUTES_PER_DAY = 1440.0;

// A field of a line: columns `from`..`to`, 1-based and inclusive, as the
// element set format numbers them. Every column of a line from 3 to 68 that
// no field covers is a blank separator; column 1 holds the line's number,
// column 2 a blank, column 69 the checksum.
struct field {
    const char *name;
    int from, to;
    int point;  // the column of its decimal point; 0 for a field without one
    int full;   // its first column is never blank
};

enum { FIRST_FIELD_COLUMN = 3, CHECKSUM_COLUMN = 69 };

// Line 1, in column order.
enum line1_field {
    L1_CATALOG, L1_CLASSIFICATION, L1_DESIGNATOR, L1_EPOCH_YEAR, L1_EPOCH_DAY, L1_NDOT, L1_NDDOT, L1_BSTAR,
    L1_EPHEMERIS, L1_ELEMENT_NUMBER, L1_FIELDS
};
static const field LINE1[L1_FIELDS] = {
    {"catalogue number", 3, 7, 0, 0},
    {"classification", 8, 8, 0, 0},
    {"international designator", 10, 17, 0, 0},
    {"epoch year", 19, 20, 0, 1},
    {"epoch day", 21, 32, 24, 0},
    {"first derivative of the mean motion", 34, 43, 35, 0},
    {"second derivative of the mean motion", 45, 52, 0, 0},
    {"drag term", 54, 61, 0, 0},
    {"ephemeris type", 63, 63, 0, 0},
    {"element set number", 65, 68, 0, 0},
};

// Line 2, in column order.
enum line2_field {
    L2_CATALOG, L2_INCLINATION, L2_RAAN, L2_ECCENTRICITY, L2_ARG_PERIGEE, L2_MEAN_ANOMALY, L2_MEAN_MOTION,
    L2_REVOLUTION, L2_FIELDS
};
static const field LINE2[L2_FIELDS] = {
    {"catalogue number", 3, 7, 0, 0},
    {"inclination", 9, 16, 12, 0},
    {"right ascension of the node", 18, 25, 21, 0},
    {"eccentricity", 27, 33, 0, 1},
    {"argument of perigee", 35, 42, 38, 0},
    {"mean anomaly", 44, 51, 47, 0},
    {"mean motion", 53, 63, 55, 0},
    {"revolution number", 64, 68, 0, 0},
};

static void vset_problem(tle_problem *p, int status, int column, const char *format, va_list ap)
{
    p->status = status;
    p->column = column;
    vsnprintf(p->text, sizeof p->text, format, ap);
}

// Sets what was wrong, printf-style.
__attribute__((format(printf, 4, 5))) static int set_problem(tle_problem *p, int status, int column,
                                                             const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vset_problem(p, status, column, format, ap);
    va_end(ap);
    return 0;
}

static int field_problem(tle_problem *p, const field *f)
{
    return set_problem(p, TLE_ERR_FIELD, f->from, "bad %s", f->name);
}

// Copies a field into `buf` without its leading blanks; answers its length.
static size_t field_text(const char *line, const field *f, char *buf)
{
    int i = f->from - 1;
    while (i < f->to && line[i] == ' ')
        i++;
    size_t n = 0;
    for (; i < f->to; i++)
        buf[n++] = line[i];
    buf[n] = 0;
    return n;
}

// Digits only, blanks allowed before them unless the field is full (all blank
// reads as 0 when `blank_ok`).
static int read_integer(const char *line, const field *f, int blank_ok, long *out)
{
    char buf[16];
    if (f->full && line[f->from - 1] == ' ')
        return 0;
    size_t n = field_text(line, f, buf);
    if (n == 0 && blank_ok) {
        *out = 0;
        return 1;
    }
    if (n == 0)
        return 0;
    for (size_t i = 0; i < n; i++)
        if (!isdigit((unsigned char)buf[i]))
            return 0;
    *out = strtol(buf, nullptr, 10);
    return 1;
}

// [sign] digits with at most one decimal point, blanks before it; the point
// in the field's own column when it has one.
static int read_decimal(const char *line, const field *f, double *out)
{
    char buf[16];
    size_t n = field_text(line, f, buf);
    size_t i = (n > 0 && (buf[0] == '-' || buf[0] == '+')) ? 1 : 0;
    int digits = 0, points = 0;
    for (; i < n; i++) {
        if (isdigit((unsigned char)buf[i]))
            digits++;
        else if (buf[i] == '.')
            points++;
        else
            return 0;
    }
    if (!digits || points > 1 || (f->point && line[f->point - 1] != '.'))
        return 0;
    *out = strtod(buf, nullptr);
    return 1;
}

// The packed form "[sign]ddddd[sign]d" with the decimal point assumed in
// front: " 28098-4" is 0.28098e-4.
static int read_packed(const char *line, const field *f, double *out)
{
    const char *s = line + f->from - 1;  // 8 columns: sign, 5 digits, sign, digit
    if (s[0] != ' ' && s[0] != '-' && s[0] != '+')
        return 0;
    long mantissa = 0;
    for (int i = 1; i <= 5; i++) {
        if (!isdigit((unsigned char)s[i]))
            return 0;
        mantissa = mantissa * 10 + (s[i] - '0');
    }
    if ((s[6] != '-' && s[6] != '+') || !isdigit((unsigned char)s[7]))
        return 0;
    int exponent = (s[6] == '-' ? -1 : 1) * (s[7] - '0');
    *out = (s[0] == '-' ? -1.0 : 1.0) * (double)mantissa * 1e-5 * pow(10.0, exponent);
    return 1;
}

// Catalogue number: five digits, or Alpha-5 (a letter other than I and O,
// then four digits); the same columns on both lines.
static int read_catalog(const char *line, const field *f, long *out)
{
    char c = line[f->from - 1];
    if (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O') {
        long rest;
        const field digits = {f->name, f->from + 1, f->to, 0, 0};
        if (line[digits.from - 1] == ' ' || !read_integer(line, &digits, 0, &rest))
            return 0;
        int value = 10 + (c - 'A') - (c > 'I') - (c > 'O');
        *out = value * 10000L + rest;
        return 1;
    }
    return read_integer(line, f, 0, out);
}

static int checksum_of(const char *line)
{
    int sum = 0;
    for (size_t i = 0; i < TLE_LINE_LENGTH - 1; i++) {
        if (isdigit((unsigned char)line[i]))
            sum += line[i] - '0';
        else if (line[i] == '-')
            sum += 1;
    }
    return sum % 10;
}

// The first column between the fields that is not blank; 0 when all are.
static int first_unblank(const char *line, const field *fields, int count)
{
    int k = 0;
    for (int col = FIRST_FIELD_COLUMN; col < CHECKSUM_COLUMN; col++) {
        while (k < count && fields[k].to < col)
            k++;
        int covered = k < count && fields[k].from <= col;
        if (!covered && line[col - 1] != ' ')
            return col;
    }
    return 0;
}

// Length, line number, blank separators and checksum of one line.
static int check_line(const char *line, size_t length, char number, const field *fields, int count,
                      tle_problem *p)
{
    if (length != TLE_LINE_LENGTH)
        return set_problem(p, TLE_ERR_LENGTH, 0, "line is %zu characters long, not 69", length);
    if (line[0] != number || line[1] != ' ')
        return set_problem(p, TLE_ERR_LINE_NUMBER, 1, "line does not start with \"%c \"", number);
    int col = first_unblank(line, fields, count);
    if (col)
        return set_problem(p, TLE_ERR_FIELD, col, "column %d is not blank", col);
    int given = line[TLE_LINE_LENGTH - 1] - '0', sum = checksum_of(line);
    if (given < 0 || given > 9 || given != sum)
        return set_problem(p, TLE_ERR_CHECKSUM, CHECKSUM_COLUMN, "checksum is '%c', the line adds up to %d",
                           line[TLE_LINE_LENGTH - 1], sum);
    return 1;
}

// Line length without the line end and trailing blanks.
static size_t trimmed_length(const char *line)
{
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t'))
        n--;
    return n;
}

static int parse_epoch(const char *line, tle_entry *e, tle_problem *p)
{
    const field *year = &LINE1[L1_EPOCH_YEAR], *day = &LINE1[L1_EPOCH_DAY];
    long yy;
    if (!read_integer(line, year, 0, &yy))
        return field_problem(p, year);
    if (!read_decimal(line, day, &e->epoch_day) || !(e->epoch_day >= 1.0) || !(e->epoch_day < 367.0))
        return field_problem(p, day);
    e->epoch_year = (int)(yy < 57 ? 2000 + yy : 1900 + yy);
    return 1;
}

// The designator's columns without their blanks.
static void read_designator(const char *line, const field *f, char *out)
{
    size_t n = 0;
    for (int col = f->from; col <= f->to; col++)
        if (line[col - 1] != ' ')
            out[n++] = line[col - 1];
    out[n] = 0;
}

static int parse_line1(const char *line, tle_entry *e, tle_problem *p)
{
    const field *f = LINE1;
    if (!check_line(line, TLE_LINE_LENGTH, '1', LINE1, L1_FIELDS, p))
        return 0;
    if (!read_catalog(line, &f[L1_CATALOG], &e->catalog))
        return field_problem(p, &f[L1_CATALOG]);
    e->classification = line[f[L1_CLASSIFICATION].from - 1];
    if (!isalpha((unsigned char)e->classification) && e->classification != ' ')
        return field_problem(p, &f[L1_CLASSIFICATION]);
    read_designator(line, &f[L1_DESIGNATOR], e->designator);
    if (!parse_epoch(line, e, p))
        return 0;
    if (!read_decimal(line, &f[L1_NDOT], &e->ndot))
        return field_problem(p, &f[L1_NDOT]);
    if (!read_packed(line, &f[L1_NDDOT], &e->nddot))
        return field_problem(p, &f[L1_NDDOT]);
    double b;
    if (!read_packed(line, &f[L1_BSTAR], &b))
        return field_problem(p, &f[L1_BSTAR]);
    e->elements.bstar = b;
    long type;
    if (!read_integer(line, &f[L1_EPHEMERIS], 1, &type))
        return field_problem(p, &f[L1_EPHEMERIS]);
    e->ephemeris_type = (int)type;
    if (!read_integer(line, &f[L1_ELEMENT_NUMBER], 1, &e->element_number))
        return field_problem(p, &f[L1_ELEMENT_NUMBER]);
    return 1;
}

// An angle field "ddd.dddd" within [lo, hi].
static int read_angle(const char *line, const field *f, double lo, double hi, double *out)
{
    return read_decimal(line, f, out) && *out >= lo && *out <= hi;
}

static int parse_line2(const char *line, tle_entry *e, tle_problem *p)
{
    const field *f = LINE2;
    if (!check_line(line, TLE_LINE_LENGTH, '2', LINE2, L2_FIELDS, p))
        return 0;
    long catalog2;
    if (!read_catalog(line, &f[L2_CATALOG], &catalog2))
        return field_problem(p, &f[L2_CATALOG]);
    if (catalog2 != e->catalog)
        return set_problem(p, TLE_ERR_MISMATCH, f[L2_CATALOG].from, "catalogue number differs from line 1");
    if (!read_angle(line, &f[L2_INCLINATION], 0.0, 180.0, &e->inclination_deg))
        return field_problem(p, &f[L2_INCLINATION]);
    if (!read_angle(line, &f[L2_RAAN], 0.0, 360.0, &e->raan_deg))
        return field_problem(p, &f[L2_RAAN]);
    long ecc_digits;
    if (!read_integer(line, &f[L2_ECCENTRICITY], 0, &ecc_digits))
        return field_problem(p, &f[L2_ECCENTRICITY]);
    e->eccentricity = (double)ecc_digits * 1e-7;
    if (!read_angle(line, &f[L2_ARG_PERIGEE], 0.0, 360.0, &e->arg_perigee_deg))
        return field_problem(p, &f[L2_ARG_PERIGEE]);
    if (!read_angle(line, &f[L2_MEAN_ANOMALY], 0.0, 360.0, &e->mean_anomaly_deg))
        return field_problem(p, &f[L2_MEAN_ANOMALY]);
    if (!read_decimal(line, &f[L2_MEAN_MOTION], &e->mean_motion) || !(e->mean_motion > 0.0))
        return field_problem(p, &f[L2_MEAN_MOTION]);
    if (!read_integer(line, &f[L2_REVOLUTION], 1, &e->revolution))
        return field_problem(p, &f[L2_REVOLUTION]);
    return 1;
}

void tle_fill_elements(tle_entry *e)
{
    const double rad_per_min = 2.0 * M_PI / MINUTES_PER_DAY;  // of one revolution per day
    sgp4_elements *el = &e->elements;
    // Julian date of January 0.0 of the year (valid 1901-2099), then the day.
    double y = e->epoch_year;
    double jan0 = 367.0 * y - floor(7.0 * y / 4.0) + 30.0 + 1721013.5;
    double whole = floor(e->epoch_day);
    el->epoch_jd = jan0 + whole;
    el->epoch_fraction = e->epoch_day - whole;
    el->eccentricity = e->eccentricity;
    el->inclination = e->inclination_deg * DEG;
    el->raan = e->raan_deg * DEG;
    el->arg_perigee = e->arg_perigee_deg * DEG;
    el->mean_anomaly = e->mean_anomaly_deg * DEG;
    el->mean_motion = e->mean_motion * rad_per_min;
}

int tle_parse_lines(const char *line1, const char *line2, tle_entry *out, tle_problem *problem)
{
    memset(out, 0, sizeof *out);
    memset(problem, 0, sizeof *problem);
    // Work on copies padded to full length, so a short line is reported, never read past.
    char l1[TLE_LINE_LENGTH + 1], l2[TLE_LINE_LENGTH + 1];
    const char *src[2] = {line1, line2};
    char *dst[2] = {l1, l2};
    for (int i = 0; i < 2; i++) {
        size_t n = trimmed_length(src[i]);
        if (n != TLE_LINE_LENGTH) {
            problem->line = i + 1;
            check_line(src[i], n, (char)('1' + i), nullptr, 0, problem);
            return 0;
        }
        memcpy(dst[i], src[i], TLE_LINE_LENGTH);
        dst[i][TLE_LINE_LENGTH] = 0;
    }
    problem->line = 1;
    if (!parse_line1(l1, out, problem))
        return 0;
    problem->line = 2;
    if (!parse_line2(l2, out, problem))
        return 0;
    problem->line = 0;
    tle_fill_elements(out);
    return 1;
}

// ---- Files ----

enum reader_state { READ_ANY, READ_AFTER_NAME, READ_AFTER_LINE1 };

struct reader {
    tle_file *file;
    enum reader_state state;
    char name[TLE_NAME_SIZE];
    char line1[TLE_LINE_LENGTH + 2];
    long line1_number, name_number;
    int out_of_memory;
};

// Counts a bad line at `line` and keeps it while there is room.
static void keep_problem(tle_file *f, long line, const tle_problem *p)
{
    if (f->problem_count < TLE_PROBLEMS_KEPT) {
        f->problems[f->problem_count] = *p;
        f->problems[f->problem_count].line = line;
        // A message may quote a byte of the text ("does not start with"), and it is printed.
        satellite_name_blank_controls(f->problems[f->problem_count].text, sizeof p->text);
    }
    f->problem_count++;
    // Problems come in text order: the last one decides whether the text ends inside a set.
    f->last_incomplete = p->status == TLE_ERR_LENGTH || p->status == TLE_ERR_MISSING;
}

// A problem of the file as a whole or of a line without its column, printf-style.
__attribute__((format(printf, 4, 5))) static void add_problem(tle_file *f, long line, int status,
                                                              const char *format, ...)
{
    tle_problem p;
    memset(&p, 0, sizeof p);
    va_list ap;
    va_start(ap, format);
    vset_problem(&p, status, 0, format, ap);
    va_end(ap);
    keep_problem(f, line, &p);
}

static int add_entry(reader *r, const tle_entry *e)
{
    tle_file *f = r->file;
    if (f->count == f->capacity) {
        size_t cap = f->capacity ? f->capacity * 2 : 64;
        tle_entry *grown = (tle_entry *)realloc(f->entries, cap * sizeof *grown);
        if (!grown) {
            r->out_of_memory = 1;
            return 0;
        }
        f->entries = grown;
        f->capacity = cap;
    }
    f->entries[f->count++] = *e;
    f->last_incomplete = 0;
    return 1;
}

static void take_pair(reader *r, const char *line2, long number)
{
    tle_entry e;
    tle_problem p;
    if (!tle_parse_lines(r->line1, line2, &e, &p)) {
        keep_problem(r->file, p.line == 1 ? r->line1_number : number, &p);
        return;
    }
    if (r->name[0])  // the name line before line 1, if there was one
        memcpy(e.name, r->name, sizeof e.name);
    add_entry(r, &e);
}

static void keep_name(reader *r, const char *line, size_t n, long number)
{
    if (n >= 2 && line[0] == '0' && line[1] == ' ') {  // the "0 NAME" form of 3-line files
        line += 2;
        n -= 2;
    }
    while (n > 0 && *line == ' ')
        line++, n--;
    if (n >= TLE_NAME_SIZE)
        n = TLE_NAME_SIZE - 1;
    memcpy(r->name, line, n);
    r->name[n] = 0;
    satellite_name_blank_controls(r->name, n);
    r->name_number = number;
    r->state = READ_AFTER_NAME;
}

// One line of the file, without its line end.
static void read_line(reader *r, const char *line, size_t n, long number)
{
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r'))
        n--;
    if (n == 0 || line[0] == '#')
        return;
    int data = n >= 2 && (line[0] == '1' || line[0] == '2') && line[1] == ' ';
    if (r->state == READ_AFTER_LINE1 && !(data && line[0] == '2')) {
        add_problem(r->file, r->line1_number, TLE_ERR_MISSING, "line 1 without its line 2");
        r->state = READ_ANY;
    }
    if (!data) {
        if (r->state == READ_AFTER_NAME)
            add_problem(r->file, r->name_number, TLE_ERR_MISSING, "name line without its element lines");
        keep_name(r, line, n, number);
        return;
    }
    char copy[TLE_LINE_LENGTH + 2];
    size_t kept = n < sizeof copy - 1 ? n : sizeof copy - 1;  // a longer line stays too long
    memcpy(copy, line, kept);
    copy[kept] = 0;
    if (line[0] == '1') {
        if (r->state != READ_AFTER_NAME)
            r->name[0] = 0;
        memcpy(r->line1, copy, kept + 1);
        r->line1_number = number;
        r->state = READ_AFTER_LINE1;
        return;
    }
    if (r->state != READ_AFTER_LINE1) {
        add_problem(r->file, number, TLE_ERR_MISSING, "line 2 without its line 1");
        r->state = READ_ANY;
        return;
    }
    take_pair(r, copy, number);
    r->state = READ_ANY;
}

int tle_parse_text(const char *text, size_t length, tle_file *file)
{
    memset(file, 0, sizeof *file);
    reader r;
    memset(&r, 0, sizeof r);
    r.file = file;
    r.state = READ_ANY;
    long number = 1;
    size_t start = 0;
    for (size_t i = 0; i <= length && !r.out_of_memory; i++) {
        if (i == length || text[i] == '\n') {
            if (i > start || i < length)
                read_line(&r, text + start, i - start, number);
            number++;
            start = i + 1;
        }
    }
    if (r.state == READ_AFTER_LINE1)
        add_problem(file, r.line1_number, TLE_ERR_MISSING, "line 1 without its line 2");
    else if (r.state == READ_AFTER_NAME)
        add_problem(file, r.name_number, TLE_ERR_MISSING, "name line without its element lines");
    if (r.out_of_memory)
        add_problem(file, number, TLE_ERR_MEMORY, "out of memory");
    return file->problem_count == 0;
}

int tle_load_file(const char *path, tle_file *file) { return tle_load_file_with(path, file, tle_parse_text); }

int tle_load_file_with(const char *path, tle_file *file, tle_text_reader read)
{
    memset(file, 0, sizeof *file);
    FILE *f = fopen(path, "rb");
    if (!f) {
        add_problem(file, 0, TLE_ERR_OPEN, "cannot open the file");
        return 0;
    }
    char *text = (char *)malloc(TLE_FILE_MAX + 1);
    size_t n = text ? fread(text, 1, TLE_FILE_MAX + 1, f) : 0;
    int read_error = ferror(f);
    fclose(f);
    if (!text) {
        add_problem(file, 0, TLE_ERR_MEMORY, "out of memory");
        return 0;
    }
    if (read_error || n > TLE_FILE_MAX) {
        free(text);
        add_problem(file, 0, TLE_ERR_READ, "cannot read the file (error or larger than 64 MiB)");
        return 0;
    }
    int ok = read(text, n, file);
    free(text);
    return ok;
}

void tle_file_free(tle_file *file)
{
    free(file->entries);
    memset(file, 0, sizeof *file);
}

const tle_entry *tle_find(const tle_file *file, const char *key)
{
    char *end;
    long number = strtol(key, &end, 10);
    int numeric = *key && !*end && isdigit((unsigned char)key[0]);
    for (size_t i = 0; i < file->count; i++) {
        const tle_entry *e = &file->entries[i];
        if (numeric ? e->catalog == number : !strcasecmp(e->name, key))
            return e;
    }
    return nullptr;
}

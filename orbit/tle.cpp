// Two-line element sets: reads the fixed columns of both lines, checks every
// field's format and range and both checksums, and turns the fields into the
// propagator's mean elements. A file reader pairs the lines, takes an optional
// name line before each pair, and reports each bad line with its number.
#include "orbit/tle.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

static const double DEG = M_PI / 180.0;
static const double MINUTES_PER_DAY = 1440.0;

// A field of a line: columns `from`..`to`, 1-based and inclusive, as the
// element set format numbers them.
struct field {
    const char *name;
    int from, to;
};

static void set_problem(tle_problem *p, int status, int column, const char *fmt, const char *what)
{
    p->status = status;
    p->column = column;
    snprintf(p->text, sizeof p->text, fmt, what);
}

static int field_problem(tle_problem *p, const field *f)
{
    set_problem(p, TLE_ERR_FIELD, f->from, "bad %s", f->name);
    return 0;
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

// Digits only, blanks allowed before them (all blank reads as 0 when `blank_ok`).
static int read_integer(const char *line, const field *f, int blank_ok, long *out)
{
    char buf[16];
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

// [sign] digits with at most one decimal point, blanks before it.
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
    if (!digits || points > 1)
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

// The same columns on both lines.
static const field CATALOG = {"catalogue number", 3, 7};

// Catalogue number: five digits, or Alpha-5 (a letter other than I and O, then four digits).
static int read_catalog(const char *line, long *out)
{
    char c = line[2];
    if (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O') {
        long rest;
        const field digits = {"catalogue number", 4, 7};
        if (line[3] == ' ' || !read_integer(line, &digits, 0, &rest))
            return 0;
        int value = 10 + (c - 'A') - (c > 'I') - (c > 'O');
        *out = value * 10000L + rest;
        return 1;
    }
    return read_integer(line, &CATALOG, 0, out);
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

// Length, line number, blank separators and checksum of one line.
static int check_line(const char *line, size_t length, char number, const int *blanks, tle_problem *p)
{
    if (length != TLE_LINE_LENGTH) {
        char what[32];
        snprintf(what, sizeof what, "%zu", length);
        set_problem(p, TLE_ERR_LENGTH, 0, "line is %s characters long, not 69", what);
        return 0;
    }
    if (line[0] != number || line[1] != ' ') {
        set_problem(p, TLE_ERR_LINE_NUMBER, 1, "line does not start with \"%s \"", number == '1' ? "1" : "2");
        return 0;
    }
    for (; *blanks; blanks++) {
        if (line[*blanks - 1] != ' ') {
            char what[32];
            snprintf(what, sizeof what, "%d", *blanks);
            set_problem(p, TLE_ERR_FIELD, *blanks, "column %s is not blank", what);
            return 0;
        }
    }
    int given = line[TLE_LINE_LENGTH - 1] - '0', sum = checksum_of(line);
    if (given < 0 || given > 9 || given != sum) {
        char what[48];
        snprintf(what, sizeof what, "'%c', the line adds up to %d", line[TLE_LINE_LENGTH - 1], sum);
        set_problem(p, TLE_ERR_CHECKSUM, (int)TLE_LINE_LENGTH, "checksum is %s", what);
        return 0;
    }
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
    static const field year = {"epoch year", 19, 20}, day = {"epoch day", 21, 32};
    long yy;
    if (line[19 - 1] == ' ' || !read_integer(line, &year, 0, &yy))
        return field_problem(p, &year);
    if (!read_decimal(line, &day, &e->epoch_day) || line[24 - 1] != '.' || !(e->epoch_day >= 1.0) ||
        !(e->epoch_day < 367.0))
        return field_problem(p, &day);
    e->epoch_year = (int)(yy < 57 ? 2000 + yy : 1900 + yy);
    return 1;
}

static int parse_line1(const char *line, tle_entry *e, tle_problem *p)
{
    static const int blanks[] = {9, 18, 33, 44, 53, 62, 64, 0};
    static const field cls = {"classification", 8, 8}, ndot = {"first derivative of the mean motion", 34, 43};
    static const field nddot = {"second derivative of the mean motion", 45, 52}, bstar = {"drag term", 54, 61};
    static const field eph = {"ephemeris type", 63, 63}, elnum = {"element set number", 65, 68};
    if (!check_line(line, TLE_LINE_LENGTH, '1', blanks, p))
        return 0;
    if (!read_catalog(line, &e->catalog))
        return field_problem(p, &CATALOG);
    e->classification = line[7];
    if (!isalpha((unsigned char)e->classification) && e->classification != ' ')
        return field_problem(p, &cls);
    char designator[9];
    memcpy(designator, line + 9, 8);
    designator[8] = 0;
    size_t n = 0;
    for (int i = 0; i < 8; i++)
        if (designator[i] != ' ')
            e->designator[n++] = designator[i];
    e->designator[n] = 0;
    if (!parse_epoch(line, e, p))
        return 0;
    if (!read_decimal(line, &ndot, &e->ndot) || line[35 - 1] != '.')
        return field_problem(p, &ndot);
    if (!read_packed(line, &nddot, &e->nddot))
        return field_problem(p, &nddot);
    double b;
    if (!read_packed(line, &bstar, &b))
        return field_problem(p, &bstar);
    e->elements.bstar = b;
    long type;
    if (!read_integer(line, &eph, 1, &type))
        return field_problem(p, &eph);
    e->ephemeris_type = (int)type;
    if (!read_integer(line, &elnum, 1, &e->element_number))
        return field_problem(p, &elnum);
    return 1;
}

// An angle field "ddd.dddd" within [lo, hi].
static int read_angle(const char *line, const field *f, double lo, double hi, double *out)
{
    return read_decimal(line, f, out) && line[f->to - 5] == '.'  /* column to-4 */ && *out >= lo && *out <= hi;
}

static int parse_line2(const char *line, tle_entry *e, tle_problem *p)
{
    static const int blanks[] = {8, 17, 26, 34, 43, 52, 0};
    static const field incl = {"inclination", 9, 16};
    static const field raan = {"right ascension of the node", 18, 25}, ecc = {"eccentricity", 27, 33};
    static const field argp = {"argument of perigee", 35, 42}, ma = {"mean anomaly", 44, 51};
    static const field mm = {"mean motion", 53, 63}, rev = {"revolution number", 64, 68};
    if (!check_line(line, TLE_LINE_LENGTH, '2', blanks, p))
        return 0;
    long catalog2;
    if (!read_catalog(line, &catalog2))
        return field_problem(p, &CATALOG);
    if (catalog2 != e->catalog) {
        set_problem(p, TLE_ERR_MISMATCH, 3, "catalogue number differs from line 1%s", "");
        return 0;
    }
    if (!read_angle(line, &incl, 0.0, 180.0, &e->inclination_deg))
        return field_problem(p, &incl);
    if (!read_angle(line, &raan, 0.0, 360.0, &e->raan_deg))
        return field_problem(p, &raan);
    long ecc_digits;
    if (line[27 - 1] == ' ' || !read_integer(line, &ecc, 0, &ecc_digits))
        return field_problem(p, &ecc);
    e->eccentricity = (double)ecc_digits * 1e-7;
    if (!read_angle(line, &argp, 0.0, 360.0, &e->arg_perigee_deg))
        return field_problem(p, &argp);
    if (!read_angle(line, &ma, 0.0, 360.0, &e->mean_anomaly_deg))
        return field_problem(p, &ma);
    if (!read_decimal(line, &mm, &e->mean_motion) || line[55 - 1] != '.' || !(e->mean_motion > 0.0))
        return field_problem(p, &mm);
    if (!read_integer(line, &rev, 1, &e->revolution))
        return field_problem(p, &rev);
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
            check_line(src[i], n, (char)('1' + i), nullptr, problem);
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

static void add_problem(tle_file *f, long line, int status, int column, const char *text)
{
    if (f->problem_count < TLE_PROBLEMS_KEPT) {
        tle_problem *p = &f->problems[f->problem_count];
        p->line = line;
        p->status = status;
        p->column = column;
        snprintf(p->text, sizeof p->text, "%s", text);
    }
    f->problem_count++;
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
    return 1;
}

static void take_pair(reader *r, const char *line2, long number)
{
    tle_entry e;
    tle_problem p;
    if (!tle_parse_lines(r->line1, line2, &e, &p)) {
        add_problem(r->file, p.line == 1 ? r->line1_number : number, p.status, p.column, p.text);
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
        add_problem(r->file, r->line1_number, TLE_ERR_MISSING, 0, "line 1 without its line 2");
        r->state = READ_ANY;
    }
    if (!data) {
        if (r->state == READ_AFTER_NAME)
            add_problem(r->file, r->name_number, TLE_ERR_MISSING, 0, "name line without its element lines");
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
        add_problem(r->file, number, TLE_ERR_MISSING, 0, "line 2 without its line 1");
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
        add_problem(file, r.line1_number, TLE_ERR_MISSING, 0, "line 1 without its line 2");
    else if (r.state == READ_AFTER_NAME)
        add_problem(file, r.name_number, TLE_ERR_MISSING, 0, "name line without its element lines");
    if (r.out_of_memory)
        add_problem(file, number, TLE_ERR_MISSING, 0, "out of memory");
    return file->problem_count == 0;
}

int tle_load_file(const char *path, tle_file *file) { return tle_load_file_with(path, file, tle_parse_text); }

int tle_load_file_with(const char *path, tle_file *file, tle_text_reader read)
{
    memset(file, 0, sizeof *file);
    FILE *f = fopen(path, "rb");
    char *text = nullptr;
    size_t n = 0;
    if (f) {
        text = (char *)malloc(TLE_FILE_MAX + 1);
        if (text)
            n = fread(text, 1, TLE_FILE_MAX + 1, f);
        if (!text || ferror(f) || n > TLE_FILE_MAX) {
            free(text);
            text = nullptr;
        }
        fclose(f);
    }
    if (!text) {
        add_problem(file, 0, TLE_ERR_MISSING, 0, f ? "cannot read the file (error or larger than 64 MiB)"
                                                    : "cannot open the file");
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

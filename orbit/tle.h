// Two-line element sets: one set from its two lines, and files of them in
// the 2-line and 3-line (name line first) layouts.
#ifndef ORBIT_TLE_H
#define ORBIT_TLE_H

#include <stddef.h>

#include "orbit/sgp4.h"

enum tle_status {
    TLE_OK = 0,
    TLE_ERR_LENGTH,       // a line that is not 69 characters long
    TLE_ERR_LINE_NUMBER,  // the first character is not the line's number 1 or 2
    TLE_ERR_CHECKSUM,     // the last digit is not the sum of the others modulo 10
    TLE_ERR_FIELD,        // a field that is not a number of its format, or out of its range
    TLE_ERR_MISMATCH,     // the two lines name different satellites
    TLE_ERR_MISSING,      // a line 1 without its line 2, a line 2 without its line 1, a name line without either
    TLE_ERR_MEMORY,       // memory ran out (the sets read until then are kept)
    TLE_ERR_OPEN,         // the file cannot be opened
    TLE_ERR_READ,         // the file cannot be read, or is larger than TLE_FILE_MAX
};

static const size_t TLE_NAME_SIZE = 64;
static const size_t TLE_LINE_LENGTH = 69;

// One element set, its fields as the lines give them and the elements for
// the propagator.
struct tle_entry {
    char name[TLE_NAME_SIZE];  // the name line without "0 " and trailing blanks; empty in a 2-line set
    long catalog;              // catalogue (NORAD) number, up to 999999999; Alpha-5 (A0000 = 100000) included
    char classification;       // U, C or S
    char designator[9];        // international designator, blanks removed
    int epoch_year;            // four digits: 57-99 is 1957-1999, 00-56 is 2000-2056
    double epoch_day;          // day of the year with its fraction, 1.0 = January 1, 0 h
    double ndot, nddot;        // first derivative of the mean motion / 2 (rev/day^2), second / 6 (rev/day^3)
    int ephemeris_type;
    long element_number, revolution;
    double inclination_deg, raan_deg, eccentricity, arg_perigee_deg, mean_anomaly_deg;
    double mean_motion;        // rev/day
    sgp4_elements elements;
};

// Fills e->elements from the fields in degrees and revolutions per day and
// from epoch_year and epoch_day; for the readers of other layouts too.
void tle_fill_elements(tle_entry *e);

// What was wrong and where.
struct tle_problem {
    long line;       // 1-based line number in the file (1 or 2 for tle_parse_lines)
    int status;      // enum tle_status
    int column;      // 1-based column of the bad field, 0 when the whole line is meant
    char text[96];   // the message, e.g. "checksum is 8, the line adds up to 7"
};

// Parses one set from its two lines (a trailing CR, LF or blanks are
// ignored). Answers 1 with *out filled, or 0 with *problem set (line 1 or 2).
int tle_parse_lines(const char *line1, const char *line2, tle_entry *out, tle_problem *problem);

// A file's sets, in file order, and its bad lines (the first
// TLE_PROBLEMS_KEPT of them; problem_count counts them all).
static const size_t TLE_PROBLEMS_KEPT = 16;
struct tle_file {
    tle_entry *entries;
    size_t count, capacity;
    tle_problem problems[TLE_PROBLEMS_KEPT];
    size_t problem_count;
    // 1 when the text ends inside a set or row, as one cut short does: its
    // last set has a short line or misses one (TLE), or its last row has the
    // wrong number of values or no line end (OMM CSV). Not set by the JSON
    // and XML readers, whose documents stop where they are cut.
    int last_incomplete;
};

// Parses a whole text: sets of two lines, each optionally after a name line;
// blank lines and lines starting with '#' are skipped. A bad set is reported
// with its line number and left out; the sets around it are kept. Answers 1
// when the text had no bad line, 0 otherwise (also when memory runs out).
// Release with tle_file_free.
int tle_parse_text(const char *text, size_t length, tle_file *file);

// tle_parse_text on a file of at most TLE_FILE_MAX bytes; answers 0 with a
// problem at line 0 (TLE_ERR_OPEN, TLE_ERR_READ or TLE_ERR_MEMORY) when the
// file cannot be read whole.
static const size_t TLE_FILE_MAX = 64u << 20;
int tle_load_file(const char *path, tle_file *file);

// tle_load_file with another reader of the text, such as one of other layouts.
typedef int (*tle_text_reader)(const char *text, size_t length, tle_file *file);
int tle_load_file_with(const char *path, tle_file *file, tle_text_reader read);

void tle_file_free(tle_file *file);

// The set whose name (case-insensitive, whole) or catalogue number is `key`;
// NULL when there is none.
const tle_entry *tle_find(const tle_file *file, const char *key);

#endif

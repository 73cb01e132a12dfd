// The tracking reports of the passes, kept on disk beside the journal so that
// a restart loses none: one file a month with a line a pass
// ("<YYYY>/<YYYY>_<MM>_passes.csv" under the journal folder), and the samples
// of the last PASS_KEPT passes for their pictures, one file a pass
// ("passes/pass_<id>.csv"). Both are CSV (RFC 4180: CR LF line ends, a field
// with a comma, a quote or a line break quoted, its quotes doubled), UTF-8.
//
// Threads: the writers and the loader run on the user-interface thread; the
// records are plain values that any thread may copy.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

enum {
    PASS_NAME_SIZE = 56,      // a tracking record's name: 55 characters and the terminator
    PASS_TIME_SIZE = 20,      // "YYYY-MM-DD hh:mm:ss"
    PASS_SAMPLES_MAX = 2048,  // samples kept of one pass; a longer pass is thinned to fit
    PASS_KEPT = 50,           // passes whose samples are kept
    PASS_NO_ERROR = 0xFFFF,   // pass_sample.error of a block while the satellite is under the horizon or the limit
    PASS_UNKNOWN = -1,        // a count that is not known
    PASS_FILE_MAX = 1 << 20,  // a samples file longer than this is not ours
};

// One status block during a pass.
struct pass_sample {
    uint32_t t_ms;               // since the satellite's rise, on the tick count
    uint16_t sat_azim;           // the satellite, hundredths of a degree
    int16_t sat_elev;
    int16_t ant_azim, ant_elev;  // the antenna, tenths of a degree, as the RCU2 measured it
    uint16_t error;              // the angle between them, hundredths of a degree, or PASS_NO_ERROR
};

// The figures of one pass. What a pass could not measure is not known: NAN,
// PASS_UNKNOWN; never a perfect figure.
struct pass_figures {
    uint32_t id;                                    // 1, 2, ... as passes end; 0 for the pass under way
    char satellite[PASS_NAME_SIZE];                 // Windows-1250, terminated
    // The local time of the satellite's rise and set: the first and the last
    // record above the horizon (of the first and the last record when it
    // never rose); empty when unknown.
    char aos[PASS_TIME_SIZE], los[PASS_TIME_SIZE];
    // los as Unix time, which the local time's text cannot tell in the hour
    // that a change of summer time repeats; 0 when not known (a pass read
    // back from its file, whose los is all there is).
    int64_t los_unix_s;
    double duration_s;                              // from the rise to the set, on the tick count
    double lead_in_s;       // the records before the rise (the antenna's wait at the AOS point); NAN when it never rose
    double aos_offset_deg;  // the antenna from the AOS point (the satellite raised to the limit) at the rise; NAN unknown
    uint32_t records, records_missed;  // the lead-in's too
    uint32_t status_blocks;  // from the rise on
    uint32_t error_samples;       // blocks with the satellite above the horizon and the limit
    double within_3, within_10;   // shares of error_samples (0 to 1); NAN without error samples
    double mean_error, max_error; // degrees; NAN without error samples
    int32_t starts_azim, starts_elev;  // motor starts per axis; PASS_UNKNOWN without a status block
    double travelled;             // degrees, both axes added; NAN without a status block
    double held_s;                // time an axis was held by the rotator guard (not in the month file)
};

// A pass with the samples kept for its pictures, oldest first.
struct pass_track {
    pass_figures f;
    uint32_t serial;  // of the pass under way: changes when one begins or its samples are thinned; else 0
    uint32_t samples;
    pass_sample sample[PASS_SAMPLES_MAX];
};

// The month file's header line, without its line end.
extern const char passfile_header[];

// The pass's line of the month file, without its line end, in `out`; answers
// its length, or 0 (out empty) when it does not fit `size`.
size_t passfile_line(const pass_figures *f, char *out, size_t size);

// A wall-clock time as "YYYY-MM-DD hh:mm:ss" in `out` (PASS_TIME_SIZE bytes).
void passfile_format_time(const struct tm *t, char *out);

// The month file of the pass (by the year and month of its aos) in `out`;
// answers 0 (out empty) when aos is no time or the path does not fit.
int passfile_month_path(const pass_figures *f, char *out, size_t size);

// Appends the pass's line to its month file, creating the folder and the file
// (with the header line) as needed. The line goes in one write; a write cut
// short (a full disk, a file size limit) is taken back, so the file never
// holds part of a line. Answers 0 with errno set when the line was not
// written (errno 0: no time or no path for it).
int passfile_append(const pass_figures *f);

// Writes the pass's samples file whole (a temporary file renamed into place;
// a failed write leaves no file), then removes the samples files of all but
// the newest PASS_KEPT passes. Answers 0 with errno set when it was not written.
int passfile_write_samples(const pass_track *t);

// Reads the kept passes (at most `max`, the newest) into out[], oldest first,
// and answers how many. Files that are not whole samples files are left out.
// *next_id is one above the highest pass id found (1 when there is none) in
// the samples files and in the month files of the newest pass and of now.
int passfile_load(pass_track *out, int max, uint32_t *next_id);

// Reads one samples file's text of `len` bytes into `out` (its id from the
// text); answers 0 when it is not a whole samples file.
int passfile_parse(const char *text, size_t len, pass_track *out);

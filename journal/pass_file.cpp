// The passes on disk: the month file that gets one line at the end of every
// pass, and the samples files of the last passes, written whole and read back
// at start. Files are opened and closed for every write, as the journal's
// day files are, so that other programs can read them in between. Runs on
// the user-interface thread.
#include "journal/pass_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/cp1250.h"
#include "base/station.h"
#include "journal/csv_file.h"
#include "journal/journal.h"

namespace {

enum {
    COLUMNS = 19,
    COLUMNS_BEFORE_LEAD_IN = 17,  // the files of the consoles that timed a pass from its first record
    SAMPLE_COLUMNS = 6,
    FIELD_SIZE = 4 * PASS_NAME_SIZE,  // a quoted UTF-8 name with every quote doubled fits
    LINE_SIZE = COLUMNS * FIELD_SIZE,
    SAMPLE_LINE_MAX = 64,             // "4294967.295,359.99,-90.00,-3276.8,-3276.8,180.00\r\n"
    PATH_SIZE = JOURNAL_FOLDER_SIZE + 64,
    TIME_LENGTH = PASS_TIME_SIZE - 1,
    ID_MAX = 999999999,  // nine digits: a samples file's name holds no more
};

const char SAMPLES_HEADER[] = "t_s,satellite_azimuth,satellite_elevation,antenna_azimuth,antenna_elevation,error_deg";
const char SAMPLES_FOLDER[] = "passes";
const char CRLF[] = "\r\n";

}  // namespace

const char passfile_header[] =
    "id,satellite,aos,los,duration_s,records,records_missed,status_blocks,error_samples,within_3_deg,"
    "within_10_deg,mean_error_deg,max_error_deg,motor_starts,motor_starts_azimuth,motor_starts_elevation,"
    "degrees_travelled,lead_in_s,aos_offset_deg";
// The header of the files begun before the lead-in was reported: the same
// columns without the last two.
static const char passfile_header_before_lead_in[] =
    "id,satellite,aos,los,duration_s,records,records_missed,status_blocks,error_samples,within_3_deg,"
    "within_10_deg,mean_error_deg,max_error_deg,motor_starts,motor_starts_azimuth,motor_starts_elevation,"
    "degrees_travelled";

// ---- Writing ----

// ",value" with `decimals`, or "," alone for a value that is not known.
static void put_real(char *out, size_t size, size_t *at, double v, int decimals)
{
    if (isfinite(v))
        csvfile_put(out, size, at, ",%.*f", decimals, v);
    else
        csvfile_put(out, size, at, ",");
}

static void put_count(char *out, size_t size, size_t *at, int32_t v)
{
    if (v >= 0)
        csvfile_put(out, size, at, ",%ld", (long)v);
    else
        csvfile_put(out, size, at, ",");
}

size_t passfile_line(const pass_figures *f, char *out, size_t size)
{
    size_t at = 0;
    csvfile_put(out, size, &at, "%lu,", (unsigned long)f->id);
    csvfile_put_text(out, size, &at, f->satellite, PASS_NAME_SIZE);
    csvfile_put(out, size, &at, ",%.*s,%.*s", TIME_LENGTH, f->aos, TIME_LENGTH, f->los);
    csvfile_put(out, size, &at, ",%.1f,%lu,%lu,%lu,%lu", f->duration_s, (unsigned long)f->records,
        (unsigned long)f->records_missed, (unsigned long)f->status_blocks, (unsigned long)f->error_samples);
    put_real(out, size, &at, f->within_3, 4);
    put_real(out, size, &at, f->within_10, 4);
    put_real(out, size, &at, f->mean_error, 2);
    put_real(out, size, &at, f->max_error, 2);
    int known = f->starts_azim >= 0 && f->starts_elev >= 0;
    put_count(out, size, &at, known ? f->starts_azim + f->starts_elev : PASS_UNKNOWN);
    put_count(out, size, &at, f->starts_azim);
    put_count(out, size, &at, f->starts_elev);
    put_real(out, size, &at, f->travelled, 1);
    put_real(out, size, &at, f->lead_in_s, 1);
    put_real(out, size, &at, f->aos_offset_deg, 2);
    if (at >= size) {
        if (size)
            out[0] = 0;
        return 0;
    }
    return at;
}

void passfile_format_time(const struct tm *t, char *out)
{
    // Each part is brought into its width, so that no clock reading can run past the label.
    snprintf(out, PASS_TIME_SIZE, "%04u-%02u-%02u %02u:%02u:%02u", (unsigned)(t->tm_year + 1900) % 10000u,
             (unsigned)(t->tm_mon + 1) % 100u, (unsigned)t->tm_mday % 100u, (unsigned)t->tm_hour % 100u,
             (unsigned)t->tm_min % 100u, (unsigned)t->tm_sec % 100u);
}

// "<journal folder>/<rest>", or the rest alone without a journal folder.
static int folder_path(char *out, size_t size, const char *rest)
{
    const char *folder = settings.journal_folder;
    int n = folder[0] ? snprintf(out, size, "%s/%s", folder, rest) : snprintf(out, size, "%s", rest);
    if (n < 0 || (size_t)n >= size) {
        if (size)
            out[0] = 0;
        return 0;
    }
    return 1;
}

static int is_time(const char *t)
{
    static const char shape[] = "dddd-dd-dd dd:dd:dd";
    for (int i = 0; i < TIME_LENGTH; i++)
        if (shape[i] == 'd' ? t[i] < '0' || t[i] > '9' : t[i] != shape[i])
            return 0;
    return t[TIME_LENGTH] == 0;
}

// The month file of a time text ("YYYY-MM-DD hh:mm:ss").
static int month_path(const char *time, char *out, size_t size)
{
    if (!is_time(time)) {
        if (size)
            out[0] = 0;
        return 0;
    }
    char rest[40];
    snprintf(rest, sizeof rest, "%.4s/%.4s_%.2s_passes.csv", time, time, time + 5);
    return folder_path(out, size, rest);
}

int passfile_month_path(const pass_figures *f, char *out, size_t size)
{
    return month_path(f->aos, out, size);
}

int passfile_append(const pass_figures *f)
{
    char path[PATH_SIZE], line[LINE_SIZE], text[LINE_SIZE + sizeof passfile_header + 8];
    errno = 0;
    if (!passfile_month_path(f, path, sizeof path) || !passfile_line(f, line, sizeof line))
        return 0;
    return csvfile_append_shaped(path, passfile_header, passfile_header_before_lead_in, line, text, sizeof text);
}

// ---- The samples files ----

static int samples_path(uint32_t id, const char *suffix, char *out, size_t size)
{
    char rest[48];
    snprintf(rest, sizeof rest, "%s/pass_%06lu.csv%s", SAMPLES_FOLDER, (unsigned long)id, suffix);
    return folder_path(out, size, rest);
}

// The id of a samples file's name ("pass_<digits>.csv", at most nine digits, so
// that one more still fits), or 0.
static uint32_t samples_id(const char *name)
{
    if (strncmp(name, "pass_", 5) != 0)
        return 0;
    const char *p = name + 5;
    unsigned long id = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 9; p++, digits++)
        id = id * 10 + (unsigned long)(*p - '0');
    if (!digits || strcmp(p, ".csv") != 0 || id == 0)
        return 0;
    return (uint32_t)id;
}

// The ids of the samples files, ascending; stale temporary files are removed.
static std::vector<uint32_t> samples_ids(void)
{
    std::vector<uint32_t> ids;
    char folder[PATH_SIZE];
    if (!folder_path(folder, sizeof folder, SAMPLES_FOLDER))
        return ids;
    DIR *d = opendir(folder);
    if (!d)
        return ids;
    struct dirent *e;
    while ((e = readdir(d)) != nullptr) {
        uint32_t id = samples_id(e->d_name);
        size_t len = strlen(e->d_name);
        if (id)
            ids.push_back(id);
        else if (len > 4 && strcmp(e->d_name + len - 4, ".tmp") == 0 && strncmp(e->d_name, "pass_", 5) == 0)
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
    std::sort(ids.begin(), ids.end());
    return ids;
}

static void samples_prune(void)
{
    std::vector<uint32_t> ids = samples_ids();
    for (size_t i = 0; i + PASS_KEPT < ids.size(); i++) {
        char path[PATH_SIZE];
        if (samples_path(ids[i], "", path, sizeof path))
            unlink(path);
    }
}

// `v` in units of 10^-decimals as a decimal text at `out` ("-1.50" for -150
// and 2 decimals), with a comma after it; answers the bytes written. The
// samples are whole numbers of their units, so no floating point is needed
// (and a file of two thousand lines is made in a fraction of a millisecond).
static size_t put_fixed(char *out, long long v, int decimals)
{
    char digits[24];
    int n = 0;
    unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u || n <= decimals);
    size_t at = 0;
    if (v < 0)
        out[at++] = '-';
    while (n > 0) {
        if (n == decimals)
            out[at++] = '.';
        out[at++] = digits[--n];
    }
    out[at++] = ',';
    return at;
}

// One sample's line with its line end at `out` (room for SAMPLE_LINE_MAX); answers its length.
static size_t sample_line(const pass_sample *s, char *out)
{
    size_t at = put_fixed(out, s->t_ms, 3);
    at += put_fixed(out + at, s->sat_azim, 2);
    at += put_fixed(out + at, s->sat_elev, 2);
    at += put_fixed(out + at, s->ant_azim, 1);
    at += put_fixed(out + at, s->ant_elev, 1);
    if (s->error != PASS_NO_ERROR)
        at += put_fixed(out + at, s->error, 2) - 1;  // the last field has no comma after it
    memcpy(out + at, CRLF, 2);
    return at + 2;
}

// The whole samples file's text; null when there is no memory for it.
static char *samples_text(const pass_track *t, size_t *length)
{
    size_t size = sizeof passfile_header + LINE_SIZE + sizeof SAMPLES_HEADER + 16 +
                  (size_t)t->samples * SAMPLE_LINE_MAX;
    char *text = (char *)malloc(size);
    if (!text)
        return nullptr;
    size_t at = 0;
    csvfile_put(text, size, &at, "%s%s", passfile_header, CRLF);
    at += passfile_line(&t->f, text + at, size - at);
    csvfile_put(text, size, &at, "%s%s%s", CRLF, SAMPLES_HEADER, CRLF);
    for (uint32_t i = 0; i < t->samples && i < PASS_SAMPLES_MAX && at + SAMPLE_LINE_MAX <= size; i++)
        at += sample_line(&t->sample[i], text + at);
    *length = at;
    return text;
}

// A new file at `path`: whatever was there (a pipe, a link) is removed first,
// never opened, so the write can neither wait on a reader nor go elsewhere.
static int write_file(const char *path, const char *text, size_t n)
{
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return 0;
    int ok = csvfile_write_whole(fd, text, n, 0);
    int e = errno;
    ok = close(fd) == 0 && ok;
    if (!ok && e)
        errno = e;
    return ok;
}

int passfile_write_samples(const pass_track *t)
{
    char path[PATH_SIZE], temporary[PATH_SIZE];
    errno = 0;
    if (!samples_path(t->f.id, "", path, sizeof path) || !samples_path(t->f.id, ".tmp", temporary, sizeof temporary))
        return 0;
    size_t n = 0;
    char *text = samples_text(t, &n);
    if (!text) {
        errno = ENOMEM;
        return 0;
    }
    csvfile_make_folder_of(path);
    int ok = write_file(temporary, text, n) && rename(temporary, path) == 0;
    int e = errno;
    free(text);
    if (!ok)
        unlink(temporary);
    else
        samples_prune();
    errno = ok ? 0 : e;
    return ok;
}

// ---- Reading ----

namespace {

struct csv_in {
    const char *p, *end;
};

typedef char csv_field[FIELD_SIZE];

}  // namespace

// One field at in->p into `out` (cut never: a longer field fails); answers 1,
// or 0 for a field that is not well formed.
static int csv_one_field(csv_in *in, char *out)
{
    size_t n = 0;
    int quoted = in->p < in->end && *in->p == '"';
    if (quoted)
        in->p++;
    for (;;) {
        if (in->p >= in->end) {
            if (quoted)
                return 0;  // the text ends inside the quotes
            break;
        }
        char c = *in->p;
        if (quoted && c == '"') {
            if (in->p + 1 < in->end && in->p[1] == '"') {
                in->p++;
            } else {
                in->p++;
                break;
            }
        } else if (!quoted && (c == ',' || c == '\r' || c == '\n')) {
            break;
        } else if (!quoted && c == '"') {
            return 0;
        }
        if (n + 1 >= FIELD_SIZE)
            return 0;
        out[n++] = c;
        in->p++;
    }
    out[n] = 0;
    return in->p >= in->end || *in->p == ',' || *in->p == '\r' || *in->p == '\n';
}

// The next record's fields (at most `max`); answers their number, 0 at the end
// of the text, -1 for a record that is not well formed or has too many fields.
static int csv_record(csv_in *in, csv_field *fields, int max)
{
    if (in->p >= in->end)
        return 0;
    int n = 0;
    for (;;) {
        if (n >= max || !csv_one_field(in, fields[n]))
            return -1;
        n++;
        if (in->p >= in->end)
            return n;
        char c = *in->p++;
        if (c == ',')
            continue;
        if (c == '\r' && in->p < in->end && *in->p == '\n')
            in->p++;
        return n;
    }
}

// The fields joined by commas equal `line` (a header of plain names).
static int fields_are(csv_field *fields, int n, const char *line)
{
    std::string joined;
    for (int i = 0; i < n; i++)
        joined += (i ? "," : "") + std::string(fields[i]);
    return joined == line;
}

static int read_count(const char *s, uint32_t *out)
{
    char *end;
    if (!*s || *s < '0' || *s > '9')
        return 0;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 10);
    if (*end || errno || v > UINT32_MAX)
        return 0;
    *out = (uint32_t)v;
    return 1;
}

// A count or, empty, PASS_UNKNOWN.
static int read_known_count(const char *s, int32_t *out)
{
    uint32_t v;
    if (!*s) {
        *out = PASS_UNKNOWN;
        return 1;
    }
    if (!read_count(s, &v) || v > INT32_MAX)
        return 0;
    *out = (int32_t)v;
    return 1;
}

// A number within [lo, hi] or, empty and `may_be_empty`, NAN.
static int read_real(const char *s, double lo, double hi, int may_be_empty, double *out)
{
    if (!*s) {
        *out = NAN;
        return may_be_empty;
    }
    char *end;
    double v = strtod(s, &end);
    if (*end || !(v >= lo && v <= hi))
        return 0;
    *out = v;
    return 1;
}

static int read_time(const char *s, char *out)
{
    if (*s && !is_time(s))
        return 0;
    snprintf(out, PASS_TIME_SIZE, "%s", s);
    return 1;
}

// The figures of a line of `columns` fields; a line without the lead-in's
// columns has them unknown.
static int read_figures(csv_field *c, int columns, pass_figures *f)
{
    memset(f, 0, sizeof *f);
    f->lead_in_s = f->aos_offset_deg = NAN;
    if (columns == COLUMNS &&
        (!read_real(c[17], 0, 1e9, 1, &f->lead_in_s) || !read_real(c[18], 0, 180, 1, &f->aos_offset_deg)))
        return 0;
    cp1250_from_utf8(c[1], f->satellite, sizeof f->satellite);
    int32_t total;
    return read_count(c[0], &f->id) && f->id && read_time(c[2], f->aos) && read_time(c[3], f->los) &&
           read_real(c[4], 0, 1e9, 0, &f->duration_s) && read_count(c[5], &f->records) &&
           read_count(c[6], &f->records_missed) && read_count(c[7], &f->status_blocks) &&
           read_count(c[8], &f->error_samples) && read_real(c[9], 0, 1, 1, &f->within_3) &&
           read_real(c[10], 0, 1, 1, &f->within_10) && read_real(c[11], 0, 180, 1, &f->mean_error) &&
           read_real(c[12], 0, 180, 1, &f->max_error) && read_known_count(c[13], &total) &&
           read_known_count(c[14], &f->starts_azim) && read_known_count(c[15], &f->starts_elev) &&
           read_real(c[16], 0, 1e9, 1, &f->travelled);
}

static int read_sample(csv_field *c, pass_sample *s)
{
    double t, saz, sel, aaz, ael, err;
    if (!read_real(c[0], 0, UINT32_MAX / 1000.0, 0, &t) || !read_real(c[1], 0, 359.99, 0, &saz) ||
        !read_real(c[2], -90, 90, 0, &sel) || !read_real(c[3], -3276.8, 3276.7, 0, &aaz) ||
        !read_real(c[4], -3276.8, 3276.7, 0, &ael) || !read_real(c[5], 0, 180, 1, &err))
        return 0;
    s->t_ms = (uint32_t)llround(t * 1000.0);
    s->sat_azim = (uint16_t)lround(saz * 100.0);
    s->sat_elev = (int16_t)lround(sel * 100.0);
    s->ant_azim = (int16_t)lround(aaz * 10.0);
    s->ant_elev = (int16_t)lround(ael * 10.0);
    s->error = isfinite(err) ? (uint16_t)lround(err * 100.0) : (uint16_t)PASS_NO_ERROR;
    return 1;
}

int passfile_parse(const char *text, size_t len, pass_track *out)
{
    csv_in in = {text, text + len};
    csv_field fields[COLUMNS];
    int columns = csv_record(&in, fields, COLUMNS);
    const char *header = columns == COLUMNS ? passfile_header : passfile_header_before_lead_in;
    if ((columns != COLUMNS && columns != COLUMNS_BEFORE_LEAD_IN) || !fields_are(fields, columns, header))
        return 0;
    if (csv_record(&in, fields, COLUMNS) != columns || !read_figures(fields, columns, &out->f))
        return 0;
    if (csv_record(&in, fields, COLUMNS) != SAMPLE_COLUMNS || !fields_are(fields, SAMPLE_COLUMNS, SAMPLES_HEADER))
        return 0;
    out->serial = 0;
    out->samples = 0;
    for (;;) {
        int n = csv_record(&in, fields, COLUMNS);
        if (n == 0)
            return 1;
        if (n != SAMPLE_COLUMNS || out->samples >= PASS_SAMPLES_MAX ||
            !read_sample(fields, &out->sample[out->samples]))
            return 0;
        out->samples++;
    }
}

// The file's text (at most PASS_FILE_MAX bytes) in a buffer the caller frees;
// null when it cannot be read whole.
static char *read_whole(const char *path, size_t *len)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st;
    char *text = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= PASS_FILE_MAX)
        text = (char *)malloc((size_t)st.st_size + 1);
    ssize_t n = text ? read(fd, text, (size_t)st.st_size) : -1;
    close(fd);
    if (n != (ssize_t)st.st_size) {
        free(text);
        return nullptr;
    }
    *len = (size_t)n;
    return text;
}

namespace {

// The first field of each record of a month file, read a byte at a time as
// the writer writes records (RFC 4180: a quoted field may hold commas,
// doubled quotes and line breaks), and the highest id among them.
struct id_scan {
    char first[16];
    size_t len;
    int in_quotes, in_first, spoilt;  // spoilt: the first field is no id of ours
    uint32_t highest;
};

}  // namespace

static void id_scan_take(id_scan *s)
{
    s->first[s->len] = 0;
    uint32_t id;
    // An id of more digits than a samples file's name holds is no id of ours.
    if (!s->spoilt && read_count(s->first, &id) && id > s->highest && id <= ID_MAX)
        s->highest = id;
    s->in_first = 0;
}

static void id_scan_byte(id_scan *s, char c)
{
    if (s->in_quotes) {
        // A doubled quote leaves and enters again at once.
        s->in_quotes = c != '"';
        return;
    }
    if (c == '"') {
        s->in_quotes = 1;
        s->spoilt |= s->in_first;
    } else if (c == ',' || c == '\n') {
        if (s->in_first)
            id_scan_take(s);
        if (c == '\n') {
            s->in_first = 1;
            s->len = 0;
            s->spoilt = 0;
        }
    } else if (s->in_first && c != '\r') {
        if (s->len + 1 < sizeof s->first)
            s->first[s->len++] = c;
        else
            s->spoilt = 1;
    }
}

// The highest id of the records in a month file, 0 for none. Read a block at
// a time: a month of passes may be longer than PASS_FILE_MAX.
static uint32_t month_highest_id(const char *path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd < 0)
        return 0;
    id_scan s = {};
    s.in_first = 1;
    char block[4096];
    int regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    for (;;) {
        ssize_t n = regular ? read(fd, block, sizeof block) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; i++)
            id_scan_byte(&s, block[i]);
    }
    close(fd);
    // The last record, should the file end without its line break.
    if (s.in_first && !s.in_quotes && s.len)
        id_scan_take(&s);
    return s.highest;
}

// One above the highest id on disk: the samples files', and the lines' of the
// month files of the newest pass loaded and of now, which hold the number of
// a pass whose samples could not be written.
static uint32_t next_free_id(const std::vector<uint32_t> &ids, const pass_figures *newest)
{
    uint32_t highest = ids.empty() ? 0 : ids.back();
    char now[PASS_TIME_SIZE] = "", path[PATH_SIZE];
    struct tm t;
    if (clock_local(&t))
        passfile_format_time(&t, now);
    const char *times[] = {newest ? newest->aos : "", now};
    for (const char *time : times) {
        uint32_t id = month_path(time, path, sizeof path) ? month_highest_id(path) : 0;
        highest = id > highest ? id : highest;
    }
    return highest + 1;
}

int passfile_load(pass_track *out, int max, uint32_t *next_id)
{
    std::vector<uint32_t> ids = samples_ids();
    size_t first = ids.size() > (size_t)max ? ids.size() - (size_t)max : 0;
    int n = 0;
    for (size_t i = first; i < ids.size(); i++) {
        char path[PATH_SIZE];
        size_t len = 0;
        char *text = samples_path(ids[i], "", path, sizeof path) ? read_whole(path, &len) : nullptr;
        if (text && passfile_parse(text, len, &out[n]) && out[n].f.id == ids[i])
            n++;
        free(text);
    }
    *next_id = next_free_id(ids, n ? &out[n - 1].f : nullptr);
    return n;
}
